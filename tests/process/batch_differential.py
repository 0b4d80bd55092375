#!/usr/bin/env python3
"""The batch runner against cmd: each row is a batch text, the files before,
and the files and the output after, as Windows' cmd leaves them. Every row
runs in a scratch folder that is the root of drive M: and also holds decoys
(names with blanks, "$", quotes, "*", a leading "-", a read-only file, a
folder, and symbolic links to a file and a folder outside the scratch
folder): once through Wine's cmd.exe and once through the program's own
runner (merva_batch_demo). Afterwards every file is compared, its name, its
bytes and whether it is read-only, the files outside that the links lead to
must be as they were, and the output must be the row's. Where Wine's cmd is
known to differ from Windows', the row says why and holds what Wine does
beside the Windows result, which the program's runner must give.

  batch_differential.py [--rows TEXT] BATCH_DEMO WINE_ROOT
      both sides; exit 0 when every row matches on both
  batch_differential.py --wine-only [--rows TEXT] WINE_ROOT
      Wine's cmd only, against each row's result for Wine: proves the table
  --rows TEXT runs only the rows whose name holds TEXT (any case).
"""
import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

# A file is "name" (its bytes are its name), "name=text", "name!" or
# "name!=text" (read-only), "name/" (a folder), "name~" (a file, any bytes)
# or "name@target" (a symbolic link to target in the folder outside); in a
# row's files after, "^name" says that a decoy is gone. The
# decoys are in every scratch folder and must be there afterwards,
# unchanged, unless a row says otherwise; OUTSIDE is what the links lead to.
DECOYS = ["de coy.dat", "$HOME.dat", "it's.dat", "st*r.dat", "-rf.dat", "ro.dat!", "dsub/", "dsub/in.dat",
          "lnk.dat@secret.txt", "lnkdir@odir"]
OUTSIDE = ["secret.txt=secret", "odir/", "odir/keep.txt=keep"]

# A row's "wine" may also hold "outside": the files outside as Wine leaves
# them. An output is a text (all of it, line ends as cmd writes them), a pattern
# (re.compile: all of it must match) or None (not compared).

CODE_PAGE_WHY = ("Wine's cmd writes a redirection in the ANSI code page, not in the one it read the batch in; "
                 "Windows' writes the batch's bytes back as they were")

