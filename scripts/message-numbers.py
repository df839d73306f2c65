#!/usr/bin/env python3
"""Lists every message number the library can send, found in its sources, and checks that the
installed message table (include/qdmill/qdmill_messages.h) has a row for each.

Usage: message-numbers.py            prints each number with the names or files that send it
       message-numbers.py --check    exit code 1 when a number has no row in the table

A number is found where the sources
- name it by a constant whose name holds "Msg" or "Message" (kRoughMsgLevel = 3009, an enum
  member kAvoidMsgGlobalB = 7150), except the constants listed in NOT_MESSAGES;
- pass it as a literal to a sender: msgSendInt/Int2/Real/Real2/Text (the number after the level),
  msgSendCode, msgSendJobMessage, jobFault, cyc3dToolReferenceError;
- write it at the start of a record text: "error", "<number>,..." or a "<number>," literal;
- map a pocket cycle's code to it (the rows of the roughing's pocket error table and of the pocket
  engine's message map).
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "include" / "qdmill" / "qdmill_messages.h"

# Constants whose name holds "Msg" but that are no message number: levels, bits, lengths and
# counts of the message module, and the framework's callback codes (111 to 419), which reach the
# host's message callback, not its messages.
NOT_MESSAGES = re.compile(
    r"^k\w*(Level|LevelAtLoad|Bit|Max|Length|KeepLength|CutLength|TextMax|PendingMax)$"
    r"|^kMsg\w*(Begin|End)$|^kMsgFirstOutput$")

SENDERS = [
    r"\bmsgSend(?:Int2?|Real2?|Text)\s*\([^,()]+,\s*(\d+)\b",
    r"\bmsgSendCode\s*\(\s*(\d+)\b",
    r"\bmsgSendJobMessage\s*\([^,()]+,\s*(\d+)\b",
    r"\bjobFault\s*\(\s*(\d+)\b",
    r"\bcyc3dToolReferenceError\s*\([^,()]+,\s*(\d+)\b",
    r'"error"\s*,\s*"(\d+),',
    r'std::string\([^)]*"(\d+),"',
    r'\?\s*"(\d+),"\s*:\s*"(\d+),"',
]
# Rows of the code-to-message tables: {code, result, message, "text"} and {code, "message"}.
TABLE_ROWS = [
    (ROOT / "src" / "cycles" / "rupp_calls.cpp", r"\{\s*\d+,\s*-?\d+,\s*(\d+),\s*\""),
    (ROOT / "src" / "pocket" / "engine_state.cpp", r"\{\s*\d+,\s*\"(\d+)\"\}"),
    (ROOT / "src" / "pocket" / "engine_state.cpp", r"kMessageOther\s*=\s*\"(\d+)\""),
]


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def found_numbers():
    """{number: set of the constants or files that send it}"""
    found = {}
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix not in (".h", ".cpp", ".inc"):
            continue
        rel = str(path.relative_to(ROOT))
        code = strip_comments(path.read_text(encoding="utf-8", errors="replace"))
        for m in re.finditer(r"\b(k\w*(?:Msg|Message)\w*)\s*=\s*(\d+)\s*[;,]", code):
            if not NOT_MESSAGES.match(m.group(1)):
                found.setdefault(int(m.group(2)), set()).add(m.group(1))
        for pattern in SENDERS:
            for m in re.finditer(pattern, code):
                for g in m.groups():
                    if g is not None:
                        found.setdefault(int(g), set()).add(rel)
    for path, pattern in TABLE_ROWS:
        code = strip_comments(path.read_text(encoding="utf-8", errors="replace"))
        for m in re.finditer(pattern, code):
            found.setdefault(int(m.group(1)), set()).add(str(path.relative_to(ROOT)))
    return found


def table_numbers():
    text = strip_comments(TABLE.read_text(encoding="utf-8"))
    return {int(n) for n in re.findall(r"\{\s*(\d+),\s*QDMILL_MSG_\w+", text)}


def main(argv):
    found = found_numbers()
    if len(argv) > 1 and argv[1] == "--check":
        have = table_numbers()
        missing = sorted(set(found) - have)
        for n in missing:
            print(f"message-numbers: {n} ({', '.join(sorted(found[n]))}) has no row in "
                  f"{TABLE.relative_to(ROOT)}")
        if missing:
            return 1
        print(f"message-numbers: the table has a row for each of the {len(found)} numbers "
              "the sources send")
        return 0
    for n in sorted(found):
        print(n, " ".join(sorted(found[n])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
