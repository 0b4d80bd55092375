#!/usr/bin/env bash
# The self-upgrade of the POSIX build: a running program's file may be
# replaced there, so a start in work mode 1 that finds a newer copy in
# MENU/UPGRADE announces it, puts it in place itself (the old program kept
# as merva.save), empties UPGRADE and goes on to the menu; the new program
# runs from the next start, which finds nothing new. The build stamps the
# program with the digest of its bytes; a copy that does not fit its digest
# (damaged at the start of its code, zeros in the middle of it), has none (a
# program that only ends with 0, the program with its digest taken off) is
# refused before it is run: the box names why, the copy stays in UPGRADE,
# the program and merva.save stay. A swap left off midway is undone once,
# said in the trace log, and the copy then goes in as a fresh one.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"
: "${MERVA_ZERO_DEMO:?a program that only ends with 0}"
: "${MERVA_RESTAMP:?tools/restamp}"
command -v python3 >/dev/null || { echo "this test needs python3" >&2; exit 1; }

# The start-up test alone: it ends with 0 and writes nothing, on no terminal.
out=$("$MERVA_EXE" //SELFTEST </dev/null 2>&1)
pt_expect_eq "//SELFTEST ends with 0" 0 "$?"
pt_expect_eq "//SELFTEST writes nothing" "" "$out"

suite="$PT_SCRATCH/suite a&b"
mkdir -p "$suite/MENU/EXE" "$suite/MENU/UPGRADE" "$PT_SCRATCH/temp"
cp "$MERVA_EXE" "$suite/MENU/EXE/merva"
cp "$MERVA_EXE" "$PT_SCRATCH/old"
# The newer copy: the same program stamped again with a note after its image.
cp "$MERVA_EXE" "$PT_SCRATCH/new"
python3 "$MERVA_RESTAMP" "$PT_SCRATCH/new" 'a newer build'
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

# Copies that do not fit their digest, or have none.
cp "$PT_SCRATCH/new" "$PT_SCRATCH/damaged-start"
python3 "$PT_HERE/damage_code.py" "$PT_SCRATCH/damaged-start" 64
cp "$PT_SCRATCH/new" "$PT_SCRATCH/damaged-middle"
python3 "$PT_HERE/damage_code.py" "$PT_SCRATCH/damaged-middle" 4096 0.5 00
cp "$MERVA_ZERO_DEMO" "$PT_SCRATCH/zero"
head -c -48 "$MERVA_EXE" >"$PT_SCRATCH/unstamped"
cp "$suite/MENU/EXE/merva.save" "$PT_SCRATCH/save"
n=0
for row in "damaged-start|дайджест сборки не совпадает" "damaged-middle|дайджест сборки не совпадает" \
  "zero|нет дайджеста" "unstamped|нет дайджеста"; do
  copy=${row%%|*} why=${row#*|} n=$((n + 1))
  cp "$PT_SCRATCH/$copy" "$suite/MENU/UPGRADE/merva"
  pt_start "bad$n" -C "$suite/MENU" -- "$suite/MENU/EXE/merva" mode=1 "tpath=$PT_SCRATCH/temp"
  pt_expect "$copy: the box refuses it" pt_wait_text "bad$n" "обновление программы не принято:" "$moves"
  pt_expect "$copy: the box names why" pt_ready "bad$n" "$why" 5
  pt_keys "bad$n" Enter
  pt_expect "$copy: the menu follows" pt_wait_text "bad$n" "Пункт" "$moves"
  pt_expect "$copy: the trace log says why" \
    bash -c 'iconv -f CP866 -t UTF-8 <"$1" | grep -qF -- "$2"' _ "$PT_SCRATCH/temp/merva.log" "$why"
  pt_expect "$copy: the program stays" cmp -s "$suite/MENU/EXE/merva" "$PT_SCRATCH/new"
  pt_expect "$copy: merva.save stays" cmp -s "$suite/MENU/EXE/merva.save" "$PT_SCRATCH/save"
  pt_expect "$copy: the copy stays in UPGRADE" cmp -s "$suite/MENU/UPGRADE/merva" "$PT_SCRATCH/$copy"
  pt_expect "$copy: no staged copy is left" test ! -e "$suite/MENU/EXE/merva.new"
  pt_keys "bad$n" Escape
  pt_expect_eq "$copy: the program ends well" 0 "$(pt_wait_exit "bad$n")"
done

# A swap left off midway: the staged copy and the program kept aside stand
# beside the program. The next start undoes it, once, says so in the trace
# log, and then takes the copy as a fresh one.
cp "$MERVA_EXE" "$PT_SCRATCH/newer"
python3 "$MERVA_RESTAMP" "$PT_SCRATCH/newer" 'a newer build again'
cp "$PT_SCRATCH/newer" "$suite/MENU/UPGRADE/merva"
cp "$PT_SCRATCH/newer" "$suite/MENU/EXE/merva.new"
cp "$suite/MENU/EXE/merva" "$suite/MENU/EXE/merva.old"
: >"$suite/MENU/EXE/\$uprgmnu.lck"
pt_start left -C "$suite/MENU" -- "$suite/MENU/EXE/merva" mode=1 "tpath=$PT_SCRATCH/temp"
pt_expect "left off: the copy is announced as a fresh one" pt_seen_text left "Найдено обновление программы:" "$moves"
pt_expect "left off: the menu follows" pt_wait_text left "Пункт" "$moves"
pt_expect "left off: the trace log says the swap was undone" \
  bash -c 'iconv -f CP866 -t UTF-8 <"$1" | grep -qF "прежнее обновление не было окончено: оно отменено"' _ \
  "$PT_SCRATCH/temp/merva.log"
pt_expect "left off: the copy is in place" cmp -s "$suite/MENU/EXE/merva" "$PT_SCRATCH/newer"
pt_expect "left off: merva.save is the program before it" cmp -s "$suite/MENU/EXE/merva.save" "$PT_SCRATCH/new"
pt_expect "left off: nothing is left" bash -c '! ls "$1"/merva.old "$1"/merva.new "$1/\$uprgmnu.lck" 2>/dev/null' _ \
  "$suite/MENU/EXE"
pt_keys left Escape
pt_expect_eq "left off: the program ends well" 0 "$(pt_wait_exit left)"

pt_finish
