#!/usr/bin/env bash
# The cancel key. The menu program keeps the cancel setting on, so Alt+C in
# any key wait (the menu box, the error dialog) ends the program the way a
# quit does: exit code 0 (the last ERRORLEVEL), the terminal given back.
# Ctrl+C stays a key there, and the menu goes on. On POSIX a SIGINT from
# outside ends the program the same way. A runaway expression typed into the
# calculator, which never waits for a key, is ended by both as well.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"
: "${MERVA_ERROR_DEMO:?the error demo program to test}"
here=$(cd "$(dirname "$0")/../.." && pwd)

work=$PT_SCRATCH/work
cp -r "$here/examples" "$work"
runs() { ! pt_ended "$1" "$2"; }

pt_start menu -C "$work" -- "$MERVA_EXE" mode=3
pt_expect "the main menu shows" pt_ready menu "Записать отметку в mark.txt"
pt_keys menu C-c
pt_expect "Ctrl+C does not end the program" runs menu 2
pt_keys menu M-c
pt_expect_eq "Alt+C in the menu box: exit code" 0 "$(pt_wait_exit menu)"
pt_expect "Alt+C in the menu box: the terminal is given back" pt_check_restored menu

pt_start demo -C "$work" -- "$MERVA_ERROR_DEMO"
pt_expect "the error dialog shows" pt_ready demo "Завершить"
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
# The calculator over the menu box evaluates an endless loop (or a long
# wait that takes no key): the window stays as it was (no result comes)
# while the program runs on.
runaway() {
  local name=$1 expr=${2:-'DO_WHILE(".T.",{||.T.})'}
  pt_start "$name" -C "$work" -- "$MERVA_EXE" mode=3
  pt_expect "$name: the main menu shows" pt_wait_text "$name" "Записать отметку в mark.txt"
  opened() {
    pt_keys "$name" M-k
    pt_wait_text "$name" "Калькулятор" 2
  }
  pt_expect "$name: Alt+K opens the calculator" pt__until 20 opened
  # It empties the type-ahead as it opens: the input goes once it waits.
  pt_expect "$name: the calculator waits for the input" pt_ready "$name" "Калькулятор" 10
  pt_type "$name" "$expr"
  pt_keys "$name" Enter
  pt_expect "$name: it runs on" runs "$name" 2
  no_result() { ! pt_capture "$name" | grep -q -e "NIL" -e "О ш и б к а"; }
  pt_expect "$name: no result while it runs" no_result
}
runaway loop
pt_keys loop M-c
pt_expect_eq "Alt+C in an endless loop: exit code" 0 "$(pt_wait_exit loop)"
pt_expect "Alt+C in an endless loop: the terminal is given back" pt_check_restored loop

if ! pt_is_wine menu; then
  runaway intloop
  kill -INT "$(pt_pid intloop)"
  pt_expect_eq "SIGINT in an endless loop: exit code" 0 "$(pt_wait_exit intloop)"
  pt_expect "SIGINT in an endless loop: the terminal is given back" pt_check_restored intloop
fi
# A sleep of 20 seconds and a tone of 55 end within moments of the key.
n=0
for wait in 'HB_IDLESLEEP(20)' 'TONE(440,999)'; do
  n=$((n + 1))
  runaway "sleep$n" "$wait"
  pt_keys "sleep$n" M-c
  pt_expect_eq "Alt+C in $wait: exit code" 0 "$(pt_wait_exit "sleep$n" 5)"
  pt_expect "Alt+C in $wait: the terminal is given back" pt_check_restored "sleep$n"
  if ! pt_is_wine menu; then
    runaway "intsleep$n" "$wait"
    kill -INT "$(pt_pid "intsleep$n")"
    pt_expect_eq "SIGINT in $wait: exit code" 0 "$(pt_wait_exit "intsleep$n" 5)"
    pt_expect "SIGINT in $wait: the terminal is given back" pt_check_restored "intsleep$n"
  fi
done
pt_finish
