#!/usr/bin/env python3
"""scripts/doc-names.py on a small tree: a page that gives each kind of name whole passes, and a
page that gives the first letters of each (a path, a function, a constant, a key, a parameter, a
member, a test, a build variable, a message number) has each reported: a prefix of a real name
names nothing. The names are the project's own, and their prefixes are cut when the test runs:
this file, which the project's own check reads with the sources, adds no name to them.

Usage: test_doc_names.py   (finds the script beside the project's tests)
"""
import contextlib
import importlib.util
import io
import pathlib
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / 'scripts' / 'doc-names.py'
spec = importlib.util.spec_from_file_location('doc_names', SCRIPT)
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

SOURCE = ('// mod.cpp\nconstexpr int kKontChainBroken = -42;\nvoid cyc3dResetAtLoad();\n'
          'const char* kKeys[] = {"*STEP_MODE", "lengthOfUnit"};\n'
          'struct WalkParams { double radiusGrowth; };\n')
CMAKE = ('option(QDMILL_TEST_HEAVY_ORACLES "" OFF)\n'
         'add_test(NAME Resets.PlantedStateIsReported COMMAND true)\n')
TABLE = '{1108, QDMILL_MSG_ERROR, "%s: File too large"},\n'

# (how the page gives the name, the name, how many of its last characters the prefix leaves out)
NAMES = [
    ('`{}`', 'src/mod/mod.cpp', 4),
    ('`{}`', 'cyc3dResetAtLoad', 6),
    ('`{}()`', 'cyc3dResetAtLoad', 6),
    ('`{}`', 'kKontChainBroken', 6),
    ('`{} 3`', '*STEP_MODE', 2),
    ('`{}`', '*STEP_MODE', 5),
    ('`{} := inch`', 'lengthOfUnit', 4),
    ('`WalkParams::{}`', 'radiusGrowth', 6),
    ('`Resets.{}`', 'PlantedStateIsReported', 8),
    ('`{}=ON`', 'QDMILL_TEST_HEAVY_ORACLES', 8),
    ('error {}', '1108', 1),
]


class DocNames(unittest.TestCase):
    def run_page(self, page):
        with tempfile.TemporaryDirectory() as root:
            tree = pathlib.Path(root)
            (tree / 'src/mod').mkdir(parents=True)
            (tree / 'include/qdmill').mkdir(parents=True)
            (tree / 'docs').mkdir()
            (tree / 'src/mod/mod.cpp').write_text(SOURCE)
            (tree / 'CMakeLists.txt').write_text(CMAKE)
            (tree / 'include/qdmill/qdmill_messages.h').write_text(TABLE)
            (tree / 'README.md').write_text('# A project\n')
            (tree / 'docs/page.md').write_text(page)
            reported = [name for _, name, _ in check.missing_names(tree)]
            argv = sys.argv
            sys.argv = ['doc-names.py', root]
            try:
                with contextlib.redirect_stdout(io.StringIO()):
                    status = check.main()
            finally:
                sys.argv = argv
        return reported, status

    def test_whole_names_pass(self):
        page = ', '.join(shown.format(name) for shown, name, _ in NAMES) + ', `a part.stl`\n'
        self.assertEqual(self.run_page(page), ([], 0))

    def test_each_prefix_is_reported(self):
        shown = [form.format(name[:-cut]) for form, name, cut in NAMES]
        reported, status = self.run_page(', '.join(shown) + '\n')
        self.assertEqual(sorted(reported), sorted(s.strip('`') for s in shown))
        self.assertEqual(status, 1)


if __name__ == '__main__':
    unittest.main()
