#!/usr/bin/env python3
"""tools/layers on copies of the tree with one fault planted in each: the
check must fail and name the fault; on the tree as it is it must pass.

    layers_test.py [BUILD]     with a native build folder, the symbols too
"""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None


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
    ("an include in angle brackets that points up", lambda rt: append(rt / "text/text.cpp", "#include <rt/screens.h>\n"),
     "text includes rt/screens.h of screens, which sits above it"),
    ("the runtime including the library", lambda rt: append(rt / "text/text.cpp", '#include "service.h"\n'),
     "text includes service.h of common, which sits above it"),
    ("the library including the menu", lambda rt: append(rt.parent / "common/service.cpp", '#include "menu_main.h"\n'),
     "common includes menu_main.h of menu, which sits above it"),
    ("a name that is no header of the tree", lambda rt: append(rt / "text/text.cpp", '#include "nowhere.h"\n'),
     'includes "nowhere.h", which is no header of its folder or of a layer'),
]

# A function of a higher folder declared by hand and called: no include shows
# it, the object file's undefined symbol does.
FORWARD_CALL = """
namespace rt::screens { void getlist_init(); }
void planted_call() { rt::screens::getlist_init(); }
"""


def run(root, *more):
    return subprocess.run([sys.executable, str(ROOT / "tools/layers"), "--root", str(root), *more],
                          capture_output=True, text=True)


def copy_tree(tmp):
    for part in ("runtime", "common", "menu"):
        shutil.copytree(ROOT / part, Path(tmp) / part)


class Layers(unittest.TestCase):
    def test_the_tree_keeps_the_order(self):
        r = run(ROOT)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("include each other", r.stdout)

    def test_each_planted_fault_fails_the_check(self):
        for what, plant, said in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                copy_tree(tmp)
                plant(Path(tmp) / "runtime")
                r = run(tmp)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(said, r.stderr)

    def test_an_upward_include_shows_as_a_pair_in_the_graph(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy_tree(tmp)
            append(Path(tmp) / "runtime/text/text.cpp", '#include "rt/screens.h"\n')
            r = run(tmp)
            self.assertIn("text      -> screens", r.stdout)
            self.assertIn("layers that depend on each other: text<->screens", r.stdout)

    @unittest.skipIf(BUILD is None, "no build folder given")
    def test_the_build_keeps_the_order_in_its_symbols(self):
        r = run(ROOT, "--objects", str(BUILD))
        self.assertEqual(r.returncode, 0, r.stderr)

    @unittest.skipIf(BUILD is None, "no build folder given")
    def test_a_call_by_a_forward_declaration_fails_the_check(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy_tree(tmp)
            source = Path(tmp) / "runtime/text/text.cpp"
            append(source, FORWARD_CALL)
            build = Path(tmp) / "build"
            # The build's objects by a second name; the planted one is compiled
            # into a file of its own in place of its name.
            for target in ("merva_rt", "merva_common", "merva_menu"):
                shutil.copytree(BUILD / "CMakeFiles" / f"{target}.dir", build / "CMakeFiles" / f"{target}.dir",
                                copy_function=os.link, ignore=shutil.ignore_patterns("*.d"))
            entry = next(e for e in json.loads((BUILD / "compile_commands.json").read_text())
                         if Path(e["file"]).resolve() == ROOT / "runtime/text/text.cpp")
            args = shlex.split(entry["command"])
            out = args.index("-o")
            obj = build / Path(args[out + 1]).relative_to(Path(entry["directory"])) \
                if os.path.isabs(args[out + 1]) else build / args[out + 1]
            obj.unlink()
            args[out + 1] = str(obj)
            args[args.index("-c") + 1] = str(source)
            subprocess.run(args, cwd=entry["directory"], check=True)
            self.assertEqual(run(tmp).returncode, 0, "the includes alone show nothing")
            r = run(tmp, "--objects", str(build))
            self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
            self.assertIn("runtime/text/text.cpp: text uses rt::screens::getlist_init(), defined in "
                          "runtime/screens/get_funcs.cpp of screens, which sits above it", r.stderr)


if __name__ == "__main__":
    unittest.main()
