#!/usr/bin/env python3
"""Writes the listing of `qdmill -P cfg` (every key of a configuration source, .CFG, with its
unit, default and meaning) as Markdown: its introduction as a paragraph, then one table per
section. docs/cfg-keys.md holds this text between its markers.

Usage: cfg-table.py QDMILL                        prints the Markdown
       cfg-table.py --check DOC QDMILL            exit code 1 when DOC's text between its markers
                                                  differs from it
QDMILL is the host program (build/bin/qdmill); it is run as `QDMILL -P cfg`.
"""
import pathlib
import subprocess
import sys

BEGIN = "<!-- configuration keys: made by scripts/cfg-table.py -->"
END = "<!-- end of configuration keys -->"


def listing(qdmill):
    run = subprocess.run([qdmill, "-P", "cfg"], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        sys.exit(f"cfg-table: {qdmill} -P cfg failed with exit code {run.returncode}: "
                 f"{run.stderr.strip()}")
    return run.stdout.splitlines()


def markdown(lines):
    header = next(i for i, l in enumerate(lines) if l.startswith("key ") and "meaning" in l)
    intro = " ".join(l.strip() for l in lines[:header] if l.strip())
    cols = [lines[header].index(w) for w in ("unit", "default", "meaning")]
    md = [intro]
    for line in lines[header + 1:]:
        if not line.strip():
            continue
        if line.startswith("-- ") and line.endswith(" --"):
            title = line[3:-3]
            md += ["", f"**{title[0].upper() + title[1:]}**", "",
                   "| key | unit | default | meaning |", "|---|---|---|---|"]
            continue
        cells = [line[:cols[0]], line[cols[0]:cols[1]], line[cols[1]:cols[2]], line[cols[2]:]]
        cells = [c.strip().replace("|", "\\|") for c in cells]
        md.append(f"| `{cells[0]}` | {cells[1]} | `{cells[2]}` | {cells[3]} |"
                  if cells[2].startswith('"') else
                  f"| `{cells[0]}` | {cells[1]} | {cells[2]} | {cells[3]} |")
    return "\n".join(md).strip() + "\n"


def main(argv):
    if len(argv) == 4 and argv[1] == "--check":
        doc = pathlib.Path(argv[2]).read_text(encoding="utf-8")
        try:
            have = doc[doc.index(BEGIN) + len(BEGIN):doc.index(END)].strip() + "\n"
        except ValueError:
            print(f"cfg-table: {argv[2]} has no configuration key markers")
            return 1
        want = markdown(listing(argv[3]))
        if have != want:
            print(f"cfg-table: the keys of {argv[2]} differ from `{argv[3]} -P cfg`; run "
                  "scripts/cfg-table.py build/bin/qdmill and paste its output between the markers")
            return 1
        print(f"cfg-table: {argv[2]} lists the keys of `qdmill -P cfg`")
        return 0
    if len(argv) == 2:
        sys.stdout.write(markdown(listing(argv[1])))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
