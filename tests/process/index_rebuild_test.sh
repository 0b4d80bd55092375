#!/usr/bin/env bash
# An index built again and again over a shared table while one program seeks
# through it and another appends and seeks its own records: they wait for
# each build and then find every key, with no error; at the end the index
# holds every record once, in order.
source "$(dirname "$0")/harness.sh"
: "${MERVA_INDEX_DEMO:?the index demo program to test}"
demo=$MERVA_INDEX_DEMO

work=$PT_SCRATCH/work
mkdir -p "$work"

pt_start create -C "$work" -- "$demo" create names.dbf names.ntx 3000
pt_expect_eq "the table and its index are made" 0 "$(pt_wait_exit create 120)"

pt_start reader -C "$work" -- "$demo" read names.dbf names.ntx
pt_start writer -C "$work" -- "$demo" write names.dbf names.ntx 1
pt_expect "the reader seeks" pt_wait_text reader "reading" 60
pt_expect "the writer appends" pt_wait_text writer "writing" 60
pt_start builder -C "$work" -- "$demo" build names.dbf names.ntx 25
# Each role's exit code says how it went: 0 only when every build, seek and
# append worked with no miss and no error (the demo's tally, which the
# Windows console does not keep on the screen after the end, goes to the log).
pt_expect_eq "every build is made, with no error" 0 "$(pt_wait_exit builder 300)"
pt_expect_eq "the reader found every key, with no error" 0 "$(pt_wait_exit reader 120)"
pt_expect_eq "the writer found every record it appended, with no error" 0 "$(pt_wait_exit writer 120)"

# What each saw, for the log.
for name in builder reader writer; do echo "# $name: $(pt_final_screen "$name" | head -1 | sed 's/ *$//')"; done

pt_start check -C "$work" -- "$demo" check names.dbf names.ntx
pt_expect_eq "the index holds every record once, in order" 0 "$(pt_wait_exit check 120)"
pt_finish
