#!/usr/bin/env bash
# A hotkey and a Down typed in one burst (one write to the terminal): the
# hotkey walks the highlight to its item, and the Down, delivered with it but
# not yet read when the walk empties the type-ahead, is dropped; Enter then
# runs the hotkey's item.
# POSIX only: Wine's console turns the bytes of one terminal write into
# separate input records at its own pace, so under load the Down can arrive
# after the walk and the burst is no longer one delivery.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"

work=$PT_SCRATCH/work
mkdir -p "$work"
printf 'Меню\r\n1:Один\r\n    echo one> chosen.txt\r\n2:Два\r\n    echo two> chosen.txt\r\n3:Три\r\n    echo three> chosen.txt\r\n' |
  iconv -f UTF-8 -t CP866 >"$work/merva.mnu"

pt_start menu -C "$work" -- "$MERVA_EXE" mode=3
pt_expect "the menu shows" pt_ready menu "Три"
pt_type menu $'2\e[B'
# The walk over, the highlight stands on the hotkey's item, not one below,
# and the program waits for the next key.
pt_expect "the walk ends on the hotkey's item" pt_settle menu pt_menu_at menu "Два"
pt_keys menu Enter
chosen() { [[ -s $work/chosen.txt ]]; }
pt_expect "an entry ran" pt__until 20 chosen
pt_expect_eq "the entry the hotkey walked to" "two" "$(tr -d '\r\n' <"$work/chosen.txt")"
pt_expect "the menu is back" pt_ready menu "Три"
pt_keys menu Escape
pt_expect_eq "exit code" 0 "$(pt_wait_exit menu)"
pt_expect "the terminal is given back" pt_check_restored menu
pt_finish
