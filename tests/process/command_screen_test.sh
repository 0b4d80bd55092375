#!/usr/bin/env bash
# A command runs on the program's own screen: the desktop is painted first
# and the command's output appears over it, on the alternate screen, with the
# terminal's own modes for the child (its input echoed, a visible cursor).
# Afterwards the program takes the terminal back and repaints the whole
# screen, so nothing of the command's output is left on the menu.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"

work=$PT_SCRATCH/work
mkdir -p "$work"
printf 'MERVA-CHILD-OUT\r\n' >"$work/marker.txt"
shopt -s nocasematch
if [[ $MERVA_EXE == *.exe ]]; then
  command='type marker.txt & pause'
else
  # A line is cmd's language on POSIX too: the shell's part is a script.
  printf '%s\n' 'cat marker.txt; read answer; printf "%s\n" "$answer" >answer.txt' >"$work/child.sh"
  command='sh child.sh'
fi
shopt -u nocasematch
printf 'Меню команд\r\nК:Команда на экране программы\r\n    %s\r\n' "$command" |
  iconv -f UTF-8 -t CP866 >"$work/merva.mnu"

pt_start menu -C "$work" -- "$MERVA_EXE" mode=3
pt_expect "the menu shows" pt_ready menu "Команда на экране программы"
pt_keys menu Enter
pt_expect "the command's output shows" pt_wait_text menu "MERVA-CHILD-OUT"
screen=$(pt_capture menu)
pt_expect "the output stands over the desktop" grep -qE '^░MERVA-CHILD-OUT░{64}$' <<<"$screen"
pt_expect "the rest of the screen is the desktop" grep -qE '^░{80}$' <<<"$screen"
lacks() { ! grep -qF -- "$2" <<<"$1"; }
pt_expect "the menu is not on the screen while the command runs" lacks "$screen" "Команда на экране программы"
if pt_is_wine menu; then
  pt_keys menu Space
else
  pt_expect_eq "the child runs on the alternate screen with a visible cursor" \
    "alternate=1 cursor=1" "$(pt_flags menu | cut -d' ' -f1-2)"
  pt_type menu "typed-by-user"
  pt_expect "the child's input is echoed" pt_wait_text menu "typed-by-user" 5
  pt_keys menu Enter
  answered() { [[ -s $work/answer.txt ]]; }
  pt_expect "the child read a whole line" pt__until 10 answered
  pt_expect_eq "the line the child read" "typed-by-user" "$(cat "$work/answer.txt")"
fi
# Back in the menu's key wait, the program has drawn all it draws.
pt_expect "the menu comes back" pt_ready menu "Команда на экране программы"
pt_expect "the whole screen is repainted" lacks "$(pt_capture menu)" MERVA-CHILD-OUT
pt_keys menu Escape
pt_expect_eq "exit code" 0 "$(pt_wait_exit menu)"
pt_expect "the terminal is given back" pt_check_restored menu
pt_finish
