#!/usr/bin/env bash
# A program that ends with a table still open: the table is closed on the way
# out (its appended record and header reach the disk) and the program ends
# cleanly, also when the end comes through QUIT.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EVAL_DEMO:?the expression demo program to test}"

work=$PT_SCRATCH/work
mkdir -p "$work"
open="DBCREATE('kept', {{'NAME', 'C', 8, 0}}), DBUSEAREA(.T.,, 'kept'), DBAPPEND(), FIELDPUT(1, 'appended')"

pt_start normal -C "$work" -- "$MERVA_EVAL_DEMO" "($open, RECCOUNT())"
pt_expect "the table is open with its record" pt_seen_text normal "= 1" 20
pt_keys normal q
pt_expect_eq "the program ends cleanly" 0 "$(pt_wait_exit normal)"
pt_expect "the record reached the disk" grep -q appended "$work/kept.dbf"
pt_expect_eq "and the header counts it" 1 "$(od -An -tu4 -j4 -N4 "$work/kept.dbf" | tr -d ' ')"

rm -f "$work/kept.dbf"
pt_start quit -C "$work" -- "$MERVA_EVAL_DEMO" "($open, ERRORLEVEL(3), __QUIT())"
pt_expect_eq "QUIT ends it with its exit code" 3 "$(pt_wait_exit quit)"
pt_expect "the record reached the disk" grep -q appended "$work/kept.dbf"
pt_finish