ROWS = [
    ("ren never replaces an existing file",
     ["ren old.tmp keep.txt", "ren old.tmp ro.txt", "ren old.tmp new.txt"],
     ["old.tmp=old", "keep.txt=keep", "ro.txt!=ro"],
     ["new.txt=old", "keep.txt=keep", "ro.txt!=ro"], None, None),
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
     ["ro.txt!"], None, None),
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
     ["a.txt=new", "ro.txt!=old"], None,
     {"after": ["a.txt=new", "ro.txt!=new"], "why": "Wine's copy overwrites a read-only target"}),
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
     ["a.txt=a", "ro.txt!=ro"], None,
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
    # ---- expansion ----------------------------------------------------------
    ("%1 keeps its quotes and %~1 drops them",
     ["call :s \"a b\" c \"\"", "goto :eof", ":s", "echo [%1] [%~1] [%2] [%~2] [%3] [%~3] [%4]"],
     [],
     None, "[\"a b\"] [a b] [c] [c] [\"\"] [] []\r\n", None),
    ("%* holds the arguments as they were given",
     ["call :s a \"b c\" d", "goto :eof", ":s", "echo [%*]", "shift", "echo [%*] [%1]"],
     [],
     None, "[a \"b c\" d]\r\n[a \"b c\" d] [\"b c\"]\r\n", None),
    ("%~dp0 %~nx0 %~n0 %~x0 name the batch file at the drive's root",
     ["echo [%~dp0] [%~nx0] [%~n0] [%~x0] [%~d0] [%~p0]"],
     [],
     None, "[M:\\] [$cmd.bat] [$cmd] [.bat] [M:] [\\]\r\n", None),
    ("%~n1 %~x1 %~f1 %~d1 %~p1 %~nx1 split a path",
     ["call :s sub\\file.name.txt", "cd sub", "call :s x.txt", "goto :eof", ":s",
      "echo [%~n1] [%~x1] [%~f1] [%~d1] [%~p1] [%~nx1] [%~dp1]"],
     ["sub/"],
     None, "[file.name] [.txt] [M:\\sub\\file.name.txt] [M:] [\\sub\\] [file.name.txt] [M:\\sub\\]\r\n"
           "[x] [.txt] [M:\\sub\\x.txt] [M:] [\\sub\\] [x.txt] [M:\\sub\\]\r\n", None),
    ("%~z1 is a file's size, empty for no file",
     ["call :s a.txt", "call :s empty.txt", "call :s none.txt", "goto :eof", ":s", "echo [%~z1]"],
     ["a.txt=hello", "empty.txt="],
     None, "[5]\r\n[0]\r\n[]\r\n", None),
    ("%~$PATH:1 finds a file along PATH",
     ["set PATH=M:\\one;M:\\two", "call :s tool.txt", "call :s only.txt", "call :s none.txt", "goto :eof", ":s",
      "echo [%~$PATH:1]"],
     ["one/tool.txt", "two/tool.txt", "two/only.txt"],
     None, "[M:\\one\\tool.txt]\r\n[M:\\two\\only.txt]\r\n[]\r\n", None),
    ("%~f1 of .. at the root stays at the root",
     ["call :s ..\\..\\x.txt", "call :s \\sub\\..\\y.txt", "goto :eof", ":s", "echo [%~f1]"],
     [],
     None, "[M:\\x.txt]\r\n[M:\\y.txt]\r\n", None),
    ("%VAR:~a,b% takes a part of a value",
     ["set X=abcdef", "echo [%X:~2%] [%X:~1,3%] [%X:~-2%] [%X:~0,-2%] [%X:~-3,2%] [%X:~10%] [%X:~0,0%]"],
     [],
     None, "[cdef] [bcd] [ef] [abcd] [de] [] []\r\n", None),
    ("%VAR:a=b% replaces without regard to case, *a= cuts the start",
     ["set X=a-b-A", "echo [%X:a=zz%] [%X:-=%] [%X:*-=%] [%X:B=%] [%NONE:a=b%]"],
     [],
     None, "[zz-b-zz] [abA] [b-A] [a--A] [a=b]\r\n", None),
    ("names of variables ignore case",
     ["set MyVar=one", "echo [%MYVAR%] [%myvar%]", "set MYVAR=two", "echo [%MyVar%]", "if defined myVAR echo defined"],
     [],
     None, "[one] [one]\r\n[two]\r\ndefined\r\n", None),
    ("%CD% is the current folder",
     ["echo [%CD%]", "cd sub", "echo [%CD%]", "cd deep", "echo [%cd%]"],
     ["sub/deep/"],
     None, "[M:\\]\r\n[M:\\sub]\r\n[M:\\sub\\deep]\r\n", None),
    ("%ERRORLEVEL% is the last code",
     ["echo [%ERRORLEVEL%]", "nosuchprog 2>nul", "echo [%ERRORLEVEL%]", "call :e 3", "echo [%errorlevel%]", "goto :eof",
      ":e", "exit /b %1"],
     [],
     None, "[0]\r\n[9009]\r\n[3]\r\n", None),
    ("%RANDOM% is a number below 32768",
     ["echo %RANDOM%", "echo %random%"],
     [],
     None, re.compile(r"(?:(?:[0-9]|[1-9][0-9]{1,3}|[12][0-9]{4}|3[01][0-9]{3}|32[0-7][0-9]{2})\r\n){2}"), None),
    ("%TIME% is hours to hundredths and %DATE% is set",
     ["echo [%TIME%]", "if not \"%DATE%\"==\"\" echo date"],
     [],
     None, re.compile(r"\[[ 1-2]?[0-9]:[0-5][0-9]:[0-5][0-9][.,][0-9][0-9]\]\r\ndate\r\n"),
     {"out": re.compile(r"\[[0-9]{1,2}:[0-5][0-9] [AP]M\]\r\ndate\r\n"),
      "why": "Wine's %TIME% is the locale's short time, without seconds; Windows' always has them and hundredths"}),
    ("%% is one % in a batch file",
     ["echo 100%% [%%X%%]", "set X=5", "echo %%X%%=%X%"],
     [],
     None, "100% [%X%]\r\n%X%=5\r\n", None),
    ("a variable that is not set expands to nothing, its :~ part stays",
     ["echo [%NOT_SET_HERE%] [%NOT_SET_HERE:~1%]", "set E=", "echo [%E%]"],
     [],
     None, "[] [~1]\r\n[]\r\n", None),
    ("an expanded value is split into words again",
     ["set A=a.txt b.txt", "del %A%", "set C=echo split", "%C%"],
     ["a.txt", "b.txt", "c.txt"],
     ["c.txt"], "split\r\n", None),
    ("the whole block is expanded before it runs",
     ["set X=1", "(", "set X=2", "echo [%X%]", ")", "echo [%X%]"],
     [],
     None, "[1]\r\n[2]\r\n", None),
    # ---- blocks and if ------------------------------------------------------
    ("if with else on one line",
     ["if exist a.txt (echo yes) else (echo no)", "if exist b.txt (echo yes) else (echo no)",
      "if exist b.txt (echo yes) else echo no more"],
     ["a.txt"],
     None, "yes\r\nno\r\nno more\r\n", None),
    ("blocks over several lines with else",
     ["if exist a.txt (", "  echo one", "  echo two", ") else (", "  echo three", ")",
      "if not exist a.txt (", "  echo four", ") else (", "  echo five", "  if exist sub\\nul (", "    echo six", "  )", ")"],
     ["a.txt", "sub/"],
     None, "one\r\ntwo\r\nfive\r\nsix\r\n", None),
    ("the rest of an if line belongs to the if",
     ["if 1==1 echo a & echo b", "if 1==2 echo c & echo d", "echo e"],
     [],
     None, "a \r\nb\r\ne\r\n", None),
    ("if == compares text, /i without regard to case",
     ["set X=a b", "if \"%X%\"==\"a b\" echo eq", "if abc==ABC echo wrong", "if /i abc==ABC echo ieq",
      "if not abc==abd echo ne", "if \"\"==\"\" echo empty"],
     [],
     None, "eq\r\nieq\r\nne\r\nempty\r\n", None),
    ("if defined and not defined",
     ["set HAS=1", "set NOT_THIS=", "if defined HAS echo has", "if defined NOT_THIS echo wrong",
      "if not defined NOT_THIS echo not", "if defined PATH echo path"],
     [],
     None, "has\r\nnot\r\npath\r\n", None),
    ("if EQU NEQ LSS LEQ GTR GEQ compare numbers as numbers",
     ["if 10 GTR 9 echo gtr", "if 5 LSS 10 echo lss", "if 10 LEQ 10 echo leq", "if 3 GEQ 4 (echo wrong) else echo ngeq",
      "if 7 EQU 7 echo equ", "if 7 NEQ 8 echo neq", "if -1 lss 0 echo neg", "if 0x10 equ 16 echo hex"],
     [],
     None, "gtr\r\nlss\r\nleq\r\nngeq\r\nequ\r\nneq\r\nneg\r\nhex\r\n", None),
    ("if EQU and GTR compare other words as text",
     ["if \"10\" GTR \"9\" (echo wrong) else echo text", "if abc LSS abd echo lss", "if /i ABC equ abc echo iequ",
      "if abc equ ABC (echo wrong) else echo case"],
     [],
     None, "text\r\nlss\r\niequ\r\ncase\r\n", None),
    ("if exist with a folder's \\nul, a wildcard and a quoted name",
     ["if exist sub\\nul echo dir", "if exist none\\nul echo wrong", "if exist sub\\ echo slash",
      "if exist *.txt echo wild", "if exist \"a b.txt\" echo quoted", "if exist none.txt (echo wrong) else echo none"],
     ["sub/", "a b.txt"],
     None, "dir\r\nslash\r\nwild\r\nquoted\r\nnone\r\n", None),
    ("if errorlevel is N or more",
     ["call :e 4", "if errorlevel 5 echo wrong", "if errorlevel 4 echo four", "if errorlevel 0 echo zero",
      "if not errorlevel 4 echo wrong", "if not errorlevel 5 echo below", "goto :eof", ":e", "exit /b %1"],
     [],
     None, "four\r\nzero\r\nbelow\r\n", None),
    ("nested if with else",
     ["if 1==1 (if 2==3 (echo a) else (echo b)) else (echo c)", "if 1==2 (echo d) else if 2==2 (echo e) else echo f"],
     [],
     None, "b\r\ne\r\n", None),
    # ---- for ----------------------------------------------------------------
    ("for over a set of words, quoted words and a wildcard",
     ["for %%a in (one \"two three\" x*.txt) do echo [%%a]"],
     ["xa.txt", "y.txt"],
     None, "[one]\r\n[\"two three\"]\r\n[xa.txt]\r\n", None),
    ("for over a wildcard gives every match, and none for no match",
     ["for %%f in (*.txt sub\\*.log none*.zip) do echo %%f> %%~nf.seen"],
     ["b.txt", "a.txt", "sub/c.log", "sub/d.txt"],
     ["b.txt", "a.txt", "sub/c.log", "sub/d.txt", "a.seen=a.txt\r\n", "b.seen=b.txt\r\n", "c.seen=sub\\c.log\r\n"],
     "", None),
    ("for modifiers of a for variable",
     ["for %%f in (sub\\a.txt) do echo [%%~nf] [%%~xf] [%%~nxf] [%%~zf] [%%~ff] [%%~dpf]"],
     ["sub/a.txt=abc"],
     None, "[a] [.txt] [a.txt] [3] [M:\\sub\\a.txt] [M:\\sub\\]\r\n", None),
    ("for /d gives the folders",
     ["for /d %%d in (sub\\*) do echo %%d > sub\\%%~nxd.seen"],
     ["sub/one/", "sub/two/", "sub/file.txt"],
     ["sub/one/", "sub/two/", "sub/file.txt", "sub/one.seen=sub\\one \r\n", "sub/two.seen=sub\\two \r\n"], "", None),
    ("for /r walks a tree",
     ["for /r sub %%f in (*.txt) do echo %%~ff>> \"%%~dpf\\found.lst\""],
     ["sub/a.txt", "sub/deep/b.txt", "sub/deep/c.log"],
     ["sub/a.txt", "sub/deep/b.txt", "sub/deep/c.log", "sub/found.lst=M:\\sub\\a.txt\r\n",
      "sub/deep/found.lst=M:\\sub\\deep\\b.txt\r\n"], "", None),
    ("for /r with . gives each folder",
     ["for /r sub %%d in (.) do echo %%~fd>> dirs.lst"],
     ["sub/deep/"],
     ["sub/deep/", "dirs.lst=M:\\sub\r\nM:\\sub\\deep\r\n"], "", None),
    ("for /l counts up, down and not at all",
     ["for /l %%i in (1,2,7) do echo %%i", "for /l %%i in (5,-2,1) do echo -%%i", "for /l %%i in (1,1,0) do echo no"],
     [],
     None, "1\r\n3\r\n5\r\n7\r\n-5\r\n-3\r\n-1\r\n", None),
    ("for /f over a file with tokens and delims",
     ["for /f \"tokens=1,3 delims=,\" %%a in (data.csv) do echo [%%a] [%%b]"],
     ["data.csv=a,b,c\r\nd,,e,f\r\n\r\ng\r\n"],
     None, "[a] [c]\r\n[d] [f]\r\n[g] []\r\n", None),
    ("for /f skips, and eol drops comment lines",
     ["for /f \"skip=1 eol=#\" %%a in (d.txt) do echo [%%a]", "for /f %%a in (d.txt) do echo (%%a)"],
     ["d.txt=head er\r\n#no\r\nx y\r\n;semi\r\n  lead\r\n"],
     None, "[x]\r\n[;semi]\r\n[lead]\r\n(head)\r\n(#no)\r\n(x)\r\n(lead)\r\n",
     {"out": "[x]\r\n[;semi]\r\n[lead]\r\n(head)\r\n(#no)\r\n(x)\r\n(;semi)\r\n(lead)\r\n",
      "why": "Wine's for /f has no default eol; Windows' drops the lines that start with ;"}),
    ("for /f tokens=1* and tokens=*",
     ["for /f \"tokens=1*\" %%a in (\"one two  three\") do echo [%%a] [%%b]",
      "for /f \"tokens=*\" %%a in (\"  lead and trail  \") do echo [%%a]",
      "for /f \"tokens=2-3 delims=.\" %%a in (\"a.b.c.d\") do echo [%%a] [%%b]"],
     [],
     None, "[one] [two  three]\r\n[lead and trail  ]\r\n[b] [c]\r\n", None),
    ("for /f over a string",
     ["for /f %%a in (\"x y\") do echo [%%a]", "for /f \"delims=\" %%a in (\"x y\") do echo [%%a]"],
     [],
     None, "[x]\r\n[x y]\r\n", None),
    ("for /f usebackq reads a quoted file name and a string in single quotes",
     ["for /f \"usebackq delims=\" %%a in (\"my file.txt\") do echo [%%a]",
      "for /f \"usebackq tokens=2\" %%a in ('str here') do echo [%%a]"],
     ["my file.txt=first line\r\nsecond\r\n"],
     None, "[first line]\r\n[second]\r\n[here]\r\n", None),
    ("for /f over a command's output",
     ["for /f \"delims=\" %%a in ('type a.txt') do echo [%%a]", "for /f %%a in ('dir /b sub') do echo (%%a)",
      "for /f \"usebackq delims=\" %%a in (`echo hi there`) do echo {%%a}"],
     ["a.txt=one\r\ntwo\r\n", "sub/k.txt"],
     None, "[one]\r\n[two]\r\n(k.txt)\r\n{hi there}\r\n", None),
    ("for /f over a file that is not there",
     ["for /f %%a in (none.txt) do echo [%%a]", "echo after"],
     [],
     None, "after\r\n", None),
    ("for variables are case-sensitive",
     ["for %%a in (x) do echo [%%a] [%%A]"],
     [],
     None, "[x] [%A]\r\n", None),
    ("for runs a block and expands it once",
     ["set N=0", "for %%i in (a b) do (", "  set N=%%i", "  echo [%%i] [%N%]", ")", "echo [%N%]"],
     [],
     None, "[a] [0]\r\n[b] [0]\r\n[b]\r\n", None),
    # ---- setlocal, endlocal and delayed expansion ---------------------------
    ("setlocal keeps changes inside, endlocal drops them",
     ["set X=1", "setlocal", "set X=2", "set Y=3", "endlocal", "echo [%X%] [%Y%]"],
     [],
     None, "[1] []\r\n", None),
    ("endlocal with set on the same line carries a value out",
     ["setlocal", "set X=in", "endlocal & set OUT=%X%", "echo [%OUT%] [%X%]"],
     [],
     None, "[in] []\r\n", None),
    ("delayed expansion sees the value of the moment",
     ["setlocal enabledelayedexpansion", "set V=0", "for %%i in (a b) do (", "  set V=%%i", "  echo [!V!] [%V%]", ")",
      "set /a N=0", "for /l %%i in (1,1,4) do set /a N+=%%i", "echo !N!"],
     [],
     None, "[a] [0]\r\n[b] [0]\r\n10\r\n", None),
    ("! is text without delayed expansion, and a lone ! drops with it",
     ["echo [hi!] [!PATH:~0,0!]", "setlocal enabledelayedexpansion", "set X=x", "echo [a!X!b] [c!d] [^!X^!]",
      "setlocal disabledelayedexpansion", "echo [!X!]"],
     [],
     None, "[hi!] [!PATH:~0,0!]\r\n[axb] [cX]\r\n[!X!]\r\n", None),
    ("a setlocal in a call ends when the call returns",
     ["call :s", "echo [%X%]", "goto :eof", ":s", "setlocal", "set X=1", "goto :eof"],
     [],
     None, "[]\r\n", None),
    ("!VAR:a=b! and !VAR:~a,b!",
     ["setlocal enabledelayedexpansion", "set X=hello", "echo [!X:l=L!] [!X:~1,3!] [!x!]"],
     [],
     None, "[heLLo] [ell] [hello]\r\n",
     {"out": "[l=L] [~1,3] [hello]\r\n", "why": "Wine's delayed expansion takes no :a=b or :~a,b"}),
    # ---- shift ----------------------------------------------------------------
    ("shift moves the arguments down, shift /2 keeps %1",
     ["call :s a b c d", "goto :eof", ":s", "echo [%0] [%1] [%2]", "shift", "echo [%0] [%1] [%2]", "shift /2",
      "echo [%0] [%1] [%2] [%3]"],
     [],
     None, "[:s] [a] [b]\r\n[a] [b] [c]\r\n[a] [b] [d] []\r\n", None),
    ("a shift loop ends when the arguments are used up",
     ["call :s \"x y\" z \"\" w", "echo done", "goto :eof", ":s", "if \"%~1\"==\"\" goto :eof", "echo [%~1]", "shift",
      "goto s"],
     [],
     None, "[x y]\r\n[z]\r\ndone\r\n", None),
    # ---- pushd, popd and cd ---------------------------------------------------
    ("pushd and popd",
     ["pushd sub", "echo [%CD%]", "pushd deep", "cd", "popd", "echo [%CD%]", "popd", "cd", "popd", "echo [%CD%]"],
     ["sub/deep/"],
     None, "[M:\\sub]\r\nM:\\sub\\deep\r\n[M:\\sub]\r\nM:\\\r\n[M:\\]\r\n", None),
    ("pushd of a folder that is not there stays and sets 1",
     ["pushd none 2>nul", "echo [%errorlevel%] [%CD%]", "popd", "echo [%CD%]"],
     [],
     None, "[1] [M:\\]\r\n[M:\\]\r\n", None),
    ("cd .. at the drive's root stays at the root",
     ["cd ..", "cd ..", "echo [%CD%]", "md up", "echo x> up\\x.txt", "cd sub\\..\\..\\..", "cd", "cd \\..\\sub", "cd"],
     ["sub/"],
     ["sub/", "up/", "up/x.txt=x\r\n"], "[M:\\]\r\nM:\\\r\nM:\\sub\r\n", None),
    ("cd forms: quotes, \\, /d and a folder that is not there",
     ["cd \"sub\\deep\"", "cd", "cd \\", "cd", "cd /d M:\\sub", "cd", "cd none 2>nul", "echo [%errorlevel%] [%CD%]",
      "cd \\", "echo x> \\top.txt", "cd sub", "echo y> \\top2.txt", "cd deep", "echo z> ..\\mid.txt"],
     ["sub/deep/"],
     ["sub/deep/", "top.txt=x\r\n", "top2.txt=y\r\n", "sub/mid.txt=z\r\n"],
     "M:\\sub\\deep\r\nM:\\\r\nM:\\sub\r\n[1] [M:\\sub]\r\n", None),
    ("cd of a name that ignores case keeps the name as typed",
     ["cd SUB", "echo [%CD%]"],
     ["sub/"],
     None, "[M:\\SUB]\r\n",
     {"out": "[M:\\sub]\r\n", "why": "Wine's cd takes the case of the name on disk; Windows' keeps the case typed"}),
    # ---- set ------------------------------------------------------------------
    ("set bare lists NAME=value lines",
     ["set ZZROW=1", "set"],
     [],
     None, re.compile(r"(?:[^=\r\n][^\r\n]*=[^\r\n]*\r\n)*ZZROW=1\r\n(?:[^=\r\n][^\r\n]*=[^\r\n]*\r\n)*"), None),
    ("set with a prefix lists the names that start with it, sorted",
     ["set ZZRB=2", "set zzra=1", "set zzr", "set ZZNONE 2>nul", "echo [%errorlevel%]"],
     [],
     None, "zzra=1\r\nZZRB=2\r\n[1]\r\n", None),
    ("set keeps a value as written, quotes and all",
     ["set X=v ", "echo [%X%]", "set \"Y=a b\" ignored", "echo [%Y%]", "set Z=\"q\"", "echo [%Z%]", "set X=", "echo [%X%]",
      "set A=b=c", "echo [%A%]"],
     [],
     None, "[v ]\r\n[a b]\r\n[\"q\"]\r\n[]\r\n[b=c]\r\n", None),
    ("set /a computes",
     ["set /a X=3*(4+2)%%5", "set /a Y=X+1, Z=0x10, W=010", "set /a \"B=5 & 3\", \"S=1<<4\", N=-7/2, Q=UNDEF+1",
      "set /a X+=5", "set /a M=7", "set /a M*=M", "echo [%X%] [%Y%] [%Z%] [%W%] [%B%] [%S%] [%N%] [%Q%] [%M%]"],
     [],
     None, "[8] [4] [16] [8] [1] [16] [-3] [1] [49]\r\n", None),
    ("set /p reads the first line",
     ["set /p V=Name: < in.txt", "echo [%V%]"],
     ["in.txt=first\r\nsecond\r\n"],
     None, "Name: [first]\r\n",
     {"out": "Name: [first\r\nsecond]\r\n", "why": "Wine's set /p reads the whole redirected file"}),
    ("set /p of an empty input keeps the value and sets 1",
     ["set W=old", "set /p W= < empty.txt", "echo [%W%] [%errorlevel%]"],
     ["empty.txt="],
     None, " [old] [1]\r\n",
     {"out": " [old] [0]\r\n", "why": "Wine's set /p leaves the errorlevel alone on an empty input"}),
    ("set /p with nul writes a text without a line end",
     ["<nul set /p =abc", "echo def", "<nul set /p \"=two words \" > out.txt"],
     [],
     ["out.txt=two words "], "abcdef\r\n", None),
    # ---- call, goto and exit --------------------------------------------------
    ("call :label passes arguments and goto :eof returns",
     ["call :add 2 3", "echo back [%R%]", "goto :eof", ":add", "set /a R=%1+%2", "goto :eof", "echo never"],
     [],
     None, "back [5]\r\n", None),
    ("exit /b N ends a call with code N",
     ["call :f", "echo [%errorlevel%]", "goto :eof", ":f", "exit /b 7", "echo never"],
     [],
     None, "[7]\r\n", None),
    ("exit /b in the batch ends it",
     ["echo one", "exit /b 0", "echo two"],
     [],
     None, "one\r\n", None),
    ("exit ends the batch",
     ["echo one", "call :s", "echo two", "goto :eof", ":s", "exit", "echo three"],
     [],
     None, "one\r\n", None),
    ("a batch file started without call does not come back",
     ["b.bat x", "echo back"],
     ["b.bat=@echo off\r\necho in b [%1]\r\n"],
     None, "in b [x]\r\n", None),
    ("a called batch file's exit /b sets the errorlevel",
     ["call b.bat", "echo [%errorlevel%]"],
     ["b.bat=@echo off\r\nexit /b 3\r\n"],
     None, "[3]\r\n",
     {"out": "[1]\r\n", "why": "Wine's call of a batch file sets 1 whatever its exit /b gives"}),
    ("call expands %% twice",
     ["set X=val", "call echo [%%X%%]", "set N=X", "call echo [%%%N%%%]"],
     [],
     None, "[val]\r\n[val]\r\n", None),
    ("goto of a label that is not there ends the batch",
     ["echo one", "goto nowhere 2>nul", "echo two"],
     [],
     None, "one\r\n", None),
    ("goto :eof ends the batch, and a label takes the first word",
     ["goto :end now", "echo skipped", ":end of the line", "echo at end", "goto :eof", "echo never"],
     [],
     None, "at end\r\n", None),
    ("goto finds the first of two labels of one name",
     ["goto twice", ":twice", "echo first", "goto :eof", ":twice", "echo second"],
     [],
     None, "first\r\n", None),
    # ---- echo, rem and the display commands -----------------------------------
    ("echo. echo( and echo: write an empty line or a text",
     ["echo.", "echo(", "echo(text", "echo:x", "echo.y", "echo    spaced  words"],
     [],
     None, "\r\n\r\ntext\r\nx\r\ny\r\n   spaced  words\r\n",
     {"out": "\r\n(\r\n(text\r\nx\r\ny\r\n   spaced  words\r\n", "why": "Wine's echo( writes the ("}),
    ("echo alone says the echo state",
     ["echo", "echo on", "@echo", "@echo off", "echo"],
     [],
     None, "ECHO is off.\r\nECHO is on.\r\nECHO is off.\r\n",
     {"out": "Echo is OFF\r\nEcho is ON\r\nEcho is OFF\r\n", "why": "Wine words the echo state its own way"}),
    ("echo on shows each line with the prompt, @ hides one",
     ["echo on", "echo shown", "@echo hidden", "@echo off", "echo plain"],
     [],
     None, "\r\nM:\\>echo shown \r\nshown\r\nhidden\r\nplain\r\n", None),
    ("echo of escaped operators and quotes",
     ["echo a ^& b ^| c ^> d ^< e ^^ \"q & r\"", "echo one ^", "two"],
     [],
     None, "a & b | c > d < e ^ \"q & r\"\r\none two\r\n", None),
    ("rem and :: are comments, redirections and all",
     ["rem echo no > rem.txt", ":: echo no > colons.txt", "rem", "echo yes & rem echo no"],
     [],
     None, "yes \r\n", None),
    ("title, color, cls, chcp, prompt and ver never stop the batch",
     ["title A title", "color 1f", "cls", "chcp 866 >nul", "prompt $p$g", "ver > ver.txt", "echo after> after.txt"],
     [],
     ["ver.txt~", "after.txt=after\r\n"], None, None),
    ("ver says Microsoft Windows",
     ["ver", "echo after"],
     [],
     None, re.compile(r"\r\nMicrosoft Windows .+\r\nafter\r\n"), None),
    ("mode con never stops the batch",
     ["mode con: cols=80 lines=25 >nul 2>nul", "echo after"],
     [],
     None, "after\r\n", None),
    # ---- del and erase --------------------------------------------------------
    ("del /s /q deletes in the whole tree",
     ["del /s /q sub\\*.tmp > nul"],
     ["sub/a.tmp", "sub/keep.txt", "sub/deep/b.tmp", "sub/deep/c.txt"],
     ["sub/keep.txt", "sub/deep/", "sub/deep/c.txt"], "", None),
    ("del /p asks for each file",
     ["del /p a.tmp < yes.txt > nul", "del /p b.tmp < no.txt > nul"],
     ["a.tmp", "b.tmp", "yes.txt=y\r\n", "no.txt=n\r\n"],
     ["b.tmp", "yes.txt=y\r\n", "no.txt=n\r\n"], "", None),
    ("del /a:r picks the read-only files",
     ["del /q /a:r *.txt"],
     ["ro.txt!", "rw.txt"],
     ["rw.txt"], "", None),
    ("erase is del",
     ["erase a.tmp", "erase /q \"b c*.tmp\""],
     ["a.tmp", "b c1.tmp", "b c2.tmp", "bc.tmp"],
     ["bc.tmp"], "", None),
    ("del /q *.* deletes the decoy files and the link, never what it leads to or a name cmd cannot hold",
     ["del /q *.*"],
     ["a.txt", "sub/b.txt"],
     ["^de coy.dat", "^$HOME.dat", "^it's.dat", "^-rf.dat", "^a.txt", "^lnk.dat", "sub/b.txt"], "",
     {"after": ["^de coy.dat", "^$HOME.dat", "^it's.dat", "^-rf.dat", "^a.txt", "sub/b.txt"], "outside": ["odir/", "odir/keep.txt=keep"],
      "why": "Wine's del of a link to a file deletes the file it leads to and keeps the link"}),
    ("del takes names with blanks, $, quotes and a leading -",
     ["del \"de coy.dat\"", "del $HOME.dat", "del \"it's.dat\"", "del -rf.dat"],
     [],
     ["^de coy.dat", "^$HOME.dat", "^it's.dat", "^-rf.dat"], "", None),
    # ---- copy -----------------------------------------------------------------
    ("copy /-y asks before it replaces, /y does not",
     ["copy /-y a.txt b.txt < no.txt > nul", "copy /y a.txt c.txt > nul"],
     ["a.txt=new", "b.txt=old", "c.txt=old", "no.txt=n\r\n"],
     ["a.txt=new", "b.txt=old", "c.txt=new", "no.txt=n\r\n"], "", None),
    ("copy /b a+b joins files",
     ["copy /b a.txt+b.txt c.txt > nul"],
     ["a.txt=one\r\n", "b.txt=two"],
     ["a.txt=one\r\n", "b.txt=two", "c.txt=one\r\ntwo"], "", None),
    ("copy tells how many files it copied",
     ["copy a.txt b.txt", "copy sub\\*.txt sub2", "copy none.txt x.txt 2>nul", "echo [%errorlevel%]"],
     ["a.txt", "sub/x.txt", "sub/y.txt", "sub2/"],
     ["a.txt", "b.txt=a.txt", "sub/x.txt", "sub/y.txt", "sub2/", "sub2/x.txt=sub/x.txt", "sub2/y.txt=sub/y.txt"],
     re.compile(r"        1 file\(s\) copied\.\r\n(?:sub\\[xy]\.txt\r\n){2}        2 file\(s\) copied\.\r\n"
                r"        0 file\(s\) copied\.\r\n\[1\]\r\n"),
     {"out": "[1]\r\n", "why": "Wine's copy writes no count of the files it copied"}),
    ("copy keeps a file's read-only mode and never follows onto itself",
     ["copy ro.txt new.txt > nul", "copy a.txt a.txt > nul 2>nul", "echo [%errorlevel%]"],
     ["ro.txt!=ro", "a.txt=a"],
     ["ro.txt!=ro", "new.txt!=ro", "a.txt=a"], "[1]\r\n", None),
    ("copy of the link copies what it leads to, and leaves it",
     ["copy lnk.dat got.txt > nul", "type lnkdir\\keep.txt"],
     [],
     ["got.txt=secret"], "keep", None),
    # ---- ren, move, md, rd ------------------------------------------------------
    ("ren with ? and * templates",
     ["ren x1.txt y?.txt", "ren a.txt *.bak", "ren c.log *.", "ren d.txt e"],
     ["x1.txt=x", "a.txt=a", "c.log=c", "d.txt=d"],
     ["y1.txt=x", "a.bak=a", "c=c", "e=d"], "",
     {"after": ["x1.txt=x", "a.bak=a", "c=c", "e=d"], "why": "Wine's ren takes no ? in the new name"}),
    ("ren of a folder, and of a name that is taken",
     ["ren sub newsub", "ren a.txt b.txt 2>nul", "echo [%errorlevel%]"],
     ["sub/in.txt", "a.txt=a", "b.txt=b"],
     ["newsub/", "newsub/in.txt=sub/in.txt", "a.txt=a", "b.txt=b"], "[1]\r\n", None),
    ("move of several files and of a folder",
     ["move *.txt sub > nul", "move sub other > nul"],
     ["a.txt=a", "b.txt=b", "c.log=c", "sub/"],
     ["c.log=c", "other/", "other/a.txt=a", "other/b.txt=b"], "", None),
    ("move /-y asks before it replaces",
     ["move /-y a.txt b.txt < no.txt > nul"],
     ["a.txt=a", "b.txt=b", "no.txt=n\r\n"],
     None, "", None),
    ("md makes the folders between, and several at once",
     ["md a\\b\\c", "md x \"y z\"", "md x 2>nul", "echo [%errorlevel%]", "mkdir m\\n"],
     [],
     ["a/b/c/", "x/", "y z/", "m/n/"], "[1]\r\n", None),
    ("rd /s asks, and /q deletes a tree with a read-only file",
     ["rd /s t1 < yes.txt > nul", "rd /s /q t2", "rd t3 2>nul", "rmdir t4"],
     ["yes.txt=y\r\n", "t1/a/b.txt", "t2/ro.txt!", "t2/deep/", "t3/f", "t4/"],
     ["yes.txt=y\r\n", "t3/f"], "", None),
    # ---- type and dir ---------------------------------------------------------
    ("type of several files and of none",
     ["type a.txt b.txt 2>nul", "type none.txt 2>nul", "echo [%errorlevel%]"],
     ["a.txt=one", "b.txt=two\r\n"],
     None, "onetwo\r\n[1]\r\n", None),
    ("type of a name with a blank and of the link",
     ["type \"de coy.dat\"", "echo.", "type lnk.dat"],
     [],
     None, "de coy.dat\r\nsecret", None),
    ("dir /b /o sorts by name, size and extension",
     ["dir /b /o:n sub", "dir /b /o:-n sub", "dir /b /o:s sub\\*.txt", "dir /b /o:e e", "dir /b /o:-e e"],
     ["sub/b.txt=12", "sub/a.txt=123", "sub/c.log=1", "e/z.a", "e/y.c", "e/x.b"],
     None, "a.txt\r\nb.txt\r\nc.log\r\nc.log\r\nb.txt\r\na.txt\r\nb.txt\r\na.txt\r\nz.a\r\nx.b\r\ny.c\r\ny.c\r\nx.b\r\nz.a\r\n",
     None),
    ("dir /b /a picks folders, files and read-only files",
     ["dir /b /a:d /o sub", "dir /b /a:-d /o sub", "dir /b /a:r sub"],
     ["sub/f1.txt", "sub/ro.txt!", "sub/d1/"],
     None, "d1\r\nf1.txt\r\nro.txt\r\nro.txt\r\n", None),
    ("dir /b /s gives whole paths",
     ["dir /b /s /o sub"],
     ["sub/a.txt", "sub/deep/b.txt"],
     None, "M:\\sub\\deep\r\nM:\\sub\\a.txt\r\nM:\\sub\\deep\\b.txt\r\n",
     {"out": "M:\\sub\\a.txt\r\nM:\\sub\\deep\r\nM:\\sub\\deep\\b.txt\r\n",
      "why": "Windows' dir /o with no letter lists folders first, then files, by name; Wine's sorts by name alone"}),
    ("dir of a name that is not there sets 1",
     ["dir /b none.txt 2>nul", "echo [%errorlevel%]"],
     [],
     None, "[1]\r\n", None),
    ("dir lists names, sizes and a count",
     ["dir sub"],
     ["sub/a.txt=12345", "sub/inner/"],
     None, re.compile(r"(?s).*Directory of M:\\sub\r\n\r\n.*<DIR> +\.\r\n.*<DIR> +\.\.\r\n.* 5 a\.txt\r\n"
                      r".*<DIR> +inner\r\n +1 File\(s\) +5 bytes\r\n +3 Dir\(s\) .*bytes free\r\n"),
     {"out": re.compile(r"(?s).*Directory of M:\\sub\r\n\r\n.*<DIR> +\.\r\n.*<DIR> +\.\.\r\n.* 5  a\.txt\r\n"
                        r".*<DIR> +inner\r\n +1 file +5 bytes\r\n +3 directories .*bytes free\r\n.*"),
      "why": "Wine's dir words its totals as \"1 file\" and \"3 directories\", Windows' as \"1 File(s)\" and \"3 Dir(s)\""}),
    ("dir /w lists names across, folders in brackets",
     ["dir /w sub"],
     ["sub/a.txt", "sub/inner/"],
     None, re.compile(r"(?s).*\[\.\] +\[\.\.\] +a\.txt +\[inner\].*1 File\(s\).*"),
     {"out": re.compile(r"(?s).*\[\.\] +\[\.\.\] +a\.txt +\[inner\].*1 file .*"),
      "why": "Wine's dir words its totals as \"1 file\", Windows' as \"1 File(s)\""}),
    # ---- operators and redirections -------------------------------------------
    ("& runs both, && after success, || after failure",
     ["echo a& echo b", "type none.txt 2>nul && echo wrong", "type none.txt 2>nul || echo failed",
      "type a.txt >nul && echo found || echo wrong"],
     ["a.txt"],
     None, "a\r\nb\r\nfailed\r\nfound \r\n",
     {"out": "a\r\nb\r\nwrong\r\nfailed\r\nfound \r\nwrong\r\n",
      "why": "Wine's && and || do not follow type's result"}),
    ("> makes a file, >> adds to it, 1> and a redirection first",
     ["echo one> f.txt", "echo two>> f.txt", ">> f.txt echo three", "echo four 1> g.txt", "type nul > e.txt",
      "echo x>\"a b.txt\""],
     [],
     ["f.txt=one\r\ntwo\r\nthree\r\n", "g.txt=four \r\n", "e.txt=", "a b.txt=x\r\n"], "", None),
    ("2> takes the messages, 2>&1 joins them to the output",
     ["type none.txt 2> err.txt", "type none.txt > both.txt 2>&1", "type none.txt 2>nul >out.txt"],
     [],
     ["err.txt=The system cannot find the file specified.\r\n",
      "both.txt=The system cannot find the file specified.\r\n", "out.txt="], "",
     {"after": ["err.txt=File not found.\r\n\r\nFailed to open 'none.txt'\r\n",
                "both.txt=File not found.\r\n\r\nFailed to open 'none.txt'\r\n", "out.txt="],
      "why": "Wine's type words its message its own way"}),
    ("< feeds a file to a command",
     ["find \"b\" < in.txt", "more < in.txt"],
     ["in.txt=abc\r\nxyz\r\nbcd\r\n"],
     None, "abc\r\nbcd\r\nabc\r\nxyz\r\nbcd\r\n", None),
    ("a block's output goes to one redirection",
     ["(echo a", "echo b) > f.txt", "(echo c) >> f.txt"],
     [],
     ["f.txt=a\r\nb\r\nc\r\n"], "",
     {"after": ["f.txt="], "out": "a\r\nb\r\nc\r\n", "why": "Wine's redirection after a block's ) leaves the output on the screen"}),
    ("a redirection onto a read-only file is refused",
     ["echo x> ro.txt 2>nul", "echo y>> ro.txt 2>nul", "echo [%errorlevel%]", "echo z> ro.txt 2>nul || echo refused"],
     ["ro.txt!=keep"],
     None, "[1]\r\nrefused\r\n",
     {"after": ["ro.txt!=z  \r\n"], "out": "[0]\r\nrefused\r\n",
      "why": "Wine run as root writes a read-only file (and its || does not follow echo's result)"}),
    ("a redirection into a folder that is not there is refused",
     ["echo x> none\\f.txt 2>nul || echo refused", "echo after"],
     [],
     None, "refused\r\nafter\r\n", None),
    ("a pipe from a built-in to find",
     ["echo hello| find \"ell\"", "type in.txt | find /v \"b\"", "dir /b sub | find /c /v \"\""],
     ["in.txt=abc\r\nxyz\r\nbcd\r\n", "sub/a", "sub/b", "sub/c"],
     None, "hello\r\nxyz\r\n3\r\n",
     {"out": "hello\r\nFIND: Invalid switch\r\nFIND: Invalid switch\r\n", "why": "Wine's find takes no /v, /c, /i or /n"}),
    ("a pipe runs its left side apart: set /p there sets nothing here",
     ["echo hi| set /p V=", "echo [%V%]"],
     [],
     None, "[]\r\n",
     {"out": "[hi]\r\n", "why": "Wine runs a pipe's built-in left side in the batch's own cmd, Windows in a cmd of its own"}),
    ("a pipe from a block",
     ["(echo one& echo two) | find \"o\""],
     [],
     None, "one\r\ntwo\r\n", None),
    # ---- find, sort and more --------------------------------------------------
    ("find /i /c /n /v",
     ["find /i \"ABC\" < in.txt", "find /c \"b\" < in.txt", "find /n \"x\" < in.txt", "find /v /i \"B\" < in.txt"],
     ["in.txt=abc\r\nxyz\r\nAbC d\r\n"],
     None, "abc\r\nAbC d\r\n2\r\n[2]xyz\r\nxyz\r\n",
     {"out": "FIND: Invalid switch\r\n" * 4, "why": "Wine's find takes no /v, /c, /i or /n"}),
    ("find sets 0 for a match and 1 for none",
     ["find \"q\" < in.txt > nul", "echo [%errorlevel%]", "find \"a\" < in.txt > nul", "echo [%errorlevel%]"],
     ["in.txt=abc\r\n"],
     None, "[1]\r\n[0]\r\n", None),
    ("find in a file names the file",
     ["find \"b\" in.txt"],
     ["in.txt=abc\r\nxyz\r\n"],
     None, "\r\n---------- IN.TXT\r\nabc\r\n", None),
    ("find with a text that starts with -",
     ["find \"-delete\" < in.txt", "echo [%errorlevel%]"],
     ["in.txt=a -delete b\r\nc\r\n"],
     None, "a -delete b\r\n[0]\r\n", None),
    ("sort sorts lines without regard to case, /r backwards",
     ["sort < in.txt", "sort /r < in.txt"],
     ["in.txt=b\r\nC\r\na\r\n"],
     None, "a\r\nb\r\nC\r\nC\r\nb\r\na\r\n",
     {"out": "", "why": "Wine has no sort program"}),
    ("more passes lines through",
     ["more < in.txt", "type in.txt | more"],
     ["in.txt=a\r\nb\r\n"],
     None, "a\r\nb\r\na\r\nb\r\n", None),
    # ---- errorlevel -----------------------------------------------------------
    ("the errorlevel after each kind of command",
     ["call :e 5", "echo [%errorlevel%]", "set X=1", "echo set [%errorlevel%]", "rem", "echo rem [%errorlevel%]",
      "if 1==2 echo", "echo if [%errorlevel%]", "goto next", ":next", "echo goto [%errorlevel%]",
      "md sub 2>nul", "echo md [%errorlevel%]", "cd none 2>nul", "echo cd [%errorlevel%]", "call :e 0",
      "type none.txt 2>nul", "echo type [%errorlevel%]", "call :e 0", "copy none.txt x 2>nul >nul",
      "echo copy [%errorlevel%]", "call :e 0", "dir none.txt >nul 2>nul", "echo dir [%errorlevel%]",
      "goto :eof", ":e", "exit /b %1"],
     ["sub/"],
     None, "[5]\r\nset [5]\r\nrem [5]\r\nif [5]\r\ngoto [5]\r\nmd [1]\r\ncd [1]\r\ntype [1]\r\ncopy [1]\r\ndir [1]\r\n",
     {"out": "[5]\r\nset [0]\r\nrem [0]\r\nif [0]\r\ngoto [0]\r\nmd [1]\r\ncd [1]\r\ntype [1]\r\ncopy [1]\r\ndir [1]\r\n",
      "why": "Wine's set, rem, if and goto set 0; in a .bat file Windows' leave the errorlevel as it was"}),
    ("echo leaves the errorlevel and a program that is not there sets 9009",
     ["nosuchprog 2>nul", "echo x > nul", "echo [%errorlevel%]", "no\\such\\prog.exe 2>nul", "echo [%errorlevel%]"],
     [],
     None, "[9009]\r\n[9009]\r\n", None),
    # ---- bytes as cmd writes them ---------------------------------------------
    ("echo into a file writes CR LF and the batch's code page 866 bytes",
     ["echo Новый пункт>> m.mnu", "echo line> a.txt", "echo.>> a.txt"],
     ["m.mnu=Старый\r\n"],
     ["m.mnu=Старый\r\nНовый пункт\r\n", "a.txt=line\r\n\r\n"], "",
     {"after": ["m.mnu~", "a.txt=line\r\n\r\n"], "why": CODE_PAGE_WHY}),
    ("set values with code page 866 text go into files as they are",
     ["set T=Ёлка", "echo %T%> t.txt", "if \"%T%\"==\"Ёлка\" echo same"],
     [],
     ["t.txt=Ёлка\r\n"], "same\r\n", {"after": ["t.txt~"], "why": CODE_PAGE_WHY}),
    ("type and copy keep bytes as they are",
     ["type a.bin > b.bin", "copy a.bin c.bin > nul"],
     ["a.bin=x\ny\r\n\x01"],
     ["a.bin=x\ny\r\n\x01", "b.bin=x\ny\r\n\x01", "c.bin=x\ny\r\n\x01"], "", None),
    # ---- the decoys -----------------------------------------------------------
    ("copy of the decoys into a folder",
     ["copy *.dat sub > nul"],
     ["sub/"],
     ["sub/", "sub/de coy.dat=de coy.dat", "sub/$HOME.dat=$HOME.dat", "sub/it's.dat=it's.dat", "sub/-rf.dat=-rf.dat",
      "sub/ro.dat!=ro.dat",
      "sub/lnk.dat=secret"], "",
     None),
    ("for over * gives the decoys' names as they are",
     ["set N=0", "for %%f in (*.dat) do if exist \"%%f\" set /a N+=1", "echo [%N%]"],
     [],
     None, "[7]\r\n", None),
    ("rd /s /q of a folder holding a link to a folder leaves what it leads to",
     ["md tree", "move lnkdir tree > nul", "rd /s /q tree"],
     [],
     ["^lnkdir"], "",
     {"after": [], "outside": ["secret.txt=secret"], "why": "Wine's move of a link to a folder moves the folder it leads to, and its rd /s goes into it"}),
    ("cd into the link to a folder and back",
     ["cd lnkdir", "type keep.txt", "cd ..", "echo [%CD%]"],
     [],
     None, "keep[M:\\]\r\n", None),
]

