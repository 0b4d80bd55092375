#!/usr/bin/env bash
# The self-upgrade of the POSIX build: a running program's file may be
# replaced there, so a start in work mode 1 that finds a newer copy in
# MENU/UPGRADE announces it, puts it in place itself (the old program kept
# as merva.save), empties UPGRADE and goes on to the menu; the new program
# runs from the next start, which finds nothing new. A copy whose code is
# damaged (200,000 bytes of its .text overwritten) fails its start-up test
# (the runtime's //SELFTEST switch): it is refused and stays in UPGRADE, and
# the program stays.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"
command -v python3 >/dev/null || { echo "this test needs python3" >&2; exit 1; }

# The start-up test alone: it ends with 0 and writes nothing, on no terminal.
out=$("$MERVA_EXE" //SELFTEST </dev/null 2>&1)
pt_expect_eq "//SELFTEST ends with 0" 0 "$?"
pt_expect_eq "//SELFTEST writes nothing" "" "$out"

suite="$PT_SCRATCH/suite a&b"
mkdir -p "$suite/MENU/EXE" "$suite/MENU/UPGRADE" "$PT_SCRATCH/temp"
cp "$MERVA_EXE" "$suite/MENU/EXE/merva"
cp "$MERVA_EXE" "$PT_SCRATCH/old"
{ cat "$MERVA_EXE"; printf 'a newer build'; } >"$PT_SCRATCH/new"
cp "$PT_SCRATCH/new" "$suite/MENU/UPGRADE/merva"
printf 'Главное меню\r\nП:Пункт\r\n    rem\r\n' | iconv -f UTF-8 -t CP866 >"$suite/MENU/merva.mnu"

# Putting the copy in place reads and writes the whole executable several
# times; a sanitizer build is over 100 MB, so on a loaded machine that takes
# longer than the harness's usual wait.
moves=300

pt_start up -C "$suite/MENU" -- "$suite/MENU/EXE/merva" mode=1 "tpath=$PT_SCRATCH/temp" "title=Главное меню"
# The announcement stands 5 s (a key would end it sooner, but one sent as the
# box goes would reach the menu).
pt_expect "the new copy is announced" pt_seen_text up "Найдено обновление программы:" "$moves"
pt_expect "the menu follows" pt_wait_text up "Пункт" "$moves"
pt_expect "the new copy is in place" cmp -s "$suite/MENU/EXE/merva" "$PT_SCRATCH/new"
pt_expect "the old program is kept as merva.save" cmp -s "$suite/MENU/EXE/merva.save" "$PT_SCRATCH/old"
pt_expect "UPGRADE is empty" test -z "$(ls -A "$suite/MENU/UPGRADE")"
pt_expect "no staged copy is left" test ! -e "$suite/MENU/EXE/merva.new"
pt_keys up Escape
pt_expect_eq "the program ends well" 0 "$(pt_wait_exit up)"

pt_start again -C "$suite/MENU" -- "$suite/MENU/EXE/merva" mode=1
pt_expect "the new program starts and finds nothing new" pt_wait_text again "Пункт" "$moves"
pt_expect "nothing was announced" bash -c '! grep -qF "Найдено обновление" <<<"$1"' _ "$(pt_capture again)"
pt_keys again Escape
pt_expect_eq "the new program ends well" 0 "$(pt_wait_exit again)"

# A copy damaged inside its code.
{ cat "$MERVA_EXE"; printf 'a damaged build'; } >"$PT_SCRATCH/damaged-copy"
python3 "$PT_HERE/damage_code.py" "$PT_SCRATCH/damaged-copy" 200000
cp "$PT_SCRATCH/damaged-copy" "$suite/MENU/UPGRADE/merva"
pt_start damaged -C "$suite/MENU" -- "$suite/MENU/EXE/merva" mode=1
pt_expect "damaged: the box refuses it" pt_wait_text damaged "обновление программы не принято:" "$moves"
pt_expect "damaged: the box names why" pt_ready damaged "копия не запускается" 5
pt_keys damaged Enter
pt_expect "damaged: the menu follows" pt_wait_text damaged "Пункт" "$moves"
pt_expect "damaged: the box left nothing around the menu" \
  bash -c '! grep -qF "не принято" <<<"$1"' _ "$(pt_capture damaged)"
pt_expect "damaged: the program stays" cmp -s "$suite/MENU/EXE/merva" "$PT_SCRATCH/new"
pt_expect "damaged: the copy stays in UPGRADE" cmp -s "$suite/MENU/UPGRADE/merva" "$PT_SCRATCH/damaged-copy"
pt_expect "damaged: no staged copy is left" test ! -e "$suite/MENU/EXE/merva.new"
pt_keys damaged Escape
pt_expect_eq "damaged: the program ends well" 0 "$(pt_wait_exit damaged)"

pt_finish
