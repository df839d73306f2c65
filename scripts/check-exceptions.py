#!/usr/bin/env python3
"""Checks that no C++ exception leaves a module through a function another folder calls.

No exception crosses a module: a function declared in a header of src/<folder>/ that another
folder of src/ (or the host in tools/) calls must not let std's exceptions out. The check finds
each such function's definition in the .cpp files of its folder and refuses it when its body
allocates through std (a container's growth, a string, make_unique, a plain new) outside a try
block, unless the definition is noexcept or a function-try-block. Only the try blocks guard: what
a body does before its try, after it or in a catch handler counts. The shape of every mended entry
point:

    int modFoo(...) noexcept {
      try {
        ...
      } catch (...) {  // std::bad_alloc and the like: the module's failure code
        return modFail(-1);
      }
    }

It reads the code as text, and a call is a name followed by "(" in the other folder's text. A
body lets an exception out when it grows through std itself outside its try blocks, or calls
there a function of its own folder that does (followed through the folder's calls: the definition
in the caller's own file when it has one, a file-local helper, else every definition of the name in
the folder). Calls through hooks and into other folders are not followed: each folder's own entry
points answer for themselves. With --shallow only a body's own growth counts. An allocation the
text does not show (a std::string built from a const char* argument) is not seen.

The fixture trees of tests/exceptions/ hold entry points the check must refuse (and one it must
pass); CTest runs it on each of them and on the project.

Usage: check-exceptions.py [-v] [--shallow] [ROOT]   (ROOT defaults to the project folder holding
this script; --deep, the default, is accepted)
Prints each function that lets an exception out, with the folders that call it, and exits 1 if
there is any, 0 otherwise; -v lists every checked entry point.
"""
import os
import re
import sys

DECL = re.compile(r'^(?:[A-Za-z_][\w:<>,\*& ]*?[\s\*&])([a-z][A-Za-z0-9_]*)\(', re.M)
# What allocates through std: a container's growth, a container or string built with contents, a
# number's text, make_unique or make_shared, a plain new. An empty container declared does not.
GROWTH = re.compile(
    r'\.(?:push_back|emplace_back|emplace|resize|reserve|insert|assign|append)\s*\(|'
    r'std::(?:pmr::)?(?:vector|deque|map|set|unordered_map|unordered_set|list)\s*<[^;]*?>\s*'
    r'\w+\s*[({]|std::string\s*\(|std::string\s+\w+\s*[({=]|std::to_string\s*\(|'
    r'std::make_unique\b|std::make_shared\b|[^\w]new\s+[A-Za-z_]')
CALL = re.compile(r'(?<![\w.>])([A-Za-z_]\w*)\s*\(')
DEF = re.compile(r'^[A-Za-z_][\w:<>,\*& ]*?[\s\*&]([A-Za-z_]\w*)\(', re.M)
SKIP = {"if", "for", "while", "return", "switch", "static_assert", "sizeof", "operator"}


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def declared(header_text):
    """Names of the free functions a header declares (not inline, not in a class or struct)."""
    names = []
    depth = 0
    for line in strip_comments(header_text).split("\n"):
        if depth == 0 and not line.startswith((" ", "\t", "inline", "static", "template",
                                                "constexpr", "#", "using", "typedef")):
            m = DECL.match(line)
            if m and m.group(1) not in SKIP and not line.rstrip().endswith("{"):
                names.append(m.group(1))
        depth += line.count("{") - line.count("}")
        depth = max(depth, 0)
    return names


PAREN = re.compile(r'[()]')
BRACE = re.compile(r'[{}]')
HEAD_END = re.compile(r'[{;]')


def closing(text, start, pattern):
    """Index just past the bracket that closes the one opened before start (pattern matches the
    opening and the closing bracket, in that order), or len(text) when it is not closed."""
    depth = 1
    for m in pattern.finditer(text, start):
        depth += 1 if m.group(0) in "({" else -1
        if depth == 0:
            return m.end()
    return len(text)


def definitions(texts):
    """name -> [(head, body)] of every definition at file scope in texts, in their order: one
    pass over each text, brackets matched by search rather than character by character."""
    found = {}
    for text in texts:
        for m in DEF.finditer(text):
            name = m.group(1)
            if name in SKIP:
                continue
            j = closing(text, m.end(), PAREN)
            k = HEAD_END.search(text, j)
            if k is None or k.group(0) == ";":
                continue
            e = closing(text, k.end(), BRACE)
            found.setdefault(name, []).append((text[m.start():k.start()], text[k.start():e]))
    return found


