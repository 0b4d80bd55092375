#!/usr/bin/env bash
# Two programs of the Windows build under Wine append to one shared table at
# the same time, each 10,000 records through ADD_REC with its own number and
# a sequence: the table then holds exactly 20,000 records, each pair of
# writer and sequence once, and its header counts them all.
source "$(dirname "$0")/harness.sh"
: "${MERVA_NET_LOCK_DEMO:?the lock demo program to test}"

work=$PT_SCRATCH/work
mkdir -p "$work"
each=10000
exe=$(pt_winpath "$MERVA_NET_LOCK_DEMO")

pt_start pair -C "$work" -- cmd.exe /c \
  "$exe create many.dbf && (start /b $exe append many.dbf $each 1 & $exe append many.dbf $each 2)"
both_done() { [[ -f $work/many.dbf.1.done && -f $work/many.dbf.2.done ]]; }
pt_expect "both writers end" pt__until 280 both_done
pt_expect_eq "cmd.exe ends well" 0 "$(pt_wait_exit pair 60)"

pt_start check -C "$work" -- "$MERVA_NET_LOCK_DEMO" check many.dbf 2 "$each"
pt_expect_eq "every record once, none lost" 0 "$(pt_wait_exit check 60)"

# The header's count and the file's size agree: the header's length, then
# records of 1 + 2 + 6 bytes, then the end-of-file byte.
le() { od -An "-tu$3" -j "$2" "-N$3" "$1" | tr -d ' '; }
table=$work/many.dbf
pt_expect_eq "the header counts every record" $((2 * each)) "$(le "$table" 4 4)"
pt_expect_eq "the record length" 9 "$(le "$table" 10 2)"
pt_expect_eq "the file holds every record" $(($(le "$table" 8 2) + 2 * each * 9 + 1)) "$(stat -c %s "$table")"
pt_finish
