#!/usr/bin/env bash
# Run-time errors in the real menu program, raised from the calculator:
# - an idle task added there whose call fails (CTOA(1) calls AT with the
#   text ";") reaches the error dialog after the calculator, which shows the
#   argument ";" on its line; "Завершить" ends the program with exit code 1;
# - with the runtime switch //NOALERT the same error goes to the console
#   report at once, without the dialog;
# - the error handler's own functions are no functions an expression can
#   call: DEFERROR(ERRORNEW()) is an error line in the calculator and the menu
#   goes on; an infinite or not-a-number result shows as an overflow, with
#   its point.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"
here=$(cd "$(dirname "$0")/../.." && pwd)

row() { pt_capture "$1" | sed -n "$2p"; }
# Keys typed while Wine's console still starts are lost: press until it opens.
open_calculator() {
  local name=$1
  opened() { pt_keys "$name" M-k; pt_wait_text "$name" "Калькулятор" 2; }
  # It empties the type-ahead as it opens: the input goes once it waits.
  pt__until 20 opened && pt_ready "$name" "Калькулятор" 10
}
evaluate() { pt_type "$1" "$2"; pt_keys "$1" Enter; }
# The calculator's result line (screen row 14) shows the text.
result_is() { [[ $(row "$1" 14) == *"$2"* ]]; }

declare -A menu_screen
start_menu() {
  local name=$1; shift
  cp -r "$here/examples" "$PT_SCRATCH/work-$name"
  pt_start "$name" -C "$PT_SCRATCH/work-$name" -- "$MERVA_EXE" mode=3 "$@"
  pt_expect "$name: the menu shows" pt_wait_text "$name" "Esc или F10 выход" 30
  menu_screen[$name]=$(pt_capture "$name")
  pt_expect "$name: Alt+K opens the calculator" open_calculator "$name"
}

start_menu dialog
evaluate dialog "HB_IDLEADD({|| CTOA(1)})"
pt_expect "the idle task's error shows the dialog" pt_wait_text dialog "Завершить" 20
pt_expect "the dialog shows the text argument ; on its line" pt_ready dialog "[ 1] = Type: C Val: ; [ 2] = Type: N Val: 1)" 5
pt_keys dialog Enter
pt_expect "Завершить gives the report" pt_ready dialog "Запишите сообщение об ошибке" 20
pt_keys dialog Space
pt_expect_eq "exit code after the dialog" 1 "$(pt_wait_exit dialog)"
pt_expect "the terminal is given back after the dialog" pt_check_restored dialog

start_menu noalert //NOALERT
evaluate noalert "HB_IDLEADD({|| CTOA(1)})"
pt_expect "//NOALERT: the error goes to the report at once" pt_wait_text noalert "Запишите сообщение об ошибке" 20
pt_expect "//NOALERT: no dialog was shown" eval '! grep -qaF "Завершить" "$(pt_log noalert)"'
pt_keys noalert Space
pt_expect_eq "//NOALERT: exit code" 1 "$(pt_wait_exit noalert)"
pt_expect "//NOALERT: the terminal is given back" pt_check_restored noalert

start_menu calc
evaluate calc "DEFERROR(ERRORNEW())"
pt_expect "DEFERROR cannot be called from the calculator" pt__until 10 result_is calc "О ш и б к а !"
evaluate calc "ARGUMENTS(ERRORNEW())"
pt_expect "nor ARGUMENTS" pt__until 10 result_is calc "О ш и б к а !"
evaluate calc "10^400"
pt_expect "an infinite result is an overflow with its point" pt__until 10 result_is calc "**************.**************"
evaluate calc "2+2"
pt_expect "the calculator goes on" pt__until 10 result_is calc "               4                "
evaluate calc "LOG(-1)"
pt_expect "not a number is an overflow with its point" pt__until 10 result_is calc "**************.**************"
pt_keys calc Escape
# The exit effect over, the menu box is back as it was.
menu_back() { [[ $(pt_capture calc) == "${menu_screen[calc]}" ]]; }
pt_expect "Esc closes the calculator and the menu is still there" pt__until 10 menu_back
# Keys pressed while the calculator's closing effect and pause still run are
# dropped on purpose; the menu must be waiting for input before the last Esc.
pt_expect "the menu waits for a key again" pt_settle_past calc 0.2 menu_back
pt_keys calc Escape
pt_expect_eq "the menu ends normally" 0 "$(pt_wait_exit calc)"
pt_expect "the terminal is given back after the calculator" pt_check_restored calc
pt_finish