TRY = re.compile(r'\btry\s*\{')


def guarded(head, body):
    """The whole body is guarded: the definition is noexcept, or a function-try-block."""
    return re.search(r"\bnoexcept\b", head) is not None or re.search(r"\btry\s*$", head) is not None


def exposed(head, body):
    """What of the body can let an exception out: nothing when it is guarded whole, else the body
    without the blocks of its try statements (their handlers stay: a handler that allocates lets
    its exception out)."""
    if guarded(head, body):
        return ""
    out, at = [], 0
    for m in TRY.finditer(body):
        if m.start() < at:
            continue  # a try inside a try block already cut
        out.append(body[at:m.start()])
        at = closing(body, m.end(), BRACE)
    out.append(body[at:])
    return "".join(out)


def folder_growth(sources, deep):
    """For every function defined in sources (the texts of one folder's .cpp files): what lets an
    exception out of it ("" when nothing does). A body grows through std itself outside its try
    blocks, or (with deep) calls there a function of the same folder that does: the definition in
    its own file when that file has one (a file-local helper), else any of the folder's
    definitions of that name. noexcept or a function-try-block guards a body whole. A name
    defined more than once answers for all its definitions."""
    defs = {}  # (file index, name) -> [(head, body)]
    for i, text in enumerate(sources):
        for name, found in definitions([text]).items():
            defs[(i, name)] = found
    files_of = {}
    for i, name in defs:
        files_of.setdefault(name, []).append(i)
    why = {}
    for key, found in defs.items():
        why[key] = ""
        for head, body in found:
            m = GROWTH.search(exposed(head, body))
            if m:
                why[key] = m.group(0).strip()
                break
    callees = {key: [(callee, [key[0]] if (key[0], callee) in defs else files_of.get(callee, []))
                     for text in (exposed(h, b) for h, b in found)
                     for callee in CALL.findall(text) if callee != key[1] and callee != "try"]
               for key, found in defs.items()} if deep else {}
    changed = deep
    while changed:
        changed = False
        for key, calls in callees.items():
            if why[key]:
                continue
            for callee, files in calls:
                if any(why[(f, callee)] for f in files):
                    why[key] = "through " + callee
                    changed = True
                    break
    merged = {}
    for (i, name), reason in why.items():
        if reason or name not in merged:
            merged[name] = merged.get(name) or reason
    return merged


def main(argv):
    verbose = "-v" in argv
    deep = "--shallow" not in argv
    args = [a for a in argv[1:] if a not in ("-v", "--deep", "--shallow")]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    src = os.path.join(root, "src")
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    code = {}  # folder -> {path: text without comments}
    for folder in folders:
        path = os.path.join(src, folder)
        code[folder] = {os.path.join(path, n): strip_comments(read(os.path.join(path, n)))
                        for n in sorted(os.listdir(path)) if n.endswith((".h", ".cpp", ".inc"))}
    tools = os.path.join(root, "tools")
    if os.path.isdir(tools):
        code["tools"] = {}
        for top, _, names in os.walk(tools):
            for n in sorted(names):
                if n.endswith((".h", ".cpp")):
                    code["tools"][os.path.join(top, n)] = strip_comments(read(os.path.join(top, n)))
    calls = {f: set(CALL.findall("\n".join(code[f].values()))) for f in code}
    bad = 0
    for folder in folders:
        grows = folder_growth([t for p, t in code[folder].items() if p.endswith(".cpp")], deep)
        for hpath in sorted(p for p in code[folder] if p.endswith(".h")):
            for name in declared(read(hpath)):
                callers = sorted(f for f in code if f != folder and name in calls[f])
                if not callers or name not in grows:
                    continue
                why = grows[name]
                rel = os.path.relpath(hpath, root)
                if verbose or why:
                    print(f"{'ESCAPES' if why else 'ok     '} {name} ({rel}), called from "
                          f"{', '.join(callers)}" + (f": {why}" if why else ""))
                bad += 1 if why else 0
    if bad:
        print(f"check-exceptions: {bad} entry point(s) let an exception out of their module")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
