#!/usr/bin/env python3
"""Checks that the resets of src/cycles/run_reset.cpp reach every module state of the library.

Module state is a variable defined at namespace scope in a file of src/ (in a named or an
unnamed namespace, static or not) that is not const: the process-wide state of a module, its
switches, its test seams and its hooks. The resets are the functions named in run_reset.cpp (the
run-start list, the records' list and the list of test seams, cyc3dResetAtLoad among them); a
reset reaches what its body names, and what the bodies of the functions it calls name when their
names say they reset, clear, free, set or install (numResetState sets the precision through
numSetPrecision). A variable is reached when a reached body of its own file names it.

Some state is kept on purpose: the table KEPT below names each such variable with the reason.
The check prints its figure (variables found, reached, kept) and fails on a variable neither
reached nor kept, and on a row of KEPT whose variable is gone. A module that adds a switch or a
test seam therefore either has a reset in the lists put it back or says here why it stays.

The search is a light parse of the text, not a compiler's: it sees the declarations written as
the house writes them (one variable a statement, braces on the declaration's line).

Usage: check-resets.py [ROOT]   (ROOT defaults to the project folder holding this script)
"""
import pathlib
import re
import sys

def strip(text):
    out = []; i = 0; n = len(text); linestart = True
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i); i = n if j < 0 else j; continue
        if text.startswith('/*', i):
            j = text.find('*/', i + 2); i = n if j < 0 else j + 2; out.append(' '); continue
        if c == '#' and linestart:
            k = i
            while True:
                k = text.find('\n', k)
                if k < 0: k = n; break
                if text[k - 1] == '\\': k += 1; continue
                break
            i = k; continue
        if c == '"' and i > 0 and text[i - 1] == 'R':
            m = re.match(r'"([^(]*)\(', text[i:]); d = m.group(1)
            j = text.find(')' + d + '"', i); i = j + len(d) + 2; out.append('""'); continue
        if c in '"\'':
            if c == "'" and i > 0 and text[i-1].isalnum() and i+1 < n and text[i+1].isalnum():
                i += 1; continue  # digit separator 1'000
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + c); i = j + 1; linestart = False; continue
        out.append(c)
        if c == '\n': linestart = True
        elif not c.isspace(): linestart = False
        i += 1
    return ''.join(out)

IDENT = re.compile(r'[A-Za-z_]\w*')

def scan(path):
    """Namespace-scope mutable variables and namespace-scope function bodies of one file."""
    s = strip(path.read_text())
    variables = []   # (name, line)
    functions = {}   # name -> body text
    stack = []       # kinds of open braces: 'ns', 'type', 'fn', 'init'
    head_start = 0   # start of the current statement at namespace scope
    i = 0; n = len(s)
    def at_ns():
        return all(k == 'ns' for k in stack)
    while i < n:
        c = s[i]
        if c == '{':
            if at_ns():
                head = s[head_start:i].strip()
                if re.search(r'\bnamespace\b[\w:\s]*$', head) or re.match(r'extern\s*""$', head):
                    stack.append('ns'); head_start = i + 1
                elif re.search(r'\b(struct|class|union|enum)\b[^=()]*$', head) and '=' not in head:
                    stack.append('type')
                elif re.search(r'\)\s*(const|noexcept|override|final|->[^{]*|\s)*$', head) and '=' not in head.split('(')[0]:
                    stack.append('fn'); fn_head = head; fn_start = i
                else:
                    stack.append('init')
            else:
                stack.append('x')
            i += 1; continue
        if c == '}':
            kind = stack.pop() if stack else None
            if kind == 'fn' and at_ns():
                m = re.search(r'([A-Za-z_]\w*)\s*\([^()]*(\([^()]*\)[^()]*)*\)[^()]*$', fn_head)
                if m: functions[m.group(1)] = s[fn_start:i + 1]
                head_start = i + 1
            elif kind == 'ns':
                head_start = i + 1
            i += 1; continue
        if c == ';' and at_ns():
            stmt = ' '.join(s[head_start:i].split())
            head_start = i + 1
            if stmt:
                v = variable(stmt)
                if v: variables.append((v, s.count('\n', 0, i) + 1))
        i += 1
    return variables, functions

