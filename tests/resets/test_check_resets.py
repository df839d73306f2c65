#!/usr/bin/env python3
"""scripts/check-resets.py on small trees, each with one module state planted: a field that a
field-by-field reset leaves out, a field a whole reset saves and puts back, a static inside a
function (one that a reset calls among them: the call leaves the static as it was), a static
in an inline function of a header and a variable of a header, a variable no reset names, a row
of its table of state kept on purpose that names nothing; and the resets it must take as whole
(an assignment, through a reference, a pointer or a helper, a static handed out by its
function, of a source or of a header).

Usage: test_check_resets.py   (finds the script beside the project's tests)
"""
import contextlib
import importlib.util
import io
import pathlib
import re
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / 'scripts' / 'check-resets.py'
spec = importlib.util.spec_from_file_location('check_resets', SCRIPT)
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

# The run-start list of every tree: the module's own reset.
RUN_RESET = 'using RunResetFn = void (*)();\nconstexpr RunResetFn kModuleResets[] = {modResetState};\n'
STATE = 'struct S {\n  int a = 0;\n  double b = 0;\n};\n'

# (what, the module's source (or its files by path), KEPT of the tree, the faults expected as
# patterns; none: it passes)
CASES = [
    ('a whole reset', STATE + 'S s;\nvoid modResetState() { s = S{}; }\n', {}, []),
    ('a field-by-field reset naming every field',
     STATE + 'S s;\nvoid modResetState() {\n  s.a = 0;\n  s.b = 0;\n}\n', {}, []),
    ('a field added beside a field-by-field reset',
     'struct S {\n  int a = 0;\n  double b = 0;\n  char added[4][8] = {};\n};\nS s;\n'
     'void modResetState() {\n  s.a = 0;\n  s.b = 0;\n}\n', {},
     [r"src/mod/mod\.cpp:6: the reset of 's' goes field by field and leaves out added \("]),
    ('that field kept with its reason',
     'struct S {\n  int a = 0;\n  double b = 0;\n  char added[4][8] = {};\n};\nS s;\n'
     'void modResetState() {\n  s.a = 0;\n  s.b = 0;\n}\n',
     {('src/mod/mod.cpp', 's.added'): 'scratch'}, []),
    ('a field left by a reset through a reference',
     STATE + 'S s;\nvoid modResetState() {\n  S& r = s;\n  r.a = 0;\n}\n', {},
     [r"the reset of 's' goes field by field and leaves out b \("]),
    ('a whole reset through a helper handed a pointer',
     STATE + 'S s;\nvoid restore(S* p) { *p = S{}; }\nvoid modResetState() { restore(&s); }\n', {},
     []),
    ('a whole reset that keeps a field it saved',
     STATE + 'S s;\nvoid modResetState() {\n  const int keep = s.a;\n  s = S{};\n  s.a = keep;\n}\n',
     {}, [r"src/mod/mod\.cpp:5: the reset of 's' puts it back whole but keeps a, and no reset"]),
    ('that field put back by another reset',
     STATE + 'S s;\nvoid modClearA() { s.a = 0; }\nvoid modResetState() {\n  const int keep = s.a;\n'
     '  s = S{};\n  s.a = keep;\n  modClearA();\n}\n', {}, []),
    ('a static inside a function',
     'int modResetState() { return 0; }\nint count() {\n  static int calls = 0;\n'
     '  static const int step = 1;\n  static constexpr int first = 0;\n  return calls += step;\n}\n',
     {}, [r"src/mod/mod\.cpp:3: static 'calls' of count\(\) outlives the run"]),
    ('that static kept with its reason',
     'int modResetState() { return 0; }\nint count() {\n  static int calls = 0;\n  return ++calls;\n}\n',
     {('src/mod/mod.cpp', 'count::calls'): 'a counter of the process'}, []),
    ('a static handed out by its function and put back through the call',
     STATE + 'S& held() {\n  static S kept;\n  return kept;\n}\nvoid modResetState() { held() = S{}; }\n',
     {}, []),
    ('a static inside a function that a reset calls',
     'int modClearCache() {\n  static int cleared = 0;\n  return ++cleared;\n}\n'
     'void modResetState() { modClearCache(); }\n',
     {}, [r"src/mod/mod\.cpp:2: static 'cleared' of modClearCache\(\) outlives the run"]),
    ('a static in an inline function of a header',
     {'src/mod/mod.h': 'inline int count() {\n  static int calls = 0;\n  return ++calls;\n}\n',
      'src/mod/mod.cpp': '#include "mod/mod.h"\nint modResetState() { return count(); }\n'},
     {}, [r"src/mod/mod\.h:2: static 'calls' of count\(\) outlives the run"]),
    ('that static kept with its reason',
     {'src/mod/mod.h': 'inline int count() {\n  static int calls = 0;\n  return ++calls;\n}\n',
      'src/mod/mod.cpp': 'int modResetState() { return 0; }\n'},
     {('src/mod/mod.h', 'count::calls'): 'a counter of the process'}, []),
    ('a static of a header handed out and put back by a source',
     {'src/mod/mod.h': STATE + 'inline S& held() {\n  static S kept;\n  return kept;\n}\n',
      'src/mod/mod.cpp': 'void modResetState() {\n  S& s = held();\n  s = S{};\n}\n'},
     {}, []),
    ('a variable of a header that no reset names',
     {'src/mod/mod.h': 'inline int hits = 0;\ninline constexpr int kLimit = 4;\n'
                       'int modSum(const double in[3], double out[3]);\n',
      'src/mod/mod.cpp': 'int modResetState() { return 0; }\n'},
     {}, [r"src/mod/mod\.h:1: module state 'hits' is reached by no reset"]),
    ('that variable put back by a reset in a source',
     {'src/mod/mod.h': 'inline int hits = 0;\n',
      'src/mod/mod.cpp': 'void modResetState() { hits = 0; }\n'},
     {}, []),
    ('a variable no reset names',
     STATE + 'S s;\nchar names[4][8] = {};\nvoid modResetState() { s = S{}; }\n', {},
     [r"src/mod/mod\.cpp:6: module state 'names' is reached by no reset"]),
    ('a row of the kept table that names nothing',
     STATE + 'S s;\nvoid modResetState() { s = S{}; }\n',
     {('src/mod/mod.cpp', 's.b'): 'stale', ('src/mod/gone.cpp', 'lost'): 'stale'},
     [r"src/mod/gone\.cpp: 'lost' is kept in KEPT but is no module state",
      r"src/mod/mod\.cpp: 's\.b' is kept in KEPT but is no module state"]),
]


