#!/usr/bin/env bash
# The self-upgrade of the Windows build under Wine with copies it must not
# take, each through a start in work mode 1:
# - a copy cut short is refused: the box and the trace log say so, the copy
#   stays in UPGRADE, the menu follows; the next start shows no box;
# - a copy still being written (its size grows) waits: nothing is shown;
# - a copy byte for byte the running program is removed from UPGRADE;
# - a swap that failed (another program held the file: a passing obstacle)
#   is said by the program the batch file restarts, in its box and the trace
#   log, once; a normal start after it tries the copy again.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/upgrade_common.sh"
: "${MERVA_EXE:?the merva executable to test}"

suite=$PT_SCRATCH/suite
temp=$PT_SCRATCH/temp
mkdir -p "$suite/MENU/EXE" "$suite/MENU/UPGRADE" "$temp"
cp "$MERVA_EXE" "$suite/MENU/EXE/merva.exe"
printf 'Главное меню\r\nП:Пункт\r\n    rem\r\n' | iconv -f UTF-8 -t CP866 >"$suite/MENU/merva.mnu"
cp "$MERVA_EXE" "$PT_SCRATCH/new.exe"
python3 "${MERVA_RESTAMP:?tools/restamp}" "$PT_SCRATCH/new.exe" 'a newer build'
tpath=$(pt_winpath "$temp")
n=0

# start [ENV]...: the installed program in work mode 1, in a run of its own.
start() {
  n=$((n + 1))
  local envs=() e
  for e in "$@"; do envs+=(-e "$e"); done
  pt_start "run$n" "${envs[@]}" -C "$suite/MENU" -- "$suite/MENU/EXE/merva.exe" mode=1 "tpath=$tpath"
}
run() { printf 'run%s' "$n"; }
trace_log=$temp/merva.log
untouched() { cmp -s "$MERVA_EXE" "$suite/MENU/EXE/merva.exe"; }

# A copy cut short.
head -c 300000 "$PT_SCRATCH/new.exe" >"$suite/MENU/UPGRADE/merva.exe"
cp "$suite/MENU/UPGRADE/merva.exe" "$PT_SCRATCH/cut.exe"
start
pt_expect "cut: the box refuses it" pt_wait_text "$(run)" "обновление программы не принято:" 60
pt_expect "cut: the box names why" pt_wait_text "$(run)" "файл неполный или не является программой" 5
pt_expect "cut: nothing is announced" not_on_screen "Найдено обновление"
pt_keys "$(run)" Enter
menu_ends cut
pt_expect "cut: the trace log says so" traced "обновление программы не принято"
pt_expect "cut: the copy stays in UPGRADE" cmp -s "$PT_SCRATCH/cut.exe" "$suite/MENU/UPGRADE/merva.exe"
pt_expect "cut: the program is untouched" untouched
start
pt_expect "cut, next start: the menu shows" pt_wait_text "$(run)" "Пункт" 60
pt_expect "cut, next start: no box" not_on_screen "не принято"
menu_ends "cut, next start"
pt_expect "cut, next start: the trace log says so again" traced "обновление программы не принято"

# A copy still being written: it grows until the menu shows.
head -c 100000 "$PT_SCRATCH/new.exe" >"$suite/MENU/UPGRADE/merva.exe"
( for ((i = 0; i < 2000; i++)); do
    [[ -e $PT_SCRATCH/stop ]] && break
    head -c 2000 /dev/zero >>"$suite/MENU/UPGRADE/merva.exe"
    sleep 0.05
  done ) &
writer=$!
start
pt_expect "growing: the menu shows" pt_wait_text "$(run)" "Пункт" 60
: >"$PT_SCRATCH/stop"
wait "$writer"
pt_expect "growing: nothing is announced or refused" not_on_screen "Merva-menu"
menu_ends growing
pt_expect "growing: the trace log says it is still written" traced "копия обновления ещё записывается"
pt_expect "growing: the program is untouched" untouched
pt_expect "growing: the copy stays" test -e "$suite/MENU/UPGRADE/merva.exe"

# The running program's own bytes.
cp "$MERVA_EXE" "$suite/MENU/UPGRADE/merva.exe"
start
menu_ends same
pt_expect "same: the copy is removed from UPGRADE" test ! -e "$suite/MENU/UPGRADE/merva.exe"

# A swap that failed: the batch file starts the program again with its mark
# (the copy could not take the executable's place, which another program
# holds); that start says so once, later ones do not announce the copy.
cp "$PT_SCRATCH/new.exe" "$suite/MENU/UPGRADE/merva.exe"
start MERVA_UPGRADE=failed
pt_expect "failed swap: the box says so" pt_wait_text "$(run)" "обновление программы не установлено:" 60
pt_expect "failed swap: and why" pt_wait_text "$(run)" "файл программы занят другой программой" 5
pt_expect "failed swap: nothing is announced" not_on_screen "Найдено обновление"
pt_keys "$(run)" Enter
menu_ends "failed swap"
pt_expect "failed swap: the trace log says so" traced "обновление программы не установлено"
pt_expect "failed swap: the program is untouched" untouched
pt_expect "failed swap: the copy stays in UPGRADE" cmp -s "$PT_SCRATCH/new.exe" "$suite/MENU/UPGRADE/merva.exe"
start MERVA_UPGRADE=failed
pt_expect "failed swap, said again: the menu shows" pt_wait_text "$(run)" "Пункт" 60
pt_expect "failed swap, said again: no box" not_on_screen "Merva-menu"
menu_ends "failed swap, said again"
# The obstacle has passed: a normal start tries the copy again.
start
pt_expect "failed swap, next start: tried again" pt_seen_text "$(run)" "Найдено обновление программы:" 90
not_refused() { ! traced "обновление уже отклонено"; }
pt_expect "failed swap, next start: not said refused" not_refused
prefix=$(cat "$(pt__dir "$(run)")/wineprefix")
WINEPREFIX=$prefix wineserver -k 2>/dev/null
pt_finish
