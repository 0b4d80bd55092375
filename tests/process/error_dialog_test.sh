#!/usr/bin/env bash
# A real run-time error (an array index out of bounds) reaches the error
# handler: the error log is written, the dialog offers "Завершить", and
# choosing it prints the report, waits for a key and ends with exit code 1,
# the terminal given back and the report still on the user's screen.
source "$(dirname "$0")/harness.sh"
: "${MERVA_ERROR_DEMO:?the error demo program to test}"

work=$PT_SCRATCH/work
mkdir -p "$work"
pt_start demo -C "$work" -- "$MERVA_ERROR_DEMO"

pt_expect "the dialog shows" pt_wait_text demo "Завершить"
pt_expect "the message names the error" pt_wait_text demo "Переполнение массива"
pt_expect "the error log is written before the dialog" test -s "$work/merva_error.log"
pt_keys demo Enter
pt_expect "the report asks for a key" pt_wait_text demo "Запишите сообщение об ошибке"
pt_expect "the report names the place" pt_ready demo "Ошибка в ...: DEMO("
pt_keys demo Space
pt_expect_eq "exit code" 1 "$(pt_wait_exit demo)"
pt_expect "the terminal is given back" pt_check_restored demo
after=$(pt_capture demo)
pt_expect "the report stays after the end: the message" grep -qF "Переполнение массива" <<<"$after"
pt_expect "the report stays after the end: the place" grep -qF "Ошибка в ...: DEMO(" <<<"$after"
log=$(iconv -f CP866 -t UTF-8 "$work/merva_error.log" 2>/dev/null || cat "$work/merva_error.log")
pt_expect "the log names the bound error" grep -q "Description .......: Переполнение массива" <<<"$log"
pt_expect "the log traces the place" grep -q "^DEMO  *:" <<<"$log"
pt_finish
