#!/usr/bin/env python3
"""tools/layers on copies of runtime/ with one fault planted in each: the
check must fail and name the fault; on the tree as it is it must pass."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def append(path, text):
    with open(path, "a", encoding="utf-8") as f:
        f.write(text)


# (what is planted, how, what the check must say)
CASES = [
    ("an include that points up", lambda rt: append(rt / "text/text.cpp", '#include "rt/screens.h"\n'),
     "text includes rt/screens.h of screens, which sits above it"),
    ("a public header that points up", lambda rt: append(rt / "include/rt/value.h", '#include "rt/fs.h"\n'),
     "value includes rt/fs.h of fs, which sits above it"),
    ("a header of no folder", lambda rt: (rt / "include/rt/stray.h").write_text("#pragma once\n"),
     "runtime/include/rt/stray.h: belongs to no folder"),
    ("a folder outside the order", lambda rt: (rt / "extra").mkdir() or (rt / "extra/x.cpp").write_text("\n"),
     "runtime/extra: a folder not in ORDER"),
    ("a base header that includes", lambda rt: append(rt / "include/rt/reset.h", '#include "rt/value.h"\n'),
     "in a base header"),
    ("another folder's own header", lambda rt: append(rt / "sets/sets.cpp", '#include "../fs/fs_internal.h"\n'),
     "by a path"),
]


def run(root):
    return subprocess.run([sys.executable, str(ROOT / "tools/layers"), "--root", str(root)],
                          capture_output=True, text=True)


class Layers(unittest.TestCase):
    def test_the_tree_keeps_the_order(self):
        r = run(ROOT)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("include each other", r.stdout)

    def test_each_planted_fault_fails_the_check(self):
        for what, plant, said in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                shutil.copytree(ROOT / "runtime", Path(tmp) / "runtime")
                plant(Path(tmp) / "runtime")
                r = run(tmp)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(said, r.stderr)

    def test_an_upward_include_shows_as_a_pair_in_the_graph(self):
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copytree(ROOT / "runtime", Path(tmp) / "runtime")
            append(Path(tmp) / "runtime/text/text.cpp", '#include "rt/screens.h"\n')
            r = run(tmp)
            self.assertIn("text      -> screens", r.stdout)
            self.assertIn("folders that include each other: text<->screens", r.stdout)


if __name__ == "__main__":
    unittest.main()
