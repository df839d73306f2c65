#!/usr/bin/env python3
"""Checks that the resets of src/cycles/run_reset.cpp reach every module state of the library.

Module state is a variable of a file of src/ (a source or a header) that outlives a call and is
not const: one defined at namespace scope (in a named or an unnamed namespace, static, inline or
not), the process-wide state of a module, its switches, its test seams and its hooks; and a
static variable inside a function, an inline function of a header's among them. The resets are the functions named in run_reset.cpp (the run-start list, the records'
list and the list of test seams, cyc3dResetAtLoad among them); a reset reaches what its body
names, and what the bodies of the functions it calls name when their names say they reset,
clear, free, set or install (numResetState sets the precision through numSetPrecision).

- A namespace-scope variable is reached when a reached body of its own file names it (any
  file's, for one a header declares extern or defines).
- A variable whose type is a struct of src/ is reached whole when a reached body assigns it
  whole (`state = State{}`, `state = stateAtLoad()`, through a reference or a pointer to it, or
  in a function it is handed to); otherwise its reset goes field by field and must name every
  field of the struct (`state.count`): a field added to the struct later is then caught. A
  field that the whole reset saves and puts back (`const Fn keep = state.hook; state = State{};
  state.hook = keep;`) is not put back by it: another reached body must name it (each of its
  own fields, for a struct), or KEPT give its reason.
- A static inside a function is module state whatever calls the function: a reset that runs
  the function leaves the static as the function leaves it (a cache it fills, a counter it
  moves on). It is reached only where the function hands it out (`return name;`) and a reset
  puts back what the call gives (`State& s = fnState(); s = State{};`): whole, or every field,
  as above. Otherwise it is made the module's state with a reset, or KEPT gives its reason.

Some state is kept on purpose: the table KEPT below names each such variable, field
("state.field") or function static ("function::name") with the reason. The check prints its
figure (states found, reached, kept) and fails on a state neither reached nor kept, on a field
of a field-by-field reset that the reset does not name, and on a row of KEPT that names no state
left by a reset (gone, or put back whole now). A module that adds a switch, a field or a test seam therefore either
has a reset in the lists put it back or says here why it stays.

The search is a light parse of the text, not a compiler's: it sees the declarations written as
the house writes them (braces on the declaration's line, one type a struct's name).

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
# The head of a function's body: its parameter list closed, then qualifiers.
FN_HEAD = re.compile(r'\)\s*(const|noexcept|override|final|->[^{]*|\s)*$')
TYPE_HEAD = re.compile(r'\b(struct|class|union|enum)\b[^=()]*$')
FN_NAME = re.compile(r'([A-Za-z_]\w*)\s*\([^()]*(\([^()]*\)[^()]*)*\)[^()]*$')


def scan(path):
    """Namespace-scope mutable variables (name, line, type name), namespace-scope function bodies
    and the static variables inside functions (function, name, line) of one file."""
    s = strip(path.read_text())
    variables = []   # (name, line, type)
    functions = {}   # name -> [(head, body text)]
    statics = []     # (function, name, line, type)
    stack = []       # one (kind, function name) per open brace: 'ns', 'type', 'fn', 'init', 'x'
    head_start = 0   # start of the current statement at namespace scope
    inner_start = 0  # start of the current statement within braces
    i = 0; n = len(s)
    def at_ns():
        return all(k == 'ns' for k, _ in stack)
    def function():
        names = [f for k, f in stack if k == 'fn']
        return names[-1] if names else None
    def local_static(stmt, end):
        v = static_variable(' '.join(stmt.split()))
        if v and function():
            statics.append((function(), v[0], s.count('\n', 0, end) + 1, v[1]))
    while i < n:
        c = s[i]
        if c == '{':
            if at_ns():
                head = s[head_start:i].strip()
                if re.search(r'\bnamespace\b[\w:\s]*$', head) or re.match(r'extern\s*""$', head):
                    stack.append(('ns', None)); head_start = i + 1
                elif TYPE_HEAD.search(head) and '=' not in head:
                    stack.append(('type', None))
                elif FN_HEAD.search(head) and '=' not in head.split('(')[0]:
                    m = FN_NAME.search(head)
                    stack.append(('fn', m.group(1) if m else None)); fn_start = i
                    fn_head = head
                else:
                    stack.append(('init', None))
            else:
                head = s[inner_start:i].strip()
                if function(): local_static(head, i)
                inner = stack[-1][0]
                if inner == 'type' and FN_HEAD.search(head) and '=' not in head.split('(')[0]:
                    m = FN_NAME.search(head)  # a member function defined in its class
                    stack.append(('fn', m.group(1) if m else None))
                elif TYPE_HEAD.search(head) and '=' not in head:
                    stack.append(('type', None))
                else:
                    stack.append(('x', None))
            inner_start = i + 1
            i += 1; continue
        if c == '}':
            kind, name = stack.pop() if stack else (None, None)
            if kind == 'fn' and at_ns():
                if name: functions.setdefault(name, []).append((fn_head, s[fn_start:i + 1]))
                head_start = i + 1
            elif kind == 'ns':
                head_start = i + 1
            inner_start = i + 1
            i += 1; continue
        if c == ';':
            if at_ns():
                stmt = ' '.join(s[head_start:i].split())
                head_start = i + 1
                if stmt:
                    v = variable(stmt)
                    if v: variables.append((v[0], s.count('\n', 0, i) + 1, v[1]))
            elif function():
                local_static(s[inner_start:i], i)
            inner_start = i + 1
        i += 1
    return variables, functions, statics


SKIP = re.compile(r'^(using|typedef|template|static_assert|friend|extern|return|namespace|enum|struct|class|union)\b')
QUALIFIERS = {'static', 'inline', 'constinit', 'volatile', 'thread_local', 'mutable', 'unsigned',
              'signed', 'long', 'short', 'std', 'struct', 'class'}

def strip_arrays(head):
    while re.search(r'\[[^\]]*\]\s*$', head):
        head = re.sub(r'\[[^\]]*\]\s*$', '', head).strip()
    return head

def variable(stmt):
    """The (name, type name) a namespace-scope statement defines as a mutable variable, or None.
    The type name is the last name of the type before the variable's (None for a template)."""
    if SKIP.match(stmt) or '__attribute__' in stmt: return None
    if re.match(r'^(static\s+|inline\s+)*(constexpr|consteval|constinit\s+const)\b', stmt): return None
    if re.match(r'^(static\s+|inline\s+)*const\b', stmt) and not re.search(r'\*\s*\w+\s*(=|\[|$|\{)', stmt.split('=')[0]): return None
    head = re.split(r'=|\{', stmt, 1)[0].strip()
    if re.search(r'\bconst\s+\w+\s*(\[.*\])?$', head): return None  # T* const name
    if '(' in head:  # a function declaration, or a variable constructed with parentheses
        head = re.sub(r'\[[^\]]*\]', '', head)  # array parameters read as plain ones
        pre = head.split('(')[0].split()
        if len(pre) >= 2 and not head.endswith(')'): return None
        if len(pre) >= 2 and re.search(r'\(\s*(\w+(\s*[*&]+)?\s+\w+|void|\w+\s*[*&]+|)\s*(,|\))', head): return None
        if len(pre) < 2: return None
        if re.search(r'\)\s*(const|noexcept|override)?\s*$', head) and re.search(r'\((\s*(const\s+)?[\w:<>]+[\s*&]+\w*\s*,?)*\)', head): return None
    head = strip_arrays(head)
    names = IDENT.findall(head)
    if len(names) < 2: return None
    if names[-1] in ('operator',): return None
    before = head[:head.rfind(names[-1])].strip()
    kind = None
    if not before.endswith('>') and '*' not in before and '&' not in before:
        types = [t for t in IDENT.findall(before) if t not in QUALIFIERS]
        kind = types[-1] if types else None
    return names[-1], kind

