#!/usr/bin/env bash
# Batch entries through the real menu on POSIX, one for each way a shell
# standing between the batch text and the files once changed what happened:
# every entry must do what cmd does, and nothing a shell would.
#  - shell text in a batch file (reached through "call %B%") is batch text:
#    its "if [ ... ]" is cmd's syntax error, and nothing of it runs;
#  - %0 is the batch file itself: "call %0 again" runs it again;
#  - after "set PATH=" neither "dir" nor "pause" runs a program of the folder;
#  - a block in parentheses runs, so "cd work" reaches its folder and the
#    "del /q *.*" after it deletes there only;
#  - "cd .." at a drive's root stays there;
#  - %CD% and %ERRORLEVEL% have their values;
#  - TEMP is a folder of the drives, even where TMPDIR lies outside them;
#  - "find" is cmd's filter, whatever its argument says;
#  - a redirection onto a read-only file is refused, root included;
#  - a "shift" loop ends;
#  - an entry appended with "echo ...>> merva.mnu" is written in code page
#    866 with CR LF;
#  - "dir" of 10,000 files takes no process per file;
#  - SIGTERM and SIGHUP to the program end an entry's command that ignores
#    them, and what it started, within the grace time.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"

root=$PT_SCRATCH/root           # drive M:
work=$root/menu                 # M:\MENU, where the menu runs
above=$PT_SCRATCH               # the host folder above the drive's root
mkdir -p "$work/many" "$work/tree/deep"
cp866() { printf "$1" | iconv -f UTF-8 -t CP866; }
# Files the entries work on, and decoys they must leave alone.
printf 'keep' >"$work/decoy.txt"
printf 'keep' >"$work/keep.tmp"
printf 'gone' >"$work/a.tmp"
printf 'root' >"$root/root.tmp"
printf 'old\r\n' >"$work/ro.txt"; chmod 444 "$work/ro.txt"
printf 'x\r\n-delete me\r\ny\r\n' >"$work/in.txt"
printf 'deep' >"$work/tree/deep/file.txt"
printf '@echo off\r\nif [ -d . ]; then mkdir SHELL_RAN; fi\r\ntouch SHELL_RAN2\r\n' >"$work/t.bat"
chmod +x "$work/t.bat"
for helper in stty dd tr; do
  printf '#!/bin/sh\ntouch %s/PLANTED_%s\n' "$work" "$helper" >"$work/$helper"
  chmod +x "$work/$helper"
done
printf 'touch %s/AGAIN_RAN\n' "$work" >"$work/again"
chmod +x "$work/again"
for ((i = 0; i < 10000; i++)); do : >"$work/many/f$i.txt"; done

# Each entry has a hotkey; batch-form entries start with "@".
{
  printf 'Classes\r\n'
  printf '1:Shell text\r\n  @set B=t.bat\r\n  call %%B%%\r\n'
  printf '2:Self call\r\n  @echo off\r\n  if "%%1"=="again" goto second\r\n  call %%0 again\r\n  goto :eof\r\n  :second\r\n  echo second> second.txt\r\n'
  printf '3:No path\r\n  @set PATH=\r\n  dir > nopath.txt\r\n  pause\r\n'
  printf '4:Block\r\n  @if not exist work\\nul (\r\n    md work\r\n  )\r\n  cd work\r\n  echo w> w.tmp\r\n  del /q *.*\r\n'
  printf '5:Root\r\n  @cd \\\r\n  cd ..\r\n  cd ..\r\n  echo x> up.txt\r\n'
  printf '6:Values\r\n  @echo %%CD%%> cd.txt\r\n  del /q "%%CD%%\\a.tmp"\r\n  type nosuch.txt\r\n  if %%ERRORLEVEL%%==0 del keep.tmp\r\n  echo el=%%ERRORLEVEL%%> el.txt\r\n'
  printf '7:Temp\r\n  @echo %%TEMP%%> temp.txt\r\n  if exist "%%TEMP%%\\nul" echo there> temp_ok.txt\r\n'
  printf '8:Find\r\n  @find "-delete" < in.txt > found.txt\r\n'
  printf '9:Read-only\r\n  @echo new> ro.txt\r\n'
  printf 'A:Shift\r\n  @echo off\r\n  call :loop a b c\r\n  goto :eof\r\n  :loop\r\n  if "%%~1"=="" goto :eof\r\n  echo %%1>> args.txt\r\n  shift\r\n  goto loop\r\n'
  printf 'B:Append\r\n  @echo '; cp866 'Новый пункт'; printf '>> merva.mnu\r\n'
  printf 'C:Many\r\n  @cd many\r\n  dir /b > ..\\many.txt\r\n'
  printf 'D:Ignore\r\n  @sh -c "trap '"''"' TERM HUP; echo $$ > ign.pid; sleep 4713"\r\n'
} >"$work/merva.mnu"

drives="C=/;M=$root"
start() {
  pt_start "$1" -C "$work" -e "MERVA_DRIVES=$drives" -e "TMPDIR=/tmp" -e "TEMP=" -e "TMP=" -- "$MERVA_EXE" mode=3
  pt_expect "$1: the menu shows" pt_ready "$1" "Shell text" 60
}
back() { pt_ready menu "Shell text" "${1:-30}"; }
has() { [[ -e $1 ]]; }
start menu
# TEMP and TMP empty in the environment count as unset for the batch.

