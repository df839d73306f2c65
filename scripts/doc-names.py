#!/usr/bin/env python3
"""Checks that the names the README and the pages of docs/ give in backticks still name something:
every path of the project (`src/...`, `tests/...`, `tools/...`, `include/...`, `bench/...`,
`fuzz/...`, `scripts/...`, `cmake/...`, `examples/...`, `docs/...`) exists, and every name of
code (`camelCase` with a capital letter after its first word, `kConstant`) appears in the
sources, and every message a page names by its number ("message 1108", "error 6007", "note
6008") has a row in the installed message table (include/qdmill/qdmill_messages.h). A module
renamed, a function removed or a message dropped leaves a page that sends its reader nowhere.
The list of steps no job reaches (docs/departures.md, from its heading "Steps no job reaches"
on) names steps that are described but not built: its code names are not looked for.

Usage: doc-names.py   prints each name that names nothing; exit code 1 when there is one
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGES = [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))
SOURCES = ["src", "include", "tools", "tests", "bench", "fuzz", "scripts", "cmake", "examples"]
UNBUILT = "## Steps no job reaches"
PATH = re.compile(r"^(src|tests|tools|include|bench|fuzz|scripts|cmake|examples|docs)/[\w./-]+$")
CODE = re.compile(r"^(?:[a-z][a-z0-9]*[A-Z]\w*|k[A-Z]\w+)$")
MESSAGE = re.compile(r"\b(?:messages?|error|warning|notes?)\s+(\d{2,4})\b")
TABLE = ROOT / "include" / "qdmill" / "qdmill_messages.h"


def source_text():
    parts = [(ROOT / "CMakeLists.txt").read_text(encoding="utf-8", errors="ignore")]
    for folder in SOURCES:
        for p in (ROOT / folder).rglob("*"):
            if p.is_file() and p.suffix in {".h", ".hpp", ".c", ".cpp", ".inc", ".py", ".sh",
                                             ".cmake", ".txt", ".in", ""}:
                parts.append(p.read_text(encoding="utf-8", errors="ignore"))
    return "\n".join(parts)


def missing_names():
    code = source_text()
    table = set(re.findall(r"\{(\d+), QDMILL_MSG", TABLE.read_text(encoding="utf-8")))
    missing = []
    for page in PAGES:
        text = page.read_text(encoding="utf-8")
        checked = text.split(UNBUILT)[0] if page.name == "departures.md" else text
        for m in re.finditer(r"`([^`\n]+)`", text):
            name = m.group(1)
            if PATH.match(name):
                if not (ROOT / name.rstrip("/")).exists():
                    missing.append((page, name, "no such file or folder"))
            elif CODE.match(name) and m.start() < len(checked) and name not in code:
                missing.append((page, name, "named nowhere in the sources"))
        for m in MESSAGE.finditer(text):
            if m.group(1) not in table:
                missing.append((page, m.group(0), "no such message in the message table"))
    return missing


def main():
    missing = missing_names()
    for page, name, why in missing:
        print(f"doc-names: {page.relative_to(ROOT)}: `{name}`: {why}")
    if not missing:
        print(f"doc-names: ok ({len(PAGES)} pages)")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