SKIP = re.compile(r'^(using|typedef|template|static_assert|friend|extern|return|namespace|enum|struct|class|union)\b')
def variable(stmt):
    if SKIP.match(stmt) or '__attribute__' in stmt: return None
    if re.match(r'^(static\s+|inline\s+)*(constexpr|consteval|constinit\s+const)\b', stmt): return None
    if re.match(r'^(static\s+|inline\s+)*const\b', stmt) and not re.search(r'\*\s*\w+\s*(=|\[|$|\{)', stmt.split('=')[0]): return None
    head = re.split(r'=|\{', stmt, 1)[0].strip()
    if re.search(r'\bconst\s+\w+\s*(\[.*\])?$', head): return None  # T* const name
    if '(' in head:  # a function declaration, or a variable constructed with parentheses
        pre = head.split('(')[0].split()
        if len(pre) >= 2 and not head.endswith(')'): return None
        if len(pre) >= 2 and re.search(r'\(\s*(\w+(\s*[*&]+)?\s+\w+|void|\w+\s*[*&]+|)\s*(,|\))', head): return None
        if len(pre) < 2: return None
        if re.search(r'\)\s*(const|noexcept|override)?\s*$', head) and re.search(r'\((\s*(const\s+)?[\w:<>]+[\s*&]+\w*\s*,?)*\)', head): return None
    head = re.sub(r'\[[^\]]*\]\s*$', '', head)
    names = IDENT.findall(head)
    if len(names) < 2: return None
    if names[-1] in ('operator',): return None
    return names[-1]

def coverage(root):
    files = sorted((root / 'src').rglob('*.cpp'))
    defs = {}   # function name -> [(file, body)]
    state = []  # (file, name, line)
    for p in files:
        v, f = scan(p)
        rel = str(p.relative_to(root))
        for name, line in v: state.append((rel, name, line))
        for name, body in f.items(): defs.setdefault(name, []).append((rel, body))
    lst = strip((root / 'src/cycles/run_reset.cpp').read_text())
    roots = {r for r in IDENT.findall(lst) if r in defs }
    roots |= {'cyc3dResetRecords'}
    seen = set(); todo = list(roots); reached = {}  # file -> set of tokens
    while todo:
        fn = todo.pop()
        if fn in seen: continue
        seen.add(fn)
        for rel, body in defs.get(fn, []):
            toks = set(IDENT.findall(body))
            reached.setdefault(rel, set()).update(toks)
            todo.extend(t for t in toks if t in defs and t not in seen and re.search(r'reset|clear|free|release|init|uninstall|set|install|close|drop|forget', t, re.I))
    return state, reached, roots