def static_variable(stmt):
    """The (name, type name) a statement inside a function defines as a static mutable variable,
    or None."""
    if not re.match(r'^static\s', stmt): return None
    pointer = re.match(r'^static\s[^=({]*\(\s*\*\s*([A-Za-z_]\w*)\s*\)\s*\(', stmt)
    if pointer: return pointer.group(1), None
    return variable(stmt)


# ---- the fields of the structs of src/ ----

def struct_fields(s):
    """Struct or class name -> its field lists (one per definition) in stripped text s."""
    out = {}
    for m in re.finditer(r'\b(struct|class)\s+(?:alignas\([^)]*\)\s*)?([A-Za-z_]\w*)\s*'
                         r'(?:final\s*)?(?::[^{;()]*)?\{', s):
        depth = 1; i = m.end()
        while depth and i < len(s):
            if s[i] == '{': depth += 1
            elif s[i] == '}': depth -= 1
            i += 1
        out.setdefault(m.group(2), []).append(fields(s[m.end():i - 1]))
    return out

def fields(body):
    """The data members of a struct's body as (name, type name), in order (static members and
    functions left out)."""
    res = []
    depth = 0; paren = 0; start = 0; head = None
    for i, c in enumerate(body):
        if c == '(':
            paren += 1
        elif c == ')':
            paren -= 1
        elif c == '{':
            if depth == 0: head = body[start:i].strip()
            depth += 1
        elif c == '}':
            depth -= 1
            if depth == 0 and head is not None:
                h = re.sub(r'^((public|private|protected)\s*:\s*)+', '', head)
                if FN_HEAD.search(h) or re.match(r'(struct|class|union|enum)\b', h):
                    start = i + 1; head = None  # a member function, or a nested type
        elif c == ';' and depth == 0 and paren == 0:
            res.extend(field_names(body[start:i])); start = i + 1; head = None
    return res

