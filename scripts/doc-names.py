#!/usr/bin/env python3
"""Checks that the names the README and the pages of docs/ give in backticks still name something:
every path of the project (`src/...`, `tests/...`, `tools/...`, `include/...`, `bench/...`,
`fuzz/...`, `scripts/...`, `cmake/...`, `examples/...`, `docs/...`) exists, and every name of
code (`camelCase` with a capital letter after its first word, `kConstant`, `fn()`,
`Type::member`, a test's `Suite.Name`), job key (`*KEY`, `*KEY value`, `name := value`) and
build or test variable (`QDMILL_...`) is a whole name of the sources, and every message a page
names by its number ("message 1108", "error 6007", "note 6008") has a row in the installed
message table (include/qdmill/qdmill_messages.h). A module renamed, a function removed or a
message dropped leaves a page that sends its reader nowhere. A name is matched whole: the first
letters of a real name (`cyc3dReset` of `cyc3dResetAtLoad`, `*STEP_MO` of `*STEP_MODE`) name
nothing. The list of steps no job reaches (docs/departures.md, from its heading "Steps no job
reaches" on) names steps that are described but not built: its code names are not looked for.

Usage: doc-names.py [ROOT]   prints each name that names nothing; exit code 1 when there is one
  (ROOT defaults to the project folder holding this script)
"""
import pathlib
import re
import sys

SOURCES = ["src", "include", "tools", "tests", "bench", "fuzz", "scripts", "cmake", "examples"]
UNBUILT = "## Steps no job reaches"
PATH = re.compile(r"^(src|tests|tools|include|bench|fuzz|scripts|cmake|examples|docs)/[\w./-]+$")
IDENT = re.compile(r"[A-Za-z_]\w*")
# The names of code and keys a page gives, each with the whole names it stands for.
CODE = re.compile(r"^(?:[a-z][a-z0-9]*[A-Z]\w*|k[A-Z]\w+)(?:\(\))?$")
SCOPED = re.compile(r"^[A-Za-z_]\w*(?:::[A-Za-z_]\w*)+(?:\(\))?$")
TEST = re.compile(r"^[A-Za-z]\w*(?:\.[A-Z]\w*)+$")
ASSIGNED = re.compile(r"^([A-Za-z]\w*) := ")
VARIABLE = re.compile(r"^(QDMILL_\w+)")
KEY = re.compile(r"^(\*[A-Z][A-Z0-9_]*)(?=\s|$)")
MESSAGE = re.compile(r"\b(?:messages?|error|warning|notes?)\s+(\d{2,4})\b")


def source_text(root):
    parts = [(root / "CMakeLists.txt").read_text(encoding="utf-8", errors="ignore")]
    for folder in SOURCES:
        for p in (root / folder).rglob("*"):
            if p.is_file() and p.suffix in {".h", ".hpp", ".c", ".cpp", ".inc", ".py", ".sh",
                                             ".cmake", ".txt", ".in", ""}:
                parts.append(p.read_text(encoding="utf-8", errors="ignore"))
    return "\n".join(parts)


def code_names(name):
    """The whole names a code or key name of a page stands for, or None when it is none."""
    if CODE.match(name) or SCOPED.match(name) or TEST.match(name):
        return IDENT.findall(name)
    for pattern in (ASSIGNED, VARIABLE):
        m = pattern.match(name)
        if m: return [m.group(1)]
    return None


def missing_names(root):
    text = source_text(root)
    names = set(IDENT.findall(text))
    keys = set(re.findall(r"\*[A-Z][A-Z0-9_]*", text))
    table_file = root / "include" / "qdmill" / "qdmill_messages.h"
    table = set(re.findall(r"\{(\d+), QDMILL_MSG", table_file.read_text(encoding="utf-8")))
    missing = []
    for page in [root / "README.md"] + sorted((root / "docs").glob("*.md")):
        text = page.read_text(encoding="utf-8")
        checked = text.split(UNBUILT)[0] if page.name == "departures.md" else text
        for m in re.finditer(r"`([^`\n]+)`", text):
            name = m.group(1)
            key = KEY.match(name)
            parts = code_names(name)
            if PATH.match(name):
                if not (root / name.rstrip("/")).exists():
                    missing.append((page, name, "no such file or folder"))
            elif key:
                if key.group(1) not in keys:
                    missing.append((page, name, "no such key in the sources"))
            elif parts and m.start() < len(checked) and not all(p in names for p in parts):
                missing.append((page, name, "named nowhere in the sources"))
        for m in MESSAGE.finditer(text):
            if m.group(1) not in table:
                missing.append((page, m.group(0), "no such message in the message table"))
    return missing


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    missing = missing_names(root)
    for page, name, why in missing:
        print(f"doc-names: {page.relative_to(root)}: `{name}`: {why}")
    if not missing:
        print(f"doc-names: ok ({1 + len(list((root / 'docs').glob('*.md')))} pages)")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
