#!/usr/bin/env bash
# Real keys in a field-entry screen of a real executable (examples/field_demo):
# a 300-character text shown 29 columns wide and a second field captioned
# "&2". Ctrl+Backspace deletes the word left of the cursor, a Cyrillic letter
# typed in UTF-8 is typed, Ctrl+Left and Ctrl+Y delete from the last word to
# the end, Alt+2 jumps to the second field, Ctrl+X copies its value and
# Shift+Tab goes back, where Ctrl+V pastes it. (Wine's console passes no Home
# or End from a terminal, so the keys here do without them.)
source "$(dirname "$0")/harness.sh"
: "${MERVA_FIELD_DEMO:?the field demo program to test}"

pt_start field -- "$MERVA_FIELD_DEMO"
pt_tmux set -s extended-keys on
row() { pt_capture field | sed -n "$1p"; }
has_row() { [[ $(row "$1") == "$2" ]]; }
# Keys typed while Wine's console still starts are lost: the text goes once
# the screen waits for keys.
pt_expect "the screen shows" pt_ready field "field demo" 60
pt_type field "hello world"
pt_expect "a text is typed into the first field" pt__until 20 has_row 6 "text      hello world"
if pt_is_wine field; then
  # Wine's console passes no Ctrl+Backspace: the word goes by Backspace.
  pt_keys field BSpace BSpace BSpace BSpace BSpace
else
  pt_keys field C-BSpace
fi
pt_expect "the word left of the cursor is deleted" pt__until 10 has_row 6 "text      hello"
pt_type field "Ёж"
pt_expect "a Cyrillic letter typed in UTF-8 is typed" pt__until 10 has_row 6 "text      hello Ёж"
pt_keys field C-Left C-y
pt_expect "Ctrl+Left and Ctrl+Y delete the last word" pt__until 10 has_row 6 "text      hello"
pt_keys field M-2
pt_type field "xy"
pt_expect "Alt+2 jumps to the field captioned &2" pt__until 10 has_row 8 "second    xy"
pt_keys field C-x BTab Right Right Right Right Right C-v
pt_expect "Ctrl+X copies, Shift+Tab goes back, Ctrl+V pastes" pt__until 10 has_row 6 "text      helloxy"
pt_keys field Enter Enter
pt_expect "the screen ends with the first value" pt_wait_text field "text1=[helloxy]" 10
pt_expect "and the second" pt_wait_text field "text2=[xy]" 5
pt_keys field F10
pt_expect_eq "F10 ends the program" 0 "$(pt_wait_exit field)"
pt_expect "the terminal is given back" pt_check_restored field
pt_finish