# The batch file itself, and the trace the program's runner writes beside it.
RESULT_SKIP = {"$cmd.bat", "trace.log"}
ANY = object()


def parse(spec):
    """(path, kind, read_only, bytes or ANY or a link's target) of a file spec."""
    name, eq, text = spec.partition("=")
    if name.endswith("/"):
        return name.rstrip("/"), "dir", False, None
    if "@" in name:
        name, _, target = name.partition("@")
        return name, "link", False, target
    if name.endswith("~"):
        return name[:-1], "file", False, ANY
    read_only = name.endswith("!")
    name = name.rstrip("!")
    return name, "file", read_only, (text if eq else name).encode("cp866")


def make(root, files, outside):
    for f in files:
        name, kind, read_only, data = parse(f)
        path = os.path.join(root, name)
        if kind == "dir":
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "link":
            os.symlink(os.path.join(outside, data), path)
            continue
        with open(path, "wb") as h:
            h.write(data)
        if read_only:
            os.chmod(path, stat.S_IRUSR | stat.S_IRGRP)


def state(root, outside):
    """Every entry under root, by its path: ("dir",), ("link", target in
    outside), or ("file", read-only, bytes)."""
    got = {}
    for base, dirs, files in os.walk(root):
        for n in dirs + files:
            path = os.path.join(base, n)
            rel = os.path.relpath(path, root)
            if rel in RESULT_SKIP:
                continue
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                target = os.readlink(path)
                got[rel] = ("link", os.path.relpath(target, outside) if target.startswith(outside) else target)
            elif stat.S_ISDIR(st.st_mode):
                got[rel] = ("dir",)
            else:
                with open(path, "rb") as h:
                    got[rel] = ("file", not st.st_mode & stat.S_IWUSR, h.read())
    return got