pt_choose menu 1 "Shell text"
pt_expect "shell text: the menu is back" back
pt_expect "shell text: its if [ ... ] did not run" test ! -e "$work/SHELL_RAN"
pt_expect "shell text: nothing after cmd's syntax error ran" test ! -e "$work/SHELL_RAN2"

pt_choose menu 2 "Self call"
pt_expect "%0: the menu is back" back
pt_expect "%0: the batch file ran itself again" has "$work/second.txt"
pt_expect "%0: no file of the folder ran as a script" test ! -e "$work/AGAIN_RAN"

pt_choose menu 3 "No path"
pt_expect "set PATH=: pause asks for a key" pt_wait_text menu "Press any key to continue" 30
pt_keys menu Space
pt_expect "set PATH=: the menu is back" back
pt_expect "set PATH=: dir listed the folder" grep -q "decoy.txt" "$work/nopath.txt"
pt_expect "set PATH=: no program of the folder ran" bash -c '! ls "$1"/PLANTED_* 2>/dev/null' _ "$work"

pt_choose menu 4 "Block"
pt_expect "block: the menu is back" back
pt_expect "block: md ran inside the block" test -d "$work/work"
pt_expect "block: del deleted in work" test ! -e "$work/work/w.tmp"
pt_expect "block: the menu folder keeps its files" test -e "$work/decoy.txt" -a -e "$work/merva.mnu" -a -e "$work/in.txt"

pt_choose menu 5 "Root"
pt_expect "root: the menu is back" back
pt_expect "root: cd .. at the root stays there" has "$root/up.txt"
pt_expect "root: nothing was written above the drive's root" test ! -e "$above/up.txt"

pt_choose menu 6 "Values"
pt_expect "values: the menu is back" back
pt_expect_eq "values: %CD% is the current folder" 'M:\MENU' "$(tr -d '\r\n' <"$work/cd.txt" | tr a-z A-Z)"
pt_expect "values: del \"%CD%\\a.tmp\" deleted there" test ! -e "$work/a.tmp"
pt_expect "values: and not at the drive's root" test -e "$root/root.tmp"
pt_expect "values: %ERRORLEVEL% after a failed type is not 0" test -e "$work/keep.tmp"
pt_expect_eq "values: %ERRORLEVEL% is 1" el=1 "$(tr -d '\r\n' <"$work/el.txt")"

pt_choose menu 7 "Temp"
pt_expect "temp: the menu is back" back
pt_expect "temp: TEMP names a drive's folder" grep -q '^[A-Za-z]:\\' "$work/temp.txt"
pt_expect "temp: that folder exists" has "$work/temp_ok.txt"

pt_choose menu 8 "Find"
pt_expect "find: the menu is back" back
pt_expect "find: the folder's tree is whole" test -e "$work/tree/deep/file.txt"
pt_expect "find: it found the line" grep -q -- "-delete me" "$work/found.txt"

pt_choose menu 9 "Read-only"
pt_expect "read-only: the menu is back" back
pt_expect_eq "read-only: the file keeps its bytes" "old" "$(tr -d '\r\n' <"$work/ro.txt")"

pt_choose menu A "Shift"
pt_expect "shift: the menu is back" back
pt_expect_eq "shift: the loop saw each argument once" "a b c" "$(tr -d '\r' <"$work/args.txt" | paste -sd' ')"

pt_choose menu B "Append"
pt_expect "append: the menu is back" back
pt_expect_eq "append: the entry is written in code page 866 with CR LF" \
  "$(cp866 'Новый пункт\r\n' | od -An -tx1)" "$(tail -c 13 "$work/merva.mnu" | od -An -tx1)"

pt_choose menu C "Many"
pt_expect "dir of 10,000 files: the menu is back" back 120
pt_expect_eq "dir of 10,000 files: every name listed" 10000 "$(grep -c '^f[0-9]*\.txt' "$work/many.txt")"

pt_keys menu Escape
pt_expect_eq "exit code" 0 "$(pt_wait_exit menu)"

# SIGTERM and SIGHUP while the entry's command ignores them.
gone() { [[ -n $1 && ! -e /proc/$1 ]]; }
for sig in TERM HUP; do
  name=sig-$sig
  rm -f "$work/ign.pid"
  start "$name"
  pt_choose "$name" D "Ignore"
  pt_expect "$sig: the command runs" pt__until 20 has "$work/ign.pid"
  child=$(pgrep -f 'sleep 4713' | head -n 1)
  kill -"$sig" "$(pt_pid "$name")"
  pt_expect_eq "$sig: the program ends by the signal" $((128 + $(kill -l "$sig"))) "$(pt_wait_exit "$name" 20)"
  pt_expect "$sig: the command that ignored it has ended" pt__until 10 gone "$(cat "$work/ign.pid")"
  pt_expect "$sig: what it started has ended" pt__until 10 gone "$child"
  pt_expect "$sig: the terminal is given back" pt_check_restored "$name"
done
pt_finish