# The module state that no reset puts back, with the reason (file, variable): reason.
_SCRATCH = "scratch of one call or one step, set up anew where the step begins"
_HOOK = "a hook the higher layer installs at load or when its cycle starts; a reset would cut it"
_FRAME = "the framework's own state, which the run itself stands on"
KEPT = {
    ("src/cycles/emit_point.cpp", "emitter"): _SCRATCH,
    ("src/cycles/emit_point.cpp", "linkPath"): _SCRATCH,
    ("src/cycles/emit_point.cpp", "risingAlongAxis"): _SCRATCH,
    ("src/cycles/level_pocket_xchg.cpp", "zcontState"): _SCRATCH,
    ("src/cycles/link_opt.cpp", "StandardLPathOptimizer"): "the optimiser's class table, fixed",
    ("src/cycles/link_opt_strategies.cpp", "strategyState"): "the progress spinner's turn only",
    ("src/cycles/resample_path.cpp", "sources"): _HOOK,
    ("src/cycles/zmil_outline.cpp", "pieceMode"): _SCRATCH,
    ("src/framework/cfg_key_list.cpp", "cfgKeyState"): "the key table, made once from constants",
    ("src/framework/host_entry.cpp", "hostState"): _FRAME,
    ("src/framework/host_entry.cpp", "hostDefaultProvider"): _HOOK,
    ("src/framework/kernel.cpp", "cycKernel"): _FRAME,
    ("src/framework/phase_runner.cpp", "runnerState"): _FRAME,
    ("src/framework/platform.cpp", "platState"): "the platform layer's own (the C locale, the anchored run folder); its test seams are put back through their setters",
    ("src/framework/platform_lib.cpp", "platOwnFile"): "the library's own file name, fixed once when it is loaded",
    ("src/framework/platform_run_folder.cpp", "platSignalView"): "shared with the signal handler",
    ("src/framework/pof_writer.cpp", "pofState"): _FRAME,
    ("src/framework/run_folder.cpp", "runFolder"): _FRAME,
    ("src/framework/xchg_writers.cpp", "xwState"): _FRAME,
    ("src/geometry/boundary.cpp", "bndTiltOffset"): _HOOK,
    ("src/geometry/seg_cross.cpp", "crossTableState"): _SCRATCH,
    ("src/geometry/walker_hooks.cpp", "walkInstalled"): _HOOK,
    ("src/model/axis_contact.cpp", "ipolLimitsFn"): _HOOK,
    ("src/model/holder_path_check.cpp", "avoidHeadFn"): _HOOK,
    ("src/model/holder_path_check.cpp", "pathLengthFn"): _HOOK,
    ("src/model/holder_path_check.cpp", "straightRetractFn"): _HOOK,
    ("src/model/holder_solid.cpp", "clipScratch"): _SCRATCH,
    ("src/model/stl_file.cpp", "stlState"): "the reason of the last read's refusal, set by each read",
    ("src/output/pof_reader.cpp", "readSlots"): _HOOK,
    ("src/output/pof_reader.cpp", "pofMoveTargetTag"): "an address handed to the hooks, never written",
    ("src/output/pof_reader.cpp", "pofLayer34TargetTag"): "an address handed to the hooks, never written",
    ("src/pocket/edge_corners.cpp", "edgeState"): "reset where each pocket run begins (pockLevelRunReset)",
    ("src/pocket/isect.cpp", "isectState"): _SCRATCH,
    ("src/pocket/layer_store.cpp", "layerState"): "freed layer by layer (layerResetState)",
    ("src/pocket/pock_output.cpp", "outState"): _SCRATCH,
    ("src/pocket/pock_plunge.cpp", "ramp"): _SCRATCH,
    ("src/pocket/zigzag_stripes.cpp", "stripeState"): "reset where each pocket run begins (pockLevelRunReset)",
    ("src/pocket/zigzag_walls.cpp", "wallState"): _SCRATCH,
    ("src/zlevel/spiral.cpp", "spiralTilt"): _HOOK,
    ("src/zlevel/step_opt_flat.cpp", "gFlat"): _SCRATCH,
    ("src/zlevel/step_opt_mark.cpp", "gMark"): _SCRATCH,
}


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    state, reached, roots = coverage(root)
    found = {(f, n) for f, n, _ in state}
    faults = []
    kept = reached_count = 0
    for f, n, line in state:
        if n in reached.get(f, set()):
            reached_count += 1
        elif (f, n) in KEPT:
            kept += 1
        else:
            faults.append(f"{f}:{line}: module state '{n}' is reached by no reset of "
                          "src/cycles/run_reset.cpp (add its reset to a list there, or say in "
                          "KEPT of scripts/check-resets.py why it stays)")
    for (f, n) in sorted(set(KEPT) - found):
        faults.append(f"{f}: '{n}' is kept in KEPT but no longer module state: remove its row")
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"check-resets: {len(state)} module states in src/, {reached_count} reached by the "
          f"{len(roots)} resets named in run_reset.cpp, {kept} kept on purpose")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
