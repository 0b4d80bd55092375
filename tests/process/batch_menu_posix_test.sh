#!/usr/bin/env bash
# Batch entries through the real menu on POSIX keep what cmd keeps and run
# only what their text names: "ren" never replaces a file; "del *.*" asks
# cmd's question and "n" keeps everything; a relative "cd" ignores CDPATH; a
# planted type.bat never stands in for cmd's "type"; "eval" with a value from
# the environment is no shell built-in; and a line-mode entry's lines go
# through the same interpreter ("copy" copies, "$( )" stays text).
source "$(dirname "$0")/harness.sh"
on() { pt_menu_at menu "$1"; }
: "${MERVA_EXE:?the merva executable to test}"

work=$PT_SCRATCH/work
other=$PT_SCRATCH/other
mkdir -p "$work/sub" "$work/all" "$other/sub"
printf 'old' >"$work/old.tmp"
printf 'keep' >"$work/keep.txt"
printf 'a' >"$work/all/a.txt"
printf 'b' >"$work/all/b.dat"
printf 'y' >"$work/sub/y.tmp"
printf 'x' >"$other/sub/x.tmp"
printf 'text of a\r\n' >"$work/a.txt"
printf '@echo off\r\necho PLANT> planted.txt\r\n' >"$work/type.bat"
# Entries in order: the first is highlighted at the start, Down goes on.
{
  printf 'Batch\r\n'
  printf 'Ren keeps\r\n  ren old.tmp keep.txt\r\n'
  printf 'Del asks\r\n  del all\\*.*\r\n'
  printf 'Cd here\r\n  @cd sub\r\n  del *.tmp\r\n'
  printf 'Type own\r\n  @type a.txt\r\n'
  printf 'Eval none\r\n  eval %%MYARGS%%\r\n'
  printf 'Line copy\r\n  copy a.txt b.txt\r\n  del $(touch INJ_LINE).tmp\r\n'
} >"$work/merva.mnu"

pt_start menu -C "$work" -e "CDPATH=$other" -e "MYARGS=touch INJ_EVAL" -- "$MERVA_EXE" mode=3
pt_expect "the menu shows" pt_ready menu "Ren keeps"

pt_keys menu Enter
pt_expect "the menu is back after ren" pt_ready menu "Ren keeps" 20
pt_expect_eq "ren left keep.txt as it was" keep "$(cat "$work/keep.txt")"
pt_expect "ren left old.tmp in place" test -e "$work/old.tmp"

pt_keys menu Down
pt_expect "Down goes to the del entry" pt_settle menu on "Del asks"
pt_keys menu Enter
pt_expect "del *.* asks cmd's question" pt_wait_text menu "all\\*, Are you sure (Y/N)?" 20
pt_type menu "n"
pt_keys menu Enter
pt_expect "the menu is back after del" pt_ready menu "Del asks" 20
pt_expect "no keeps every file" test -e "$work/all/a.txt" -a -e "$work/all/b.dat"

pt_keys menu Down
pt_expect "Down goes to the cd entry" pt_settle menu on "Cd here"
pt_keys menu Enter
gone() { [[ ! -e $work/sub/y.tmp ]]; }
pt_expect "del deleted in the current folder's sub" pt__until 20 gone
pt_expect "CDPATH's folder is left alone" test -e "$other/sub/x.tmp"
pt_expect "the menu is back after cd" pt_ready menu "Cd here" 20

pt_keys menu Down
pt_expect "Down goes to the type entry" pt_settle menu on "Type own"
pt_keys menu Enter
pt_expect "the menu is back after type" pt_ready menu "Type own" 20
pt_expect "the planted type.bat did not run" test ! -e "$work/planted.txt"

pt_keys menu Down
pt_expect "Down goes to the eval entry" pt_settle menu on "Eval none"
pt_keys menu Enter
pt_expect "the menu is back after eval" pt_ready menu "Eval none" 20
pt_expect "eval is no shell built-in" test ! -e "$work/INJ_EVAL"

pt_keys menu Down
pt_expect "Down goes to the line-mode entry" pt_settle menu on "Line copy"
pt_keys menu Enter
copied() { [[ -e $work/b.txt ]]; }
pt_expect "a line-mode copy copies" pt__until 20 copied
pt_expect "the menu is back after the lines" pt_ready menu "Line copy" 20
pt_expect "a line's \$( ) stays text" test ! -e "$work/INJ_LINE"

pt_keys menu Escape
pt_expect_eq "exit code" 0 "$(pt_wait_exit menu)"
pt_expect "the terminal is given back" pt_check_restored menu
pt_finish