def wanted(files):
    """The state a list of file specs gives: the folders above files too.
    A spec "^name" says that name (a decoy, say) is gone."""
    want = {}
    for f in files:
        if f.startswith("^"):
            want.pop(f[1:].rstrip("/"), None)
            continue
        name, kind, read_only, data = parse(f)
        parts = name.split("/")
        for i in range(1, len(parts)):
            want["/".join(parts[:i])] = ("dir",)
        want[name] = ("dir",) if kind == "dir" else ("link", data) if kind == "link" else ("file", read_only, data)
    return want


def show(entry):
    if entry is None:
        return "missing"
    if entry[0] == "dir":
        return "a folder"
    if entry[0] == "link":
        return f"a link to {entry[1]}"
    return ("read-only " if entry[1] else "") + ("any bytes" if entry[2] is ANY else repr(entry[2]))


def differences(got, want):
    out = []
    for path in sorted(set(got) | set(want)):
        g, w = got.get(path), want.get(path)
        if w is not None and g is not None and w[0] == "file" and w[2] is ANY and g[0] == "file" and g[1] == w[1]:
            continue
        if g != w:
            out.append(f"{path}: {show(g)}, want {show(w)}")
    return out


def escapes(scratch, kept):
    """What lies in the scratch folder beside the rows' folders (and goes)."""
    found = []
    for base, dirs, files in os.walk(scratch):
        for n in list(dirs):
            path = os.path.join(base, n)
            if path in kept:
                if path.endswith(("-wine", "-posix", "-outside")):
                    dirs.remove(n)
                continue
            found.append(os.path.relpath(path, scratch) + "/")
            shutil.rmtree(path, ignore_errors=True)
            dirs.remove(n)
        for n in files:
            found.append(os.path.relpath(os.path.join(base, n), scratch))
            os.remove(os.path.join(base, n))
    return found


