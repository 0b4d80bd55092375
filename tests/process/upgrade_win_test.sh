#!/usr/bin/env bash
# The self-upgrade of the Windows build under Wine, through the real
# merva.exe and cmd.exe, on a system whose OEM code page is 437 (an English
# Windows) and on one whose OEM code page is 866 (a Russian one). cmd reads a
# batch file in the OEM code page, and Wine expands "%" names in what its
# "start" is given; the suite lies in a folder with Cyrillic letters, "&",
# "^", "!" and "%x%", and x is set in the environment.
# - A newer copy dropped into MENU\UPGRADE is swapped in by a start in work
#   mode 1, the program starts again in its folder with its arguments, and
#   UPGRADE is empty afterwards.
#   The restarted program reads its arguments and folder from the restart
#   file beside it, which it removes.
# - A start that finds the leftovers of a swap no batch file runs any more
#   (its lock file and staged copy beside the program) undoes it once, says
#   so in the trace log, and takes the copy as a fresh one.
# - Copies that do not fit the build's digest (damaged at the start of their
#   code or with zeros in its middle), or have none (a program that only
#   ends with 0, the program with its digest taken off), are refused with
#   the reason: they stay in UPGRADE, the program and merva.save stay, the
#   menu follows.
# Then, on the 437 system, the batch file that the program wrote is cut
# after each of its steps in turn (as if its window were closed there):
# every cut leaves a whole program at the executable's place, which starts.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/upgrade_common.sh"
: "${MERVA_EXE:?the merva executable to test}"
: "${MERVA_ZERO_DEMO:?a program that only ends with 0}"
: "${MERVA_RESTAMP:?tools/restamp}"
command -v cmp >/dev/null || { echo "this test needs cmp" >&2; exit 1; }
command -v python3 >/dev/null || { echo "this test needs python3" >&2; exit 1; }

cp "$MERVA_EXE" "$PT_SCRATCH/old.exe"
# The newer copy: the same program stamped again with a note after its
# image, which Windows ignores. The refused ones: a newer copy with its code
# overwritten at its start or zeros in its middle, a program that only ends
# with 0, the program with its digest taken off.
cp "$MERVA_EXE" "$PT_SCRATCH/new.exe"
python3 "$MERVA_RESTAMP" "$PT_SCRATCH/new.exe" 'a newer build'
cp "$PT_SCRATCH/new.exe" "$PT_SCRATCH/damaged-start.exe"
python3 "$PT_HERE/damage_code.py" "$PT_SCRATCH/damaged-start.exe" 64
cp "$PT_SCRATCH/new.exe" "$PT_SCRATCH/damaged-middle.exe"
python3 "$PT_HERE/damage_code.py" "$PT_SCRATCH/damaged-middle.exe" 4096 0.5 00
cp "$MERVA_ZERO_DEMO" "$PT_SCRATCH/zero.exe"
head -c -48 "$MERVA_EXE" >"$PT_SCRATCH/unstamped.exe"

