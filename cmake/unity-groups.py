#!/usr/bin/env python3
"""Writes cmake/test-unity-groups.txt, the batches in which each test program's sources compile as
one translation unit (tests/CMakeLists.txt, QDMILL_TEST_UNITY), and cmake/library-unity-groups.txt,
those of the library's sources (CMakeLists.txt, QDMILL_LIBRARY_UNITY).

Sources of one program go into one batch only when they share no name of their own: no entity of
internal linkage (an anonymous namespace's, a static one's) that their objects define, and no name
that a source declares at namespace scope (a type, an alias, a constant, a function, a macro).
Nor may a source's own name be one that the project headers another includes declare (the
product's global names, a test header's names that a using-directive brings in). Such names would
clash in one unit, or worse, a call could choose another source's overload. A
source the list does not name (a new one) compiles alone until the list is written anew.

A library source's own names are those of internal linkage and those it declares at namespace
scope, less the functions it defines for other modules (declared in its header, which the other
sources of its unit may well include). A library source that opens a namespace for the rest of
the file (a using-directive) or defines a macro compiles alone: either would reach into the
sources after it. The sources the fuzz targets build a second time with coverage counters
(fuzz/CMakeLists.txt) share units only with one another: the plain library compiles them alone,
so that the fuzz targets can leave out their plain objects, and their counted copies compile in
these units.

Usage: cmake/unity-groups.py <build folder configured with -DQDMILL_TEST_UNITY=OFF
       -DQDMILL_LIBRARY_UNITY=OFF and built>
"""
import collections
import glob
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTS = os.path.join(ROOT, "tests")
SRC = os.path.join(ROOT, "src")
OUT = os.path.join(ROOT, "cmake", "test-unity-groups.txt")
LIBRARY_OUT = os.path.join(ROOT, "cmake", "library-unity-groups.txt")
BATCH = 10  # sources per unit: fewer units, but units long enough to keep two cores busy
# Library sources per unit: a unit of the library takes about ten seconds at -O1 under the
# sanitizers, recompiled whole when one of its sources changes.
LIBRARY_BATCH = 8

# Names a source declares at namespace scope (its anonymous namespace is not indented).
DECLARATIONS = [
    re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)"),
    re.compile(r"^using\s+(\w+)\s*="),
    re.compile(r"^(?:static\s+|inline\s+|thread_local\s+)*(?:constexpr|const)\s+[^=({;]*?\b(\w+)\s*(?:\[[^\]]*\])*\s*(?:=|\{)"),
    re.compile(r"^(?:static\s+|inline\s+|constexpr\s+)*[A-Za-z_][\w:<>,\s\*&]*?[\s\*&](\w+)\s*\("),
    re.compile(r"^#\s*define\s+(\w+)"),
]
NOT_NAMES = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "INSTANTIATE_TEST_SUITE_P", "if", "for",
             "while", "return", "switch", "main", "operator"}


FORWARD = re.compile(r"^(?:struct|class)\s+\w+\s*;")
CONSTANTS = re.compile(r"^(?:static\s+|inline\s+|thread_local\s+)*(?:constexpr|const)\s")
DECLARATOR = re.compile(r"(\w+)\s*(?:\[[^\]]*\])*\s*(?:=(?!=)|\{)")


def declared(path):
    names = set()
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if CONSTANTS.match(line):  # every declarator of "constexpr double a = 1, b = 2;"
                names.update(DECLARATOR.findall(line.split(";")[0]))
            if FORWARD.match(line):
                continue
            for pattern in DECLARATIONS:
                m = pattern.match(line)
                if m and m.group(1) not in NOT_NAMES:
                    names.add(m.group(1))
    return names


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SEARCH = [os.path.join(ROOT, d) for d in ("tests", "src", "include", "tests/toolpath_check/lib", "bench")]
_includes = {}
_closure = {}


def includes_of(path):
    """The project headers a file includes directly, as paths."""
    if path not in _includes:
        with open(path, encoding="utf-8", errors="replace") as f:
            names = [m.group(1) for m in map(INCLUDE.match, f) if m]
        headers = []
        for inc in names:
            for base in [os.path.dirname(path)] + SEARCH:
                header = os.path.normpath(os.path.join(base, inc))
                if os.path.isfile(header):
                    headers.append(header)
                    break
        _includes[path] = headers
    return _includes[path]


def closure(header):
    """The names a header and the project headers it includes (through one another) declare, each
    with the headers that declare it."""
    if header not in _closure:
        _closure[header] = {}  # an include loop ends here
        names = collections.defaultdict(set)
        for name in declared(header):
            names[name].add(header)
        for inner in includes_of(header):
            for name, headers in closure(inner).items():
                names[name] |= headers
        _closure[header] = names
    return _closure[header]


def visible(path):
    """The names that the project headers a source includes (through one another) declare, each
    with the headers that declare it."""
    names = collections.defaultdict(set)
    for header in includes_of(path):
        for name, headers in closure(header).items():
            names[name] |= headers
    return names


def clash(a, b):
    """Whether two sources (or units), each (own names, visible names), may not share a unit: an
    own name of one is a name of the other, or two test headers that declare the same name in
    different namespaces, which a using-directive could make ambiguous, meet."""
    if a[0] & (b[0] | b[1].keys()) or b[0] & a[1].keys():
        return True
    for name in a[1].keys() & b[1].keys():
        ours = {h for h in a[1][name] if h.startswith(TESTS)}
        theirs = {h for h in b[1][name] if h.startswith(TESTS)}
        if ours and theirs and ours != theirs:
            return True
    return False


_symbols = {}


