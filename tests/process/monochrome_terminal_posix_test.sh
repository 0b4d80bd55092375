#!/usr/bin/env bash
# A terminal whose description names no colours (TERM=vt100) gets the
# monochrome palette: ISCOLOR() is false, and the desktop and the hint line
# are drawn without the blue of the colour set. A terminal with colours
# (xterm-256color) keeps the colour set.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"
here=$(cd "$(dirname "$0")/../.." && pwd)

# A blue background (palette colours 3 and 50 of the colour set) anywhere on the screen.
blue_shown() { pt_capture "$1" -e | grep -qE $'\e\\[([0-9]+;)*44(;[0-9]+)*m'; }
# The calculator's answer to ISCOLOR() on its result line (screen row 14).
iscolor_is() {
  local name=$1 want=$2
  opened() { pt_keys "$name" M-k; pt_wait_text "$name" "Калькулятор" 2; }
  pt__until 20 opened || return 1
  pt_ready "$name" "Калькулятор" 10 || return 1  # it empties the type-ahead as it opens
  pt_type "$name" "ISCOLOR()"
  pt_keys "$name" Enter
  answered() { pt_capture "$name" | sed -n 14p | grep -qF -- "$want"; }
  pt__until 10 answered
}

for term in vt100 xterm-256color; do
  work=$PT_SCRATCH/work-$term
  cp -r "$here/examples" "$work"
  pt_start "$term" -C "$work" -e TERM=$term -- "$MERVA_EXE" mode=3
  pt_expect "$term: the menu shows" pt_wait_text "$term" "Esc или F10 выход"
  menu_screen=$(pt_capture "$term")
  if [[ $term == vt100 ]]; then
    pt_expect "$term: no blue on the screen" eval '! blue_shown $term'
    pt_expect "$term: ISCOLOR() is false" iscolor_is "$term" ".f. - ложь"
  else
    pt_expect "$term: the desktop and hint line are blue" blue_shown "$term"
    pt_expect "$term: ISCOLOR() is true" iscolor_is "$term" ".t. - истина"
  fi
  pt_keys "$term" Escape
  # The exit effect over, the menu box is back as it was.
  closed() { [[ $(pt_capture "$term") == "$menu_screen" ]]; }
  pt_expect "$term: Esc closes the calculator" pt__until 10 closed
  # The menu box empties the type-ahead once the calculator is back, so an
  # Esc sent as the screen returns may be dropped: send it until the end.
  esc_ends() { pt_keys "$term" Escape; pt_ended "$term" 3; }
  pt__until 30 esc_ends
  pt_expect_eq "$term: exit code" 0 "$(pt_wait_exit "$term")"
  pt_expect "$term: the terminal is given back" pt_check_restored "$term"
done
pt_finish
