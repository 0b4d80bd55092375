#!/usr/bin/env bash
# A menu file written whole ends with the DOS end-of-file byte 0x1A, and an
# entry appended to it later ("echo ...>> merva.mnu") follows that byte. The
# menu shows both entries, and the byte makes no entry of its own.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"

work=$PT_SCRATCH/work
mkdir -p "$work"
printf 'Title\r\nF:First entry\r\n  rem\r\n\x1a' >"$work/merva.mnu"
printf 'A:Appended entry\r\n  echo appended> appended.txt\r\n' >>"$work/merva.mnu"

pt_start menu -C "$work" -- "$MERVA_EXE" mode=3
pt_expect "the menu shows" pt_wait_text menu "First entry"
pt_expect "the entry after the end-of-file byte shows" pt_wait_text menu "Appended entry" 5
# The box: its title row, the two entries, its footer row.
box=$(pt_capture menu | grep -nE "Title|First entry|Appended entry|└" | cut -d: -f1 | tr '\n' ' ')
first=${box%% *}
pt_expect_eq "the box holds the two entries and nothing else" \
  "$first $((first + 1)) $((first + 2)) $((first + 3)) " "$box"

pt_keys menu Escape
pt_expect_eq "exit code" 0 "$(pt_wait_exit menu)"
pt_expect "the terminal is given back" pt_check_restored menu
pt_finish