class CheckResets(unittest.TestCase):
    def run_tree(self, source, kept):
        with tempfile.TemporaryDirectory() as root:
            tree = pathlib.Path(root)
            (tree / 'src/cycles').mkdir(parents=True)
            (tree / 'src/mod').mkdir()
            (tree / 'src/cycles/run_reset.cpp').write_text(RUN_RESET)
            files = source if isinstance(source, dict) else {'src/mod/mod.cpp': source}
            for rel, text in files.items():
                (tree / rel).write_text(text)
            saved = check.KEPT
            check.KEPT = kept
            try:
                faults, _ = check.findings(tree)
                argv = sys.argv
                sys.argv = ['check-resets.py', root]
                with contextlib.redirect_stderr(io.StringIO()), contextlib.redirect_stdout(io.StringIO()):
                    status = check.main()
                sys.argv = argv
            finally:
                check.KEPT = saved
        return faults, status

    def test_planted_cases(self):
        for what, source, kept, expected in CASES:
            with self.subTest(what):
                faults, status = self.run_tree(source, kept)
                self.assertEqual(len(faults), len(expected), '\n'.join(faults))
                for pattern, fault in zip(expected, sorted(faults)):
                    self.assertRegex(fault, pattern)
                self.assertEqual(status, 1 if expected else 0)


if __name__ == '__main__':
    unittest.main()
