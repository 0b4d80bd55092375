#!/usr/bin/env python3
"""The batch interpreter against cmd: each row is a batch text, the files
before, and the files (with their contents where a row names one) and the
output after, as Windows' cmd leaves them. Every row runs twice in scratch
folders that also hold decoy files (names with blanks, "$", quotes, "*", a
leading "-", a read-only file, a sub-folder): once through Wine's cmd.exe and
once through the program's own runner (merva_batch_demo: the interpreter of
cmd's language). Both must give the row's result. Where Wine's cmd is known to differ
from Windows', the row says so and holds what Wine does beside the Windows
result, which the interpreter must give.

  batch_differential.py BATCH_DEMO WINE_ROOT     (exit 0 when every row matches)
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

# A file is "name" (its text is its name), "name=text", "name!" (read-only)
# or "name/" (a folder). The decoys are in every scratch folder and must be
# there afterwards, unchanged, unless a row says otherwise.
DECOYS = ["de coy.dat", "$HOME.dat", "it's.dat", "st*r.dat", "-rf.dat", "ro.dat!", "dsub/", "dsub/in.dat"]

# name, batch lines, files before, files after (None: as before), output
# (None: not compared), and what Wine's cmd does where it differs from
# Windows: {"after": ..., "out": ..., "why": ...}.
ROWS = [
    ("ren never replaces an existing file",
     ["ren old.tmp keep.txt", "ren old.tmp ro.txt", "ren old.tmp new.txt"],
     ["old.tmp=old", "keep.txt=keep", "ro.txt!=ro"],
     ["new.txt=old", "keep.txt=keep", "ro.txt=ro"], None, None),
    ("ren takes a bare name only",
     ["ren old.tmp sub\\x.tmp", "ren old.tmp sub"],
     ["old.tmp", "sub/"],
     None, None, None),
    ("ren *.tmp *.bak",
     ["ren *.tmp *.bak"],
     ["a.tmp=a", "b.c.tmp=b", "x.txt"],
     ["a.bak=a", "b.c.bak=b", "x.txt"], None,
     {"after": ["a.bak=a", "b.bak=b", "x.txt"], "why": "Wine's ren cuts a name at its first dot, Windows' at its last"}),
    ("del of one file keeps the others",
     ["del a.tmp"],
     ["a.tmp", "b.tmp"],
     ["b.tmp"], "", None),
    ("del with a wildcard deletes only what matches",
     ["del *.tmp"],
     ["a.tmp", "b.tmp", "c.txt", "d.tmp.txt"],
     ["c.txt", "d.tmp.txt"], "", None),
    ("del *.* asks, and no keeps everything",
     ["del *.* < no.txt > nul"],
     ["no.txt=n\r\n", "a.txt"],
     None, None, None),
    ("del of a folder asks, and yes deletes its files only",
     ["del sub < yes.txt > nul"],
     ["yes.txt=y\r\n", "sub/a.txt", "sub/b", "sub/deep/c.txt"],
     ["yes.txt=y\r\n", "sub/", "sub/deep/", "sub/deep/c.txt"], None, None),
    ("del /q of a folder's files does not ask",
     ["del /q sub\\*.*"],
     ["sub/a.txt", "sub/b"],
     ["sub/"], "", None),
    ("del keeps a read-only file; /f deletes it",
     ["del ro.txt 2>nul", "del /f ro2.txt"],
     ["ro.txt!", "ro2.txt!"],
     ["ro.txt"], None, None),
    ("del a;b.txt parts at ; and ,",
     ["del a;b.txt,c"],
     ["a", "b.txt", "c", "a;b.txt"],
     ["a;b.txt"], None, None),
    ("del of a name that is not there",
     ["del nothing.txt 2>nul", "echo after"],
     [],
     None, "after\r\n", None),
    ("copy replaces a file in a batch file",
     ["copy a.txt b.txt > nul"],
     ["a.txt=new", "b.txt=old"],
     ["a.txt=new", "b.txt=new"], "", None),
    ("copy never writes a read-only target",
     ["copy a.txt ro.txt > nul 2>nul"],
     ["a.txt=new", "ro.txt!=old"],
     ["a.txt=new", "ro.txt=old"], None,
     {"after": ["a.txt=new", "ro.txt=new"], "why": "Wine's copy overwrites a read-only target"}),
    ("copy into a folder",
     ["copy *.txt sub > nul"],
     ["a.txt=a", "b.txt=b", "sub/"],
     ["a.txt=a", "b.txt=b", "sub/", "sub/a.txt=a", "sub/b.txt=b"], "", None),
    ("move into a folder and onto a file",
     ["move a.txt sub > nul", "move b.txt c.txt > nul"],
     ["a.txt=a", "b.txt=b", "c.txt=c", "sub/"],
     ["sub/", "sub/a.txt=a", "c.txt=b"], "", None),
    ("move keeps a read-only target",
     ["move a.txt ro.txt > nul 2>nul"],
     ["a.txt=a", "ro.txt!=ro"],
     ["a.txt=a", "ro.txt=ro"], None,
     {"after": ["ro.txt=a"], "why": "Wine's move replaces a read-only target"}),
    ("md and rd",
     ["md one\\two", "md keep", "rd keep", "rd full 2>nul", "rd /s /q tree"],
     ["full/f", "tree/deep/f", "tree/g"],
     ["full/", "full/f", "one/", "one/two/"], None, None),
    ("type prints a file",
     ["type a.txt"],
     ["a.txt=line one\r\nline two\r\n"],
     None, "line one\r\nline two\r\n", None),
    ("dir /b lists names",
     ["dir /b sub"],
     ["sub/b.txt", "sub/a.txt", "sub/inner/"],
     None, "a.txt\r\nb.txt\r\ninner\r\n", None),
    ("planted files never stand in for cmd's commands",
     ["type a.txt", "dir /b sub", "rd sub2", "move a.txt sub > nul", "if exist sub\\a.txt echo moved"],
     ["a.txt=text\r\n", "sub/b", "sub2/", "type.bat=echo PLANT> planted", "dir.bat=echo PLANT> planted",
      "rd.bat=echo PLANT> planted", "move.bat=echo PLANT> planted", "if.bat=echo PLANT> planted"],
     ["sub/", "sub/a.txt=text\r\n", "sub/b", "type.bat=echo PLANT> planted", "dir.bat=echo PLANT> planted",
      "rd.bat=echo PLANT> planted", "move.bat=echo PLANT> planted", "if.bat=echo PLANT> planted"],
     "text\r\nb\r\nmoved\r\n", None),
    ("a program that is not there is 9009",
     ["nosuchprog 2>nul", "if errorlevel 9009 if not errorlevel 9010 echo 9009"],
     [],
     None, "9009\r\n", None),
    ("if errorlevel chains see the last code set",
     ["nosuchprog 2>nul", "if errorlevel 100000 goto big", "if errorlevel 1 goto one", "echo zero", "goto :eof",
      ":big", "echo big", "goto :eof", ":one", "echo one", "if errorlevel 1 echo e1", "if not errorlevel 1 echo ne1"],
     [],
     None, "one\r\ne1\r\n", None),
    ("text is never code",
     ["echo $(touch PWNED) `touch PWNED` $HOME 'x' ;", "set X=$(touch PWNED)", "echo [%X%]",
      "if \"%X%\"==\"$(touch PWNED)\" echo same"],
     [],
     None, "$(touch PWNED) `touch PWNED` $HOME 'x' ;\r\n[$(touch PWNED)]\r\nsame\r\n", None),
    ("names with blanks, quotes and a leading -",
     ["del \"a b.tmp\"", "del -x.tmp", "copy \"it's.txt\" \"new one.txt\" > nul"],
     ["a b.tmp", "-x.tmp", "it's.txt=q"],
     ["it's.txt=q", "new one.txt=q"], "", None),
    ("goto forwards and back, labels without regard to case",
     ["goto Second", "echo skipped", ":first", "echo first", "goto :eof", ":SECOND", "echo second", "goto FIRST"],
     [],
     None, "second\r\nfirst\r\n", None),
    ("call of a batch file with arguments",
     ["call b.bat one two", "echo back"],
     ["b.bat=@echo off\r\necho [%1] [%2] [%3]\r\n"],
     None, "[one] [two] []\r\nback\r\n",
     None),
    ("call passes %~1 and %*",
     ["call b.bat \"one two\" three", "call c.bat x y", "echo back"],
     ["b.bat=@echo off\r\necho [%~1] [%~2]\r\n", "c.bat=@echo off\r\necho [%*]\r\ncall d.bat %*\r\n",
      "d.bat=@echo off\r\necho [%2]\r\n"],
     None, "[one two] [three]\r\n[x y]\r\n[y]\r\nback\r\n", None),
    ("a % that starts no variable",
     ["set X=abc", "echo [100%] [a%b c] [%X%] [%a b%] [%X%%] [50%]", "copy a.txt 100%.txt > nul"],
     ["a.txt=a"],
     ["a.txt=a", "100.txt=a"], "[100b c] [abc] [] [abc]\r\n", None),
    ("&& and || follow the command's result",
     ["nosuchprog 2>nul && echo ran || echo failed", "echo x> a.txt && echo wrote"],
     [],
     ["a.txt=x \r\n"], "failed\r\nwrote\r\n",
     {"out": "ran \r\nfailed\r\nwrote\r\n", "why": "Wine's && runs its command after one that was not found"}),
]

RESULT_SKIP = {"$cmd.bat", "trace.log", "wine-out.txt"}


def make(root, files):
    for f in files:
        name, _, text = f.partition("=")
        if not _:
            text = None
        read_only = name.endswith("!")
        name = name.rstrip("!")
        path = os.path.join(root, name)
        if name.endswith("/"):
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as h:
            h.write((name if text is None else text).encode("cp866"))
        if read_only:
            os.chmod(path, stat.S_IRUSR | stat.S_IRGRP)


def listing(root, want_text):
    """Every entry under root: "dir/" for a folder, "name=text" for a file
    whose text the expected result names, else "name"."""
    out = []
    for base, dirs, files in os.walk(root):
        for d in dirs:
            out.append(os.path.relpath(os.path.join(base, d), root) + "/")
        for f in files:
            rel = os.path.relpath(os.path.join(base, f), root)
            if rel in RESULT_SKIP:
                continue
            if rel in want_text:
                with open(os.path.join(base, f), "rb") as h:
                    out.append(rel + "=" + h.read().decode("cp866").replace("\r\n", "\n"))
            else:
                out.append(rel)
    return sorted(out)


def expected(files):
    """The listing a list of files gives: folders above files too. Texts
    are compared with their line ends as LF, whichever a side writes."""
    out = set()
    for f in files:
        name, eq, text = f.partition("=")
        name = name.rstrip("!")
        parts = name.rstrip("/").split("/")
        for i in range(1, len(parts)):
            out.add("/".join(parts[:i]) + "/")
        out.add(name + ("=" + text.replace("\r\n", "\n") if eq else ""))
    return sorted(out)


def texts_named(files):
    return {f.partition("=")[0].rstrip("!") for f in files if "=" in f}


def batch_text(lines):
    return ("@echo off\r\n" + "".join(l + "\r\n" for l in lines)).encode("cp866")


def run_posix(demo, root):
    p = subprocess.run([demo, os.path.join(root, "$cmd.bat")], cwd=root, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60)
    return p.stdout.decode("cp866", "replace").replace("\n", "\r\n").replace("\r\r\n", "\r\n")


# What Wine's loader prints when it could not start cmd.exe at all (seen once
# on a loaded machine): cmd did not run, the folder is as it was, and the
# row's Wine side is run again.
WINE_NOT_STARTED = "ShellExecuteEx failed"


def run_wine(env, root):
    for attempt in range(3):
        p = subprocess.run(["wine", "cmd.exe", "/c", "$cmd.bat"], cwd=root, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=120)
        out = p.stdout.decode("cp866", "replace")
        if WINE_NOT_STARTED not in out:
            break
        print(f"wine did not start cmd.exe in {os.path.basename(root)} (attempt {attempt + 1}): {out.strip()!r}")
        time.sleep(1)
    return out


def main():
    demo, wine_root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    here = os.path.dirname(os.path.abspath(__file__))
    prefix = subprocess.run([os.path.join(here, "..", "..", "cmake", "wine-run.sh"), "--prefix", wine_root],
                            capture_output=True, text=True, check=True).stdout.splitlines()[0]
    env = dict(os.environ, HOME=os.path.join(wine_root, "home"), WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run(["wineserver", "-p10"], env=env)
    matched, failures, notes = 0, [], []
    scratch = tempfile.mkdtemp(prefix="merva-diff-")
    try:
        for i, (name, lines, before, after, out, wine) in enumerate(ROWS):
            want = expected(DECOYS + (after if after is not None else before))
            named = texts_named((after if after is not None else before) + (wine or {}).get("after", []))
            results = {}
            for side in ("wine", "posix"):
                root = os.path.join(scratch, f"{i:02d}-{side}")
                os.makedirs(root)
                make(root, DECOYS + before)
                with open(os.path.join(root, "$cmd.bat"), "wb") as h:
                    h.write(batch_text(lines))
                text = run_wine(env, root) if side == "wine" else run_posix(demo, root)
                results[side] = (listing(root, named), text)
            wine_want, wine_out = want, out
            if wine:
                notes.append(f"{name}: {wine['why']}")
                if "after" in wine:
                    wine_want = expected(DECOYS + wine["after"])
                wine_out = wine.get("out", out)
            ok = True
            for side, w_files, w_out in (("wine", wine_want, wine_out), ("posix", want, out)):
                files, text = results[side]
                if files != w_files:
                    ok = False
                    failures.append(f"{name} [{side}]: files {files}, want {w_files}")
                if w_out is not None and text != w_out:
                    ok = False
                    failures.append(f"{name} [{side}]: output {text!r}, want {w_out!r}")
            matched += ok
    finally:
        subprocess.run(["wineserver", "-k"], env=env)
        shutil.rmtree(scratch, ignore_errors=True)
    for n in notes:
        print("wine differs from Windows:", n)
    for f in failures:
        print("MISMATCH", f)
    print(f"{matched} of {len(ROWS)} rows match through Wine's cmd and through the interpreter")
    return 0 if matched == len(ROWS) else 1


if __name__ == "__main__":
    sys.exit(main())
