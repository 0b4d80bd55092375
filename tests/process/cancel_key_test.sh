#!/usr/bin/env bash
# The cancel key. The menu program keeps the cancel setting on, so Alt+C in
# any key wait (the menu box, the error dialog) ends the program the way a
# quit does: exit code 0 (the last ERRORLEVEL), the terminal given back.
# Ctrl+C stays a key there, and the menu goes on. On POSIX a SIGINT from
# outside ends the program the same way.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"
: "${MERVA_ERROR_DEMO:?the error demo program to test}"
here=$(cd "$(dirname "$0")/../.." && pwd)

work=$PT_SCRATCH/work
cp -r "$here/examples" "$work"
runs() { ! pt_ended "$1" "$2"; }

pt_start menu -C "$work" -- "$MERVA_EXE" mode=3
pt_expect "the main menu shows" pt_wait_text menu "Записать отметку в mark.txt"
pt_keys menu C-c
pt_expect "Ctrl+C does not end the program" runs menu 2
pt_keys menu M-c
pt_expect_eq "Alt+C in the menu box: exit code" 0 "$(pt_wait_exit menu)"
pt_expect "Alt+C in the menu box: the terminal is given back" pt_check_restored menu

pt_start demo -C "$work" -- "$MERVA_ERROR_DEMO"
pt_expect "the error dialog shows" pt_wait_text demo "Завершить"
pt_keys demo M-c
pt_expect_eq "Alt+C in the error dialog: exit code" 0 "$(pt_wait_exit demo)"
pt_expect "Alt+C in the error dialog: the terminal is given back" pt_check_restored demo

if ! pt_is_wine menu; then
  pt_start int -C "$work" -- "$MERVA_EXE" mode=3
  pt_expect "the main menu shows again" pt_wait_text int "Записать отметку в mark.txt"
  kill -INT "$(pt_pid int)"
  pt_expect_eq "SIGINT: exit code" 0 "$(pt_wait_exit int)"
  pt_expect "SIGINT: the terminal is given back" pt_check_restored int
fi
pt_finish