def field_names(stmt):
    """The (name, type name) of each data member one statement of a struct's body declares."""
    stmt = ' '.join(stmt.split())
    stmt = re.sub(r'^((public|private|protected)\s*:\s*)+', '', stmt)
    if not stmt or re.match(r'^(static|using|typedef|friend|template|enum|struct|class|union|'
                            r'static_assert|constexpr|inline)\b', stmt):
        return []
    pointer = re.match(r'^[^=({]*\(\s*\*\s*([A-Za-z_]\w*)\s*\)\s*\(', stmt)
    if pointer: return [(pointer.group(1), None)]
    parts = []; depth = 0; cur = ''
    for ch in stmt:  # the declarators, split at commas outside brackets
        if ch in '([{<': depth += 1
        elif ch in ')]}>': depth -= 1
        if ch == ',' and depth == 0: parts.append(cur); cur = ''
        else: cur += ch
    parts.append(cur)
    names = []; kind = None
    for k, part in enumerate(parts):
        head = re.split(r'=|\{', part, 1)[0].strip()
        head = re.sub(r':\s*\w+\s*$', '', head)  # a bit-field's width
        if '(' in head: return []  # a member function or a constructor
        ids = IDENT.findall(strip_arrays(head))
        if k == 0:
            if len(ids) < 2: return []
            before = head[:head.rfind(ids[-1])].strip()
            if not re.search(r'[>*&]$', before) and not re.search(r'\]\s*$', head):
                types = [t for t in IDENT.findall(before) if t not in QUALIFIERS]
                kind = types[-1] if types else None
        if ids and ids[-1] != 'operator': names.append((ids[-1], kind))
    return names


# ---- what the resets reach ----

RESETISH = re.compile(r'reset|clear|free|release|init|uninstall|set|install|close|drop|forget', re.I)

