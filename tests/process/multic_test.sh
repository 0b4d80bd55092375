#!/usr/bin/env bash
# The check-list dialog with real keys in a real terminal, natively and under
# Wine: Space marks the highlighted item, Down moves, Enter accepts the marks
# (their numbers); "+" marks every item, "-" unmarks every item and "*"
# turns every mark over; Esc abandons the dialog (NIL) whatever was marked.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EVAL_DEMO:?the expression demo program to test}"

dialog="MULTIC({'Отметьте отделы'}, {'Бухгалтерия', 'Касса', 'Склад'})"
row_with() { pt_capture "$1" | grep -F -- "$2"; }
has() { row_with "$1" "$2" >/dev/null; }

# Keys sent while Wine's console still starts are lost: press Space until the
# first item shows its mark.
marked_first() {
  pt_keys "$1" Space
  pt__until 1 has "$1" "[X] Бухгалтерия"
}

pt_start accept -- "$MERVA_EVAL_DEMO" "$dialog"
pt_expect "the dialog shows its heading" pt_wait_text accept "Отметьте отделы"
pt_expect "and every item unmarked" has accept "[ ] Склад"
pt_expect "Space marks the highlighted item" pt__until 20 marked_first accept
pt_keys accept Down Down Space
pt_expect "Down and Space mark the third item" pt__until 5 has accept "[X] Склад"
pt_expect "the second stays unmarked" has accept "[ ] Касса"
pt_keys accept Enter
pt_expect "Enter gives the numbers of the marked items" pt_seen_text accept "= {1, 3}" 10
pt_keys accept q
pt_expect_eq "the program ends" 0 "$(pt_wait_exit accept)"
pt_expect "the terminal is given back" pt_check_restored accept

pt_start all -- "$MERVA_EVAL_DEMO" "$dialog"
pt_expect "the dialog shows" pt_wait_text all "Отметьте отделы"
pt_expect "Space marks the first item" pt__until 20 marked_first all
all_marked() { has all "[X] Бухгалтерия" && has all "[X] Касса" && has all "[X] Склад"; }
all_marked_but_second() { has all "[X] Бухгалтерия" && has all "[ ] Касса" && has all "[X] Склад"; }
none_marked() { has all "[ ] Бухгалтерия" && has all "[ ] Касса" && has all "[ ] Склад"; }
pt_keys all +
pt_expect "'+' marks every item" pt__until 5 all_marked
pt_keys all -
pt_expect "'-' unmarks every item" pt__until 5 none_marked
pt_keys all Down Space '*'
pt_expect "'*' turns every mark over" pt__until 5 has all "[ ] Касса"
pt_expect "the others become marked" all_marked_but_second
pt_keys all Enter
pt_expect "Enter gives the marks" pt_seen_text all "= {1, 3}" 10
pt_keys all q
pt_expect_eq "the program ends" 0 "$(pt_wait_exit all)"

pt_start cancel -- "$MERVA_EVAL_DEMO" "$dialog"
pt_expect "the dialog shows" pt_wait_text cancel "Отметьте отделы"
pt_expect "Space marks the first item" pt__until 20 marked_first cancel
pt_keys cancel Escape
pt_expect "Esc abandons the dialog" pt_seen_text cancel "= NIL" 10
pt_keys cancel q
pt_expect_eq "the program ends" 0 "$(pt_wait_exit cancel)"
pt_finish