def symbols(obj):
    """The symbols an object defines, as nm -C lists them."""
    if obj not in _symbols:
        _symbols[obj] = subprocess.run(["nm", "-C", "--defined-only", obj], capture_output=True,
                                       text=True, check=True).stdout
    return _symbols[obj]


def internal(obj):
    out = symbols(obj)
    names = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) < 3:
            continue
        kind, sym = parts[1], parts[2]
        if "asan" in sym or sym.startswith((".L", "_GLOBAL__", "__cxx_global")):
            continue
        m = re.search(r"\(anonymous namespace\)::([A-Za-z_]\w*)", sym)
        if m:
            names.add(m.group(1))
        elif kind in "tbd":
            m = re.match(r"([A-Za-z_][\w:]*)", sym)
            if m and not m.group(1).startswith(("std::", "testing::", "__")) and "gtest" not in m.group(1):
                names.add(m.group(1))
    return names


def exported(obj):
    """The functions and data an object defines for other objects (global, outside any anonymous
    namespace), by their unqualified first name."""
    names = set()
    for line in symbols(obj).splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "TDBR" and "(anonymous namespace)" not in parts[2]:
            m = re.match(r"([A-Za-z_]\w*)", parts[2])
            if m:
                names.add(m.group(1))
    return names


def batches(names, size):
    """Units of up to `size` sources, in the order given, each source in the first unit it does
    not clash with: a source's own names may meet neither the own names nor the names its headers
    declare (which a using-directive or the global namespace brings into reach) of another in its
    unit. names: {source: (own names, visible names)}. Returns the lists of sources of the units of
    more than one."""
    groups = []  # [files, (own names, visible names)]
    for rel, names_of in names.items():
        for group in groups:
            if len(group[0]) < size and not clash(group[1], names_of):
                group[0].append(rel)
                group[1][0].update(names_of[0])
                for name, headers in names_of[1].items():
                    group[1][1][name] |= headers
                break
        else:
            seen = collections.defaultdict(set)
            for name, headers in names_of[1].items():
                seen[name] |= headers
            groups.append([[rel], (set(names_of[0]), seen)])
    return [group[0] for group in groups if len(group[0]) > 1]


def fuzz_covered():
    """The library sources the fuzz targets build a second time (as fuzz/CMakeLists.txt finds
    them: the modules whose headers a target or fuzz_input_file.h includes)."""
    covered = set()
    fuzz = os.path.join(ROOT, "fuzz")
    for path in glob.glob(os.path.join(fuzz, "fuzz_*.cpp")) + [os.path.join(fuzz, "fuzz_input_file.h")]:
        if not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r'#include "([a-z0-9_]+/[a-z0-9_]+)\.h"', line)
                if m and os.path.isfile(os.path.join(SRC, m.group(1) + ".cpp")):
                    covered.add(m.group(1) + ".cpp")
    return covered


REACHES_ON = re.compile(r"^(?:using\s+namespace\b|#\s*define\b)")


def test_units(build):
    heavy = set()
    with open(os.path.join(TESTS, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"set\(QDMILL_TEST_HEAVY_ORACLES([^)]*)\)", text)
    if m:
        heavy = set(m.group(1).split())
    lines = []
    for folder in sorted(os.listdir(TESTS)):
        objdir = os.path.join(build, "tests", "CMakeFiles", f"test_{folder}.dir")
        if folder in ("support", "toolpath_check") or not os.path.isdir(objdir):
            continue
        sources = sorted(glob.glob(os.path.join(TESTS, folder, "*.cpp")))
        names = {}
        for src in sources:
            rel = os.path.relpath(src, TESTS)
            if rel in heavy:
                continue  # compiled apart with flags of its own
            obj = os.path.join(objdir, rel + ".o")
            if not os.path.exists(obj):
                sys.exit(f"{obj} is not there: build the tests with -DQDMILL_TEST_UNITY=OFF first")
            names[rel] = (declared(src) | internal(obj), visible(src))
        for i, files in enumerate(batches(names, BATCH), 1):
            lines.append(f"{folder}{i} " + " ".join(files))
    return lines


def library_units(build):
    objdir = os.path.join(build, "CMakeFiles", "qdmill_obj.dir", "src")
    covered = fuzz_covered()
    plain, counted = {}, {}
    for src in sorted(glob.glob(os.path.join(SRC, "*", "*.cpp"))):
        rel = os.path.relpath(src, SRC)
        with open(src, encoding="utf-8", errors="replace") as f:
            if any(REACHES_ON.match(line) for line in f):
                continue
        obj = os.path.join(objdir, rel + ".o")
        if not os.path.exists(obj):
            sys.exit(f"{obj} is not there: build the library with -DQDMILL_LIBRARY_UNITY=OFF first")
        own = (declared(src) - exported(obj)) | internal(obj)
        (counted if rel in covered else plain)[rel] = (own, visible(src))
    lines = []
    for kind, names in (("library", plain), ("fuzzed", counted)):
        for i, files in enumerate(batches(names, LIBRARY_BATCH), 1):
            lines.append(f"{kind}{i} " + " ".join(files))
    return lines


def write(path, what, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"# Written by cmake/unity-groups.py: <unit> <{what} compiled as one>...\n")
        f.write("\n".join(lines) + "\n")
    counter = collections.Counter(len(line.split()) - 1 for line in lines)
    print(f"{path}: {len(lines)} units, sizes {dict(sorted(counter.items()))}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    write(OUT, "test sources", test_units(build))
    write(LIBRARY_OUT, "library sources (src/)", library_units(build))


if __name__ == "__main__":
    main()
