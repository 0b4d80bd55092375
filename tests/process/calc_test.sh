#!/usr/bin/env bash
# The calculator in the real program: over the menu box of the bundled menu
# tree, Alt+K opens it; 2+2, SQRT(2), 1/0 and an amount in words are
# evaluated; a character past the end of the full 300-character input is
# refused with the bell; Down lists the history, Up moves in it and Esc
# closes it; F1 shows
# the help; Esc closes the calculator and the menu box is back as it was and
# still works. Over a field-entry screen (a demo program binding Alt+K as the
# menu does), the field's text is the first input, each time the calculator
# opens over it, and Ctrl+Enter types the result into the field.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"
: "${MERVA_CALC_DEMO:?the calculator demo program to test}"
here=$(cd "$(dirname "$0")/../.." && pwd)

work=$PT_SCRATCH/work
cp -r "$here/examples" "$work"

pt_start menu -C "$work" -- "$MERVA_EXE" mode=3
pt_expect "the menu shows" pt_ready menu "Esc или F10 выход" 60
menu_before=$(pt_capture menu)
row() { pt_capture "$1" | sed -n "$2p"; }
# The result line of the window at its first place (screen row 13).
result_is() {
  local line; line=$(row menu 14)
  [[ ${line:21:34} == *"$1"* ]]
}

# The calculator empties the type-ahead as it opens: the input goes once it waits.
# As it closes it restores the screen, pauses 0.12 s and then empties the
# type-ahead: a close is over once the program waits past that pause.
closes() { pt_settle_past "$1" 0.2 "${@:2}"; }
pt_keys menu M-k
pt_expect "Alt+K opens the calculator over the menu box" pt_ready menu "Калькулятор"
pt_type menu "2+2"
pt_keys menu Enter
pt_expect "2+2 gives 4" pt__until 10 result_is "               4                "
pt_type menu "SQRT(2)"
pt_keys menu Enter
pt_expect "SQRT(2) gives its fourteen decimals without the trailing zero" pt__until 10 result_is "1.4142135623731"
pt_type menu "1/0"
pt_keys menu Enter
pt_expect "1/0 shows the error line" pt__until 10 result_is "О ш и б к а !"
pt_type menu "PEREVOD(1234.56)"
pt_keys menu Enter
pt_expect "the amount in words" pt__until 10 result_is "Одна тысяча"
pt_expect "the calculator stays open" pt_wait_text menu "F1: помощь, ESC: выход" 2

# The input holds 300 characters: 299 of "1+1+...+1" and a "0" fill it, and a
# further "5" is refused with the bell (switched on here; a terminal's bell,
# a beep in Windows) instead of being typed over the "0": 149 ones and a ten
# give 159.
pt_type menu "SET(26,.T.)"
pt_keys menu Enter
pt_expect "the bell setting is switched on" pt__until 10 result_is ".f. - ложь"
long="1$(printf '+1%.0s' {1..149})"
pt_type menu "${long}0"
bells() { tr -cd '\a' <"$(pt_log menu)" | wc -c; }
bells_before=$(bells)
pt_type menu "5"
if ! pt_is_wine menu; then
  rang() { (( $(bells) > bells_before )); }
  pt_expect "a character past the end of the full input rings the bell" pt__until 10 rang
fi
pt_keys menu Enter
pt_expect "and is not typed over the last one: 159" pt__until 10 result_is "              159               "

pt_keys menu Down
listed() { [[ $(row menu 17) == *"1/0"* && $(row menu 18) == *"SQRT(2)"* && $(row menu 19) == *"2+2"* ]]; }
pt_expect "Down lists the history, most recent first" pt_settle menu listed
pt_keys menu Up Escape
pt_expect "Esc closes the list, the calculator is back" pt_ready menu "F1: помощь, ESC: выход"

pt_keys menu F1
pt_expect "F1 shows the help" pt_ready menu "нажмите любую клавишу"
pt_keys menu x
pt_expect "a key ends the help" pt_ready menu "Калькулятор"

# The calculator empties the type-ahead as it closes, after its exit effect.
pt_keys menu Escape
closed() { [[ $(pt_capture menu) == "$menu_before" ]]; }
pt_expect "Esc closes it and the menu box is as it was" closes menu closed
pt_keys menu Down
moved() { [[ $(pt_capture menu) != "$menu_before" ]]; }
pt_expect "the menu box still takes keys" pt_settle menu moved
pt_keys menu Escape
pt_expect_eq "exit code" 0 "$(pt_wait_exit menu)"
pt_expect "the terminal is given back" pt_check_restored menu

# Over a field: the field's text is the first input, Ctrl+Enter types the result.
pt_start field -- "$MERVA_CALC_DEMO"
pt_tmux set -s extended-keys on
pt_expect "the field screen shows" pt_ready field "calc demo" 60
field_text_is() { [[ $(row field 4 | sed "s/ *$//") == "amount    $1" ]]; }
# The field's text is the input, also when the calculator opens a second time
# over the same field. The screen below the calculator, but for the top row,
# where the reader's scoreboard (on in the demo) shows the insert mode the
# calculator leaves on.
below() { pt_capture field | tail -n +2; }
field_before=$(below)
pt_keys field M-k
pt_expect "Alt+K opens the calculator over the field" pt_ready field "Калькулятор"
pt_keys field Escape
# The exit effect over, the screen below is back as it was.
field_back() { [[ $(below) == "$field_before" ]]; }
pt_expect "Esc closes the calculator over the field" closes field field_back
pt_type field "125"
pt_expect "the field takes the text" pt__until 10 field_text_is "125"
field_before=$(below)
input_is() { [[ $(row field 12) == *"│ $1 "* ]]; }
pt_keys field M-k
pt_expect "Alt+K opens it over the field with its text" pt_ready field "Калькулятор"
pt_expect "the field's text is the first input" pt__until 10 input_is 125
pt_keys field Escape
pt_expect "Esc closes it again" closes field field_back
pt_keys field M-k
pt_expect "Alt+K opens it again over the same field" pt_ready field "Калькулятор"
pt_expect "the field's text is the first input again" pt__until 10 input_is 125
pt_type field "6*7"
pt_keys field Enter
field_result() { [[ $(row field 14) == *" 42 "* ]]; }
pt_expect "6*7 gives 42" pt__until 10 field_result
if pt_is_wine field; then
  # Wine's console in a terminal passes Ctrl+Enter as Ctrl+J.
  pt_keys field C-j
else
  pt_keys field C-Enter
fi
pt_expect "Ctrl+Enter types the result into the field after its text" pt__until 10 field_text_is 12542
pt_keys field Enter
pt_expect "the field holds the result" pt_wait_text field "amount=[12542]" 10
pt_keys field F10
pt_expect_eq "the field screen ends" 0 "$(pt_wait_exit field)"
pt_expect "the terminal is given back after the field screen" pt_check_restored field
pt_finish