def coverage(root):
    """The module state of src/ and what the resets of run_reset.cpp reach: (variables
    [(file, name, line, type)], statics [(file, function, name, line)], reached bodies
    {file: [body]}, reached function names, the reset roots, the struct fields {name: [(file,
    fields)]}, the names headers declare extern)."""
    defs = {}     # function name -> [(file, body)] of the sources
    helpers = {}  # function name -> [(head, body)] of the sources and headers
    state = []; statics = []
    for p in sorted((root / 'src').rglob('*')):
        if p.suffix not in ('.h', '.cpp'): continue
        v, f, st = scan(p)
        rel = str(p.relative_to(root))
        for name, rows in f.items():
            helpers.setdefault(name, []).extend(rows)
        # a header's variables and the statics of its inline functions are module state as a
        # source's are (one copy for the program, or one in each source that includes it), and
        # its inline functions may reset as a source's do
        state.extend((rel, name, line, kind) for name, line, kind in v)
        statics.extend((rel, fn, name, line, kind) for fn, name, line, kind in st)
        for name, rows in f.items():
            defs.setdefault(name, []).extend((rel, body) for _, body in rows)
    structs = {}; externs = set()
    for p in sorted((root / 'src').rglob('*')):
        if p.suffix not in ('.h', '.cpp'): continue
        s = strip(p.read_text())
        rel = str(p.relative_to(root))
        for name, lists in struct_fields(s).items():
            structs.setdefault(name, []).extend((rel, f) for f in lists)
        if p.suffix == '.h':
            externs |= set(re.findall(r'\bextern\s+(?!"C")[\w:<>,\s*&]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*;', s))
    lst = strip((root / 'src/cycles/run_reset.cpp').read_text())
    roots = {r for r in IDENT.findall(lst) if r in defs}
    roots |= {'cyc3dResetRecords'}
    seen = set(); todo = list(roots); reached = {}  # file -> [body]
    while todo:
        fn = todo.pop()
        if fn in seen: continue
        seen.add(fn)
        for rel, body in defs.get(fn, []):
            reached.setdefault(rel, []).append(body)
            toks = set(IDENT.findall(body))
            todo.extend(t for t in toks if t in defs and t not in seen and RESETISH.search(t))
    return state, statics, reached, seen, roots, structs, externs, helpers


def struct_of(structs, kind, rel):
    """The fields of the struct named kind as the file rel sees it: its own definition, else
    the one of a header of its folder's stem, else the only one; None when it is no struct of
    src/ or cannot be told."""
    rows = structs.get(kind or '', [])
    if not rows: return None
    own = [f for r, f in rows if r == rel]
    if own: return own[0]
    stem = rel.rsplit('.', 1)[0]
    near = [f for r, f in rows if r.rsplit('.', 1)[0] == stem or r.endswith('_internal.h') and
            r.rsplit('/', 1)[0] == rel.rsplit('/', 1)[0]]
    if len(near) == 1: return near[0]
    return rows[0][1] if len(rows) == 1 else None


def first_parameter(head):
    """The name of the first parameter of a function's head, or None."""
    m = re.search(r'\(([^(),]*)[,)]', head[head.find('('):] if '(' in head else '')
    names = IDENT.findall(m.group(1)) if m else []
    return names[-1] if len(names) >= 2 else None