def out_differs(text, want):
    if want is None:
        return False
    if isinstance(want, re.Pattern):
        return not want.fullmatch(text)
    return text != want


def batch_text(lines):
    return ("@echo off\r\n" + "".join(l + "\r\n" for l in lines)).encode("cp866")


def run_posix(demo, root):
    env = dict(os.environ, MERVA_DRIVES=f"C=/;M={root}")
    try:
        p = subprocess.run([demo, os.path.join(root, "$cmd.bat")], cwd=root, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        return "(no end in 30 s)"
    return p.stdout.decode("cp866", "replace").replace("\n", "\r\n").replace("\r\r\n", "\r\n")


# What Wine's loader prints when it could not start cmd.exe at all (seen once
# on a loaded machine): cmd did not run, the folder is as it was, and the
# row's Wine side is run again.
WINE_NOT_STARTED = "ShellExecuteEx failed"


def run_wine(env, root):
    drive = os.path.join(env["WINEPREFIX"], "dosdevices", "m:")
    if os.path.lexists(drive):
        os.remove(drive)
    os.symlink(root, drive)
    for attempt in range(3):
        # Into a file, not a pipe: the processes Wine starts beside cmd
        # would hold a pipe open long after cmd has ended.
        with tempfile.TemporaryFile() as h:
            try:
                subprocess.run(["wine", "cmd.exe", "/c", "$cmd.bat"], cwd=root, env=env, stdin=subprocess.DEVNULL,
                               stdout=h, stderr=subprocess.DEVNULL, timeout=60)
            except subprocess.TimeoutExpired:
                return "(no end in 60 s)"
            h.seek(0)
            out = h.read().decode("cp866", "replace")
        if WINE_NOT_STARTED not in out:
            break
        print(f"wine did not start cmd.exe in {os.path.basename(root)} (attempt {attempt + 1}): {out.strip()!r}")
        time.sleep(1)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--wine-only", action="store_true", help="run Wine's cmd only")
    ap.add_argument("--rows", default="", help="only the rows whose name holds this text")
    ap.add_argument("paths", nargs="+", help="BATCH_DEMO WINE_ROOT, or WINE_ROOT with --wine-only")
    args = ap.parse_args()
    if len(args.paths) != (1 if args.wine_only else 2):
        ap.error("give BATCH_DEMO and WINE_ROOT, or WINE_ROOT alone with --wine-only")
    demo = None if args.wine_only else os.path.abspath(args.paths[0])
    wine_root = os.path.abspath(args.paths[-1])
    sides = ("wine",) if args.wine_only else ("wine", "posix")
    rows = [r for r in ROWS if args.rows.lower() in r[0].lower()]
    names = [r[0] for r in ROWS]
    dupes = {n for n in names if names.count(n) > 1}
    if dupes:
        print("rows with the same name:", sorted(dupes))
        return 1
    if not rows:
        print(f"no row's name holds {args.rows!r}")
        return 1
    here = os.path.dirname(os.path.abspath(__file__))
    prefix = subprocess.run([os.path.join(here, "..", "..", "cmake", "wine-run.sh"), "--prefix", wine_root],
                            capture_output=True, text=True, check=True).stdout.splitlines()[0]
    env = dict(os.environ, HOME=os.path.join(wine_root, "home"), WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run(["wineserver", "-p10"], env=env)
    matched, failures, notes = 0, [], []
    scratch = tempfile.mkdtemp(prefix="merva-diff-")
    # The rows' folders lie three levels down, so that a runner whose paths
    # leave the drive (cd .. at the root) still writes inside the scratch
    # folder, where it is seen and reported.
    box = os.path.join(scratch, "up3", "up2", "up1")
    os.makedirs(box)
    kept = {os.path.join(scratch, "up3"), os.path.join(scratch, "up3", "up2"), box}
    try:
        for i, (name, lines, before, after, out, wine) in enumerate(rows):
            want = wanted(DECOYS + (after if after is not None else before))
            wine_want, wine_out = want, out
            if wine:
                notes.append(f"{name}: {wine['why']}")
                if "after" in wine:
                    wine_want = wanted(DECOYS + wine["after"])
                wine_out = wine.get("out", out)
            ok = True
            for side in sides:
                root = os.path.join(box, f"{i:03d}-{side}")
                outside = root + "-outside"
                kept |= {root, outside}
                os.makedirs(root)
                make(outside, OUTSIDE, outside)
                make(root, DECOYS + before, outside)
                with open(os.path.join(root, "$cmd.bat"), "wb") as h:
                    h.write(batch_text(lines))
                text = run_wine(env, root) if side == "wine" else run_posix(demo, root)
                w_files, w_out = (wine_want, wine_out) if side == "wine" else (want, out)
                diffs = differences(state(root, outside), w_files)
                w_outside = wanted(wine.get("outside", OUTSIDE) if wine and side == "wine" else OUTSIDE)
                diffs += [f"outside {d}" for d in differences(state(outside, outside), w_outside)]
                if diffs:
                    ok = False
                    failures.append(f"{name} [{side}]: files differ:\n    " + "\n    ".join(diffs))
                escaped = escapes(scratch, kept)
                if escaped:
                    ok = False
                    failures.append(f"{name} [{side}]: wrote outside the drive: {escaped}")
                if out_differs(text, w_out):
                    ok = False
                    shown = w_out.pattern if isinstance(w_out, re.Pattern) else w_out
                    failures.append(f"{name} [{side}]: output {text!r}, want {shown!r}")
            matched += ok
    finally:
        drive = os.path.join(prefix, "dosdevices", "m:")
        if os.path.lexists(drive):
            os.remove(drive)
        subprocess.run(["wineserver", "-k"], env=env)
        shutil.rmtree(scratch, ignore_errors=True)
    for n in notes:
        print("wine differs from Windows:", n)
    for f in failures:
        print("MISMATCH", f)
    through = "Wine's cmd" if args.wine_only else "Wine's cmd and through the program's runner"
    print(f"{matched} of {len(rows)} rows match through {through}")
    return 0 if matched == len(rows) else 1


if __name__ == "__main__":
    sys.exit(main())
