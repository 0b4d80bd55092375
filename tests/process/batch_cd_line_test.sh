#!/usr/bin/env bash
# A "cd" line whose folder name is followed by a command separator and a
# redirection ("cd tools & echo done> done.txt") is more than a folder change:
# the entry runs as a batch file, and under cmd (the Windows build under Wine)
# the echo writes done.txt in that folder. A "cd" line of a folder name alone,
# even one holding batch words, stays a folder change the menu follows.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"

# Each menu has the entry under test first, where the highlight starts.
work=$PT_SCRATCH/work
mkdir -p "$work/tools/echoes (x86)"
printf 'Title\r\nW:cd and echo\r\n  cd tools & echo done> done.txt\r\nStay\r\n  rem\r\n' >"$work/merva.mnu"
printf 'Title\r\nX:Into echoes\r\n  cd echoes (x86)\r\n' >"$work/tools/merva.mnu"
printf 'Back here\r\n  cd ..\r\n' >"$work/tools/echoes (x86)/merva.mnu"

pt_start batch -C "$work" -- "$MERVA_EXE" mode=3
pt_expect "the menu shows" pt_ready batch "cd and echo"
pt_keys batch Enter
if pt_is_wine batch; then
  done_file() { [[ $(tr -d '\r\n ' <"$work/tools/done.txt" 2>/dev/null) == done ]]; }
  pt_expect "cmd ran both commands: done.txt is in the folder" pt__until 20 done_file
else
  batch_file() { grep -qaF "cd tools & echo done> done.txt" "$work/\$cmd.bat" 2>/dev/null; }
  pt_expect "the entry ran as a batch file" pt__until 20 batch_file
fi
pt_expect "the menu stays in its folder" pt_ready batch "Stay" 20
pt_keys batch Escape
pt_expect_eq "exit code" 0 "$(pt_wait_exit batch)"
pt_expect "the terminal is given back" pt_check_restored batch

pt_start folder -C "$work/tools" -- "$MERVA_EXE" mode=3
pt_expect "the second menu shows" pt_ready folder "Into echoes"
pt_keys folder Enter
pt_expect "a folder name holding batch words is a folder change" pt_ready folder "Back here" 20
pt_keys folder Escape
pt_expect_eq "exit code after the folder change" 0 "$(pt_wait_exit folder)"
pt_finish