def reset_of(name, bodies, helpers, depth=0):
    """What the bodies do to the variable: (whole, kept, named). whole: a body assigns it whole;
    kept: the fields that every such body saves before the assignment and puts back after it
    (`const T keep = state.f; state = State{}; state.f = keep;`), which it does not reset; named:
    the fields the bodies name ("f", "f.sub", and "f=" where one assigns a field whole), the
    saves and put-backs left out. Through a reference or a pointer to the variable, and through a
    function it is handed to as the first argument."""
    aliases = {name}; pointers = set()
    for b in bodies:
        aliases |= set(re.findall(r'&\s*([A-Za-z_]\w*)\s*=\s*' + name + r'\s*[;,)]', b))
        pointers |= set(re.findall(r'\*\s*([A-Za-z_]\w*)\s*=\s*&\s*' + name + r'\s*[;,)]', b))
    # the declarations of the references and pointers are no assignment of the state
    bodies = [re.sub(r'[&*]\s*[A-Za-z_]\w*\s*=\s*&?\s*' + name + r'\s*(?=[;,)])', '', b)
              for b in bodies]
    whole = False; kept = None; named = set()
    def field_refs(b, ref):
        for f, sub, assigned in re.findall(ref + r'\s*([A-Za-z_]\w*)(?:\s*\.\s*([A-Za-z_]\w*))?'
                                           r'(\s*=(?!=))?', b):
            named.add(f)
            if sub: named.add(f + '.' + sub)
            if assigned and not sub: named.add(f + '=')
    for b in bodies:
        saved = {}  # local -> field
        put_back = set()
        for a in aliases:
            acc = r'(?<![\w.>])' + a + r'\s*\.\s*'
            for local, f in re.findall(r'\b([A-Za-z_]\w*)\s*=\s*' + acc + r'([A-Za-z_]\w*)\s*;', b):
                saved[local] = f
            for local, f in re.findall(r'\b([A-Za-z_]\w*)\s*\.\s*swap\s*\(\s*' + acc +
                                       r'([A-Za-z_]\w*)\s*\)', b):
                saved[local] = f
            for f, local in re.findall(acc + r'([A-Za-z_]\w*)\s*=\s*([A-Za-z_]\w*)\s*;', b):
                if saved.get(local) == f: put_back.add(f)
            for f, local in re.findall(acc + r'([A-Za-z_]\w*)\s*\.\s*swap\s*\(\s*([A-Za-z_]\w*)'
                                       r'\s*\)', b):
                if saved.get(local) == f: put_back.add(f)
            for f in put_back:  # the save and the put-back name the field but reset nothing
                b = re.sub(r'\b[A-Za-z_]\w*\s*=\s*' + acc + f + r'\s*;', ';', b)
                b = re.sub(acc + f + r'\s*=\s*[A-Za-z_]\w*\s*;', ';', b)
                b = re.sub(r'[A-Za-z_.\w]*\s*\.\s*swap\s*\([^()]*\b' + f + r'\b[^()]*\)', '', b)
        body_whole = False
        for a in aliases:
            if re.search(r'(?<![\w.>])' + a + r'\s*=(?!=)', b): body_whole = True
            if re.search(r'\b(memset|swap)\s*\(\s*&?\s*' + a + r'\s*[,)]', b): body_whole = True
            field_refs(b, r'(?<![\w.>])' + a + r'\s*\.')
        for p in pointers:
            if re.search(r'(?<![\w.>])\*\s*' + p + r'\s*=(?!=)', b): body_whole = True
            field_refs(b, r'(?<![\w.>])' + p + r'\s*->')
        if body_whole:
            whole = True
            kept = put_back if kept is None else kept & put_back
        if depth > 2: continue
        for a in aliases | pointers:
            for fn in re.findall(r'\b([A-Za-z_]\w*)\s*\(\s*&?\s*' + a + r'\s*[,)]', b):
                for head, body in helpers.get(fn, []):
                    param = first_parameter(head)
                    if not param: continue
                    w, k, more = reset_of(param, [body], helpers, depth + 1)
                    if w:
                        whole = True
                        kept = k if kept is None else kept & k
                    named |= more
    return whole, kept or set(), named