# One system: TAG, then the harness's locale option for it ("" for the
# build's own prefix, made under the C.UTF-8 locale: OEM code page 437).
system_tests() {
  local tag=$1 loc=()
  [[ -n $2 ]] && loc=(-L "$2")
  local suite="$PT_SCRATCH/$tag/A&B %x% ^c! (1) Тест/MERVA"
  local menu=$suite/MENU exe=$suite/MENU/EXE up=$suite/MENU/UPGRADE n=0 prefix
  mkdir -p "$exe" "$up"
  printf 'Главное меню\r\nП:Пункт\r\n    rem\r\n' | iconv -f UTF-8 -t CP866 >"$menu/merva.mnu"
  cp "$PT_SCRATCH/old.exe" "$exe/merva.exe"
  cp "$PT_SCRATCH/new.exe" "$up/merva.exe"

  # start: the installed program in work mode 1, as mmenu.bat starts it, on
  # the system's one Wine server.
  start() {
    n=$((n + 1))
    pt_start "$tag$n" -W "$tag" "${loc[@]}" -e x=EXPANDED -C "$menu" -- "$exe/merva.exe" mode=1
  }
  run() { printf '%s%s' "$tag" "$n"; }
  trace_log=$menu/merva.log
  same_as() { cmp -s "$1" "$PT_SCRATCH/$2"; }

  # The system's OEM code page, as cmd reads a batch file: the byte 0xE2 is
  # "Γ" in code page 437 and "т" in 866.
  start
  prefix=$(cat "$(pt__dir "$(run)")/wineprefix")
  mapfile -t env_of_system < <(pt__wine_template "${loc[@]:1}")
  mkdir -p "$PT_SCRATCH/oem-$tag"
  printf '@md \xe2\r\n' >"$PT_SCRATCH/oem-$tag/oem.bat"
  (cd "$PT_SCRATCH/oem-$tag" && env "${env_of_system[@]:1}" HOME="$(dirname "$prefix")/home" WINEPREFIX="$prefix" \
    WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= timeout 60 wine cmd.exe /c oem.bat >/dev/null 2>&1)
  pt_expect "$tag: cmd reads batch files in code page $3" test -d "$PT_SCRATCH/oem-$tag/$4"

  # A good copy.
  # The announcement stands 5 s, and a key ends it sooner. No key is sent: on
  # a loaded machine the program may be seen waiting only after the box is
  # gone, and a key sent then would reach what comes next.
  pt_expect "$tag: the new copy is announced" pt_seen_text "$(run)" "Найдено обновление программы:" 60
  pt_expect_eq "$tag: the program ends for the swap" 0 "$(pt_wait_exit "$(run)" 60)"
  # The restarted program names its trace file in its folder (MENU) again.
  rm -f "$menu/merva.log"
  swapped() { same_as "$exe/merva.exe" new.exe; }
  upgrade_empty() { [[ -z $(ls -A "$up") ]]; }
  has_restarted() { [[ -e $menu/merva.log ]]; }
  pt_expect "$tag: the new copy takes the executable's place" pt__until 60 swapped
  pt_expect "$tag: the UPGRADE folder is empty afterwards" pt__until 20 upgrade_empty
  pt_expect "$tag: the old program stays as merva.save" same_as "$exe/merva.save" old.exe
  pt_expect "$tag: no staged copy is left" test ! -e "$exe/merva.new"
  pt_expect "$tag: the program starts again in its folder" pt__until 60 has_restarted
  restart_read() { [[ ! -e $exe/\$uprgmnu.arg ]]; }
  pt_expect "$tag: the restarted program read its arguments" pt__until 60 restart_read
  pt_expect "$tag: no lock file is left" test ! -e "$exe/\$uprgmnu.lck"
  WINEPREFIX=$prefix wineserver -k 2>/dev/null
  WINEPREFIX=$prefix timeout 30 wineserver -w 2>/dev/null
  cp "$exe/\$uprgmnu.bat" "$PT_SCRATCH/upgrade-$tag.bat"

  # A swap left off: the lock file and the staged copy of a batch that no
  # longer runs. The start undoes it and takes the copy as a fresh one.
  cp "$PT_SCRATCH/old.exe" "$exe/merva.exe"
  cp "$PT_SCRATCH/old.exe" "$exe/merva.save"
  cp "$PT_SCRATCH/new.exe" "$up/merva.exe"
  cp "$PT_SCRATCH/new.exe" "$exe/merva.new"
  : >"$exe/\$uprgmnu.lck"
  start
  pt_expect "$tag left off: the copy is announced as a fresh one" pt_seen_text "$(run)" "Найдено обновление программы:" 90
  pt_expect "$tag left off: the trace log says it was undone" traced "прежнее обновление не было окончено: оно отменено"
  pt_expect "$tag left off: no box says it" not_on_screen "не завершено"
  pt_expect_eq "$tag left off: the program ends for the swap" 0 "$(pt_wait_exit "$(run)" 60)"
  pt_expect "$tag left off: the copy takes the executable's place" pt__until 60 swapped
  WINEPREFIX=$prefix wineserver -k 2>/dev/null
  WINEPREFIX=$prefix timeout 30 wineserver -w 2>/dev/null
  rm -f "$exe/\$uprgmnu.lck" "$exe/merva.new" "$exe/merva.try" "$exe/merva.skip"
  cp "$PT_SCRATCH/old.exe" "$exe/merva.exe"
  cp "$PT_SCRATCH/old.exe" "$exe/merva.save"

  # Copies refused for their digest.
  local row copy why
  for row in "damaged-start|дайджест сборки не совпадает" "damaged-middle|дайджест сборки не совпадает" \
    "zero|нет дайджеста" "unstamped|нет дайджеста"; do
    copy=${row%%|*} why=${row#*|}
    cp "$PT_SCRATCH/$copy.exe" "$up/merva.exe"
    start
    pt_expect "$tag $copy: the box refuses it" pt_wait_text "$(run)" "обновление программы не принято:" 90
    pt_expect "$tag $copy: the box names why" pt_wait_text "$(run)" "$why" 5
    pt_expect "$tag $copy: nothing is announced" not_on_screen "Найдено обновление"
    pt_keys "$(run)" Enter
    menu_ends "$tag $copy"
    pt_expect "$tag $copy: the trace log says why" traced "$why"
    pt_expect "$tag $copy: the program stays" same_as "$exe/merva.exe" old.exe
    pt_expect "$tag $copy: merva.save stays" same_as "$exe/merva.save" old.exe
    pt_expect "$tag $copy: the copy stays in UPGRADE" same_as "$up/merva.exe" "$copy.exe"
    pt_expect "$tag $copy: no staged copy is left" test ! -e "$exe/merva.new"
  done
  start
  pt_expect "$tag refused, next start: the menu shows" pt_wait_text "$(run)" "Пункт" 60
  pt_expect "$tag refused, next start: no box" not_on_screen "Merva-menu"
  menu_ends "$tag refused, next start"
  WINEPREFIX=$prefix wineserver -k 2>/dev/null
}

# restarted_cmdline PREFIX: the command line of a merva.exe of the prefix.
restarted_cmdline() {
  local pid
  for pid in $(pgrep -f 'merva\.exe'); do
    grep -qzxF "WINEPREFIX=$1" "/proc/$pid/environ" 2>/dev/null || continue
    tr '\0' ' ' </proc/"$pid"/cmdline
    return 0
  done
  return 1
}

system_tests en "" 437 Γ
system_tests ru ru_RU.UTF-8 866 т

# The batch file of the 437 system, cut after each step. Each cut runs in a
# fresh copy of the installation: the old program in place, the new copy in
# UPGRADE and the staged copy beside the program, as the program leaves them.
suite="$PT_SCRATCH/en/A&B %x% ^c! (1) Тест/MERVA"
exe=$suite/MENU/EXE up=$suite/MENU/UPGRADE
prefix=$(cat "$(pt__dir en1)/wineprefix")
batch=$PT_SCRATCH/upgrade-en.bat
pt_expect "the batch file was written" test -s "$batch"
mapfile -t lines < <(tr -d '\032' <"$batch" | sed 's/\r$//')
first_step=0
for i in "${!lines[@]}"; do [[ ${lines[i]} == "if %xxx% GTR 0 goto begin" ]] && first_step=$((i + 1)); done
pt_expect "the wait loop ends the waiting part" test "$first_step" -gt 0
mapfile -t system_env < <(pt__wine_template)
# run_cut N: the batch's first N lines in the executable's folder, the
# restart left out so that no program starts in the background.
run_cut() {
  { for ((i = 0; i < $1; i++)); do
      [[ ${lines[i]} == *"& exit" ]] || printf '%s\r\n' "${lines[i]}"
    done; printf 'exit\r\n'; } >"$exe/cut.bat"
  (cd "$exe" && env "${system_env[@]:1}" x=EXPANDED HOME="$(dirname "$prefix")/home" WINEPREFIX="$prefix" \
    WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= timeout 60 wine cmd.exe /c cut.bat >/dev/null 2>&1)
}
fresh_install() {
  rm -rf "$exe" "$up"
  mkdir -p "$exe" "$up"
  cp "$PT_SCRATCH/old.exe" "$exe/merva.exe"
  cp "$PT_SCRATCH/new.exe" "$up/merva.exe"
  cp "$PT_SCRATCH/new.exe" "$exe/merva.new"
}
# One Wine server stays for all the cuts: each would else start the server
# and the prefix's services anew, which on a loaded machine takes seconds.
WINEPREFIX=$prefix wineserver -p 2>/dev/null
moved=old
for ((cut = first_step; cut <= ${#lines[@]}; cut++)); do
  fresh_install
  run_cut "$cut"
  [[ ${lines[cut - 1]} == move* ]] && moved=new
  pt_expect "cut after line $cut: the $moved program whole in place" cmp -s "$exe/merva.exe" "$PT_SCRATCH/$moved.exe"
done
pt_expect "the whole batch: the UPGRADE folder is empty" test -z "$(ls -A "$up")"

# A rename that fails (another run of the program holds its file; Wine's
# process list does not show it) keeps the new copy for the next start and
# removes the staged one.
fresh_install
pt_start other -W en -C "$suite/MENU" -- "$exe/merva.exe" mode=3
pt_expect "another run shows its menu" pt_wait_text other "Пункт" 60
run_cut "${#lines[@]}"
pt_keys other Escape
pt_wait_exit other 30 >/dev/null
pt_expect "failed rename: the program stays" cmp -s "$exe/merva.exe" "$PT_SCRATCH/old.exe"
pt_expect "failed rename: the new copy is kept" cmp -s "$up/merva.exe" "$PT_SCRATCH/new.exe"
pt_expect "failed rename: no staged copy is left" test ! -e "$exe/merva.new"
fresh_install
rm -f "$exe/merva.new"

# The program at its place after the last cut starts and ends well.
pt_start check -W en -C "$suite/MENU" -e MERVA_UPGRADE=failed -- "$exe/merva.exe" mode=2
pt_expect_eq "the installed program starts" 0 "$(pt_wait_exit check 60)"

pt_finish
