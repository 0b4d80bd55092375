#!/usr/bin/env bash
# "merva mode=3" started in an empty folder paints the desktop: the whole
# screen filled with "░" and "версия 2.0" at the top left. With no menu file
# there it ends by itself (or, once the menu says that no menu file was
# found, after a key), with exit code 0 and the terminal given back.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"

work=$PT_SCRATCH/work
mkdir -p "$work"
pt_start merva -C "$work" -- "$MERVA_EXE" mode=3

pt_expect "the version shows" pt_seen_text merva "версия 2.0"
pt_expect "the desktop fill shows" pt_seen_text merva "░"

fill=$(printf '░%.0s' {1..70})
first_row=$(pt_final_screen merva | head -n 1)
pt_expect_eq "the top row is the version and then fill to column 80" "версия 2.0$fill" "$first_row"

# A key ends a message that waits for one; a program that has already ended
# does not read it.
pt_ended merva 2 || pt_keys merva Escape
pt_expect_eq "exit code" 0 "$(pt_wait_exit merva)"
pt_expect "the terminal is given back" pt_check_restored merva
pt_finish