# The module state that no reset puts back, with the reason: (file, variable), (file,
# "variable.field") or (file, "function::static").
_SCRATCH = "scratch of one call or one step, set up anew where the step begins"
_HOOK = "a hook the higher layer installs at load or when its cycle starts; a reset would cut it"
_FRAME = "the framework's own state, which the run itself stands on"
_LOADED = "the library's own module, file and version, fixed when it is loaded"
_LAST_REASON = "the text of the last refusal, written anew by each one"
_STORED = "a file name kept until a run stores its own; only a run that stores one reads it"
_FOLDER = "set where the run's temporary folder opens and given back where it closes"
_POLLS = "a read's stop-poll counter: it starts anew at each source and each run (msgReadPollOf)"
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
    ("src/framework/param_list.cpp", "parLookups"): "the runner's indexes of one run's lists, begun and ended around the run's phases (a reset inside them would only slow its lookups)",
    ("src/framework/param_list.cpp", "parListSteps"): "a test seam's count of list steps that only grows: a test compares two runs' differences",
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
    # fields that a reset leaves on purpose (a field-by-field one, or one that keeps them)
    ("src/cycles/approach_macro.cpp", "builder.approachFile"): _STORED,
    ("src/cycles/approach_macro.cpp", "builder.retractFile"): _STORED,
    ("src/cycles/cyc3d_record.cpp", "cyc3dState.runReset"): _HOOK,
    ("src/cycles/cyc3d_record.cpp", "cyc3dState.namedTempDir"): _FOLDER,
    ("src/cycles/cyc3d_record.cpp", "cyc3dState.namedTempDirectory"): _FOLDER,
    ("src/cycles/cyc3d_record.cpp", "cyc3dState.folderGoneSent"): _FOLDER,
    ("src/cycles/stock_model.cpp", "ss.dsmInitialised"): "the stock library's set-up, done once for the process",
    ("src/model/holder_query.cpp", "queryState.stockFn"): _HOOK,
    ("src/pocket/ccp_record.cpp", "ccpRecord.base"): "the record's cycle header (its links, slots and layers), kept for the process as every record's",
    ("src/cycles/stock_holder.cpp", "sh.remembered"): "answers kept under the tool's stamp, which the reset moves on: none holds after it",
    ("src/framework/cycle.cpp", "cycState.module"): _LOADED,
    ("src/framework/cycle.cpp", "cycState.moduleFileName"): _LOADED,
    ("src/framework/cycle.cpp", "cycState.versionText"): _LOADED,
    ("src/framework/cycle.cpp", "cycState.versionFromBuild"): _LOADED,
    ("src/framework/platform_lib.cpp", "platLib.lastError"): _LAST_REASON,
    ("src/model/facet_file.cpp", "facetState.why"): _LAST_REASON,
    ("src/model/holder_query.cpp", "memo.signature"): "compared with the model's at each query; the epoch the reset moves on forgets the answers",
    ("src/model/holder_query.cpp", "memo.entries"): "answers kept under the memo's epoch, which the reset moves on: none holds after it",
    ("src/pocket/contour_offset.cpp", "offsetState.raw"): _SCRATCH,
    ("src/pocket/pock_level.cpp", "levelState.cutRegionsOn"): "reset where each pocket run begins (pockLevelRunReset)",
    # statics inside functions
    ("src/cycles/macro_file.cpp", "readLine::polls"): _POLLS,
    ("src/fiveaxis/tilt_curve_file.cpp", "tiltTextNextPiece::polls"): _POLLS,
    ("src/framework/global_params.cpp", "parCLocale::loc"): "the \"C\" locale, made once for the process and never changed",
    ("src/geometry/bnd_text.cpp", "bndTextNextPiece::polls"): _POLLS,
    ("src/geometry/bnd_text.cpp", "bndTextNextLine::polls"): _POLLS,
    ("src/model/facet_file.cpp", "facetFileNext::polls"): _POLLS,
    ("src/model/stl_file.cpp", "stlOpenWhy::text"): _LAST_REASON,
    ("src/output/pof_reader.cpp", "pofGet::polls"): _POLLS,
    ("src/pocket/pock_output.cpp", "pockNearOpenEdge::work"): _SCRATCH,
    ("src/pocket/rest_file.cpp", "readLine::polls"): _POLLS,
}


