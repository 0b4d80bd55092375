#!/usr/bin/env bash
# A double click on a menu item that is not highlighted chooses it, with the
# bytes a terminal sends for it: a press and a release (xterm SGR mouse
# reports), then, once the first press has moved the highlight there, a
# second press and release on the same cell. The move empties the type-ahead,
# which must not make the program forget the first press.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"
here=$(cd "$(dirname "$0")/../.." && pwd)

work=$PT_SCRATCH/work
cp -r "$here/examples" "$work"

pt_start menu -C "$work" -- "$MERVA_EXE" mode=3
pt_expect "the menu shows" pt_ready menu "Esc или F10 выход"

# The second entry, "Записать отметку в mark.txt", stands on screen row 11
# (counted from 1); the scroll bar's thumb on column 58 follows the highlight.
row() { pt_capture menu | sed -n "$1p"; }
thumb_on() { [[ $(row "$1") == *"▓"* ]]; }
# A press and a release on screen row 11, column 30, as hex bytes.
click=$(printf '\e[<0;30;11M\e[<0;30;11m' | od -An -tx1)
click() { pt_send_hex menu $click; }
marked() { [[ -s $work/mark.txt ]]; }

pt_expect "the first entry is highlighted" pt_settle menu thumb_on 10
# The second press goes once the program has drawn the move of the highlight
# and waits for input again: before that the move would drop it. It has to
# come within the double-click time after the first, so the harness sends it
# the moment the program waits; a loaded machine may still be too slow once,
# so the double click gets three tries.
double_click() {
  local try written
  for try in 1 2 3; do
    thumb_on 10 || pt_keys menu Up
    pt_settle menu thumb_on 10 || return 1
    written=$(pt_written menu)
    click
    pt_answered menu "$written" || return 1
    click
    pt__until 5 marked && return 0
  done
  return 1
}
pt_expect "a double click on the second entry runs it" double_click
pt_expect_eq "the entry wrote mark.txt" "MERVA mark" "$(tr -d '\r\n' <"$work/mark.txt")"
pt_expect "the menu is back" pt_ready menu "Esc или F10 выход"

# One press alone only moves the highlight: once the key after it has been
# taken (Down, to the entry on row 13 past the separator), nothing has run.
rm -f "$work/mark.txt"
pt_keys menu Up
pt_expect "Up goes back to the first entry" pt_settle menu thumb_on 10
click
pt_expect "a single click moves the highlight" pt_settle menu thumb_on 11
pt_keys menu Down
pt_expect "the next key is taken" pt_settle menu thumb_on 13
pt_expect "a single click runs nothing" test ! -e "$work/mark.txt"

pt_keys menu Escape
pt_expect_eq "exit code" 0 "$(pt_wait_exit menu)"
pt_expect "the terminal is given back" pt_check_restored menu
pt_finish