def findings(root):
    """The faults of the tree at root and the figure (states, reached, kept)."""
    state, statics, reached, seen, roots, structs, externs, helpers = coverage(root)
    faults = []; found = set(); kept = reached_count = 0

    def judge(f, key, shown, line, kind, name, bodies, unreached):
        """One state: reached (and then whole, or every field named), kept, or a fault."""
        nonlocal kept, reached_count
        found.add((f, key))
        if not any(name in set(IDENT.findall(b)) for b in bodies):
            if (f, key) in KEPT:
                kept += 1
            else:
                faults.append(f"{f}:{line}: {unreached}")
            return
        reached_count += 1
        members = struct_of(structs, kind, f)
        if (f, key) in KEPT or not members: return
        whole, held, named = reset_of(name, bodies, helpers)
        if whole:
            # The fields a whole reset keeps must be reset elsewhere: assigned whole, each of their
            # own fields named, or (not a struct) named.
            missing = []
            for m, mkind in members:
                if m not in held: continue
                found.add((f, key + '.' + m))
                if (f, key + '.' + m) in KEPT or m + '=' in named: continue
                subs = struct_of(structs, mkind, f)
                if not subs:
                    if m not in named: missing.append(m)
                    continue
                for sub, _ in subs:
                    path = m + '.' + sub
                    found.add((f, key + '.' + path))
                    if path not in named and (f, key + '.' + path) not in KEPT: missing.append(path)
            if missing:
                faults.append(f"{f}:{line}: the reset of {shown} puts it back whole but keeps "
                              f"{', '.join(missing)}, and no reset puts that back (reset it in a "
                              "list of src/cycles/run_reset.cpp, or say in KEPT why it stays)")
            return
        found.update((f, key + '.' + m) for m, _ in members)
        missing = [m for m, _ in members if m not in named and (f, key + '.' + m) not in KEPT]
        if missing:
            faults.append(f"{f}:{line}: the reset of {shown} goes field by field and leaves out "
                          f"{', '.join(missing)} (put the whole state back, `{name} = {kind}{{}}`, "
                          "name each field in the reset, or say in KEPT why it stays)")

    everywhere = [b for rel in sorted(reached) for b in reached[rel]]
    for f, n, line, kind in state:
        bodies = reached.get(f, [])
        if n in externs or f.endswith('.h'):
            bodies = everywhere
        judge(f, n, f"'{n}'", line, kind, n, bodies,
              f"module state '{n}' is reached by no reset of src/cycles/run_reset.cpp (add its "
              "reset to a list there, or say in KEPT of scripts/check-resets.py why it stays)")
    for f, fn, n, line, kind in statics:
        # A function's static is module state whatever calls the function: a reset that runs the
        # function leaves the static as the function leaves it. A reset reaches it only where the
        # function hands it out by reference (`State& s = fnState(); s = State{};`) and the reset
        # puts back what the call gives (from any source, for an inline function of a header).
        bodies = []
        if any(re.search(r'\breturn\s+' + n + r'\s*;', body) for _, body in helpers.get(fn, [])):
            callers = everywhere if f.endswith('.h') else reached.get(f, [])
            bodies = [re.sub(r'\b' + fn + r'\s*\(\s*\)', n, b) for b in callers]
        judge(f, fn + '::' + n, f"'{n}' of {fn}()", line, kind, n, bodies,
              f"static '{n}' of {fn}() outlives the run and no reset can put it back (make it the "
              "module's state with a reset in src/cycles/run_reset.cpp, or say in KEPT of "
              "scripts/check-resets.py why it stays)")
    for (f, n) in sorted(set(KEPT) - found):
        faults.append(f"{f}: '{n}' is kept in KEPT but is no module state that a reset leaves "
                      "(gone, or put back whole): remove its row")
    return faults, (len(state) + len(statics), reached_count, kept, len(roots))


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    faults, (states, reached, kept, roots) = findings(root)
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"check-resets: {states} module states in src/, {reached} reached by the "
          f"{roots} resets named in run_reset.cpp, {kept} kept on purpose")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
