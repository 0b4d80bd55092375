#!/usr/bin/env bash
# The self-upgrade of the Windows build under Wine, through the real
# merva.exe and cmd.exe: a newer copy dropped into MENU\UPGRADE is swapped in
# by a start in work mode 1, the program starts again with its arguments
# whole, and UPGRADE is empty afterwards. Then the upgrade batch file that
# the program wrote is cut after each of its steps in turn (as if its window
# were closed there): every cut leaves a whole program at the executable's
# place, which starts.
#
# The suite lies in a folder with blanks, "&" and Cyrillic letters, so the
# run uses a prefix made under a Russian locale (Wine's cmd reads a batch
# file in the OEM code page, 866 there).
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"
command -v cmp >/dev/null || { echo "this test needs cmp" >&2; exit 1; }

LOCALE=ru_RU.UTF-8
suite="$PT_SCRATCH/Сюита a&b"
temp="$PT_SCRATCH/врем папка"
mkdir -p "$suite/MENU/EXE" "$suite/MENU/UPGRADE" "$temp"
cp "$MERVA_EXE" "$suite/MENU/EXE/merva.exe"
cp "$MERVA_EXE" "$PT_SCRATCH/old.exe"
# The newer copy: the same program with bytes after its image, which
# Windows ignores.
{ cat "$MERVA_EXE"; printf 'a newer build'; } >"$PT_SCRATCH/new.exe"
cp "$PT_SCRATCH/new.exe" "$suite/MENU/UPGRADE/merva.exe"
printf 'Главное меню\r\nП:Пункт\r\n    rem\r\n' | iconv -f UTF-8 -t CP866 >"$suite/MENU/merva.mnu"

pt_start up -C "$suite/MENU" -L "$LOCALE" -- "$suite/MENU/EXE/merva.exe" \
  mode=1 "tpath=$(pt_winpath "$temp")" "title=Главное меню"
prefix=$(cat "$(pt__dir up)/wineprefix")
pt_expect "the new copy is announced" pt_wait_text up "Найдено обновление программы:" 60
pt_keys up Enter
pt_expect_eq "the program ends for the swap" 0 "$(pt_wait_exit up 60)"
# The program named its trace file in the temporary folder at its start;
# the restarted program names it again.
rm -f "$temp/merva.log"

swapped() { cmp -s "$suite/MENU/EXE/merva.exe" "$PT_SCRATCH/new.exe"; }
upgrade_empty() { [[ -z $(ls -A "$suite/MENU/UPGRADE") ]]; }
pt_expect "the new copy takes the executable's place" pt__until 60 swapped
pt_expect "the UPGRADE folder is empty afterwards" pt__until 20 upgrade_empty
pt_expect "the old program stays as merva.save" cmp -s "$suite/MENU/EXE/merva.save" "$PT_SCRATCH/old.exe"
pt_expect "no staged copy is left" test ! -e "$suite/MENU/EXE/merva.new"

# The restarted program: found among the prefix's processes with its
# command line, and its trace file is back in the temporary folder.
restarted_cmdline() {
  local pid
  for pid in $(pgrep -f 'merva\.exe'); do
    [[ $(tr '\0' '\n' </proc/"$pid"/environ 2>/dev/null | grep -x "WINEPREFIX=$prefix") ]] || continue
    tr '\0' ' ' </proc/"$pid"/cmdline
    return 0
  done
  return 1
}
has_restarted() { [[ -e $temp/merva.log ]]; }
pt_expect "the program starts again with its temporary folder" pt__until 60 has_restarted
cmdline=$(restarted_cmdline)
pt_expect "the restarted program keeps its arguments whole" \
  grep -qF -- "mode=1 tpath=$(pt_winpath "$temp") title=Главное меню" <<<"$cmdline"
WINEPREFIX=$prefix wineserver -k 2>/dev/null
WINEPREFIX=$prefix timeout 30 wineserver -w 2>/dev/null

# The batch file, cut after each step. Each cut runs in a fresh copy of the
# installation: the old program in place, the new copy in UPGRADE.
batch="$temp/\$uprgmnu.bat"
pt_expect "the batch file was written" test -s "$batch"
mapfile -t lines < <(tr -d '\032' <"$batch" | sed 's/\r$//')
first_step=0
for i in "${!lines[@]}"; do [[ ${lines[i]} == "if %xxx% GTR 0 goto begin" ]] && first_step=$((i + 1)); done
pt_expect "the wait loop ends the waiting part" test "$first_step" -gt 0
# run_cmd BATCH DIR: cmd.exe runs the batch file in the program's prefix,
# under the prefix's locale settings.
mapfile -t locale_env < <(pt__wine_template "$LOCALE")
cmd_prefix=$prefix
run_cmd() { (cd "$2" && env "${locale_env[@]:1}" HOME="$(dirname "$cmd_prefix")/home" WINEPREFIX="$cmd_prefix" WINEDEBUG=-all \
  WINEDLLOVERRIDES=mscoree,mshtml= timeout 60 wine cmd.exe /c "$1" >/dev/null 2>&1); }
# fresh_install: the old program in place, the new copy in UPGRADE and the
# staged copy beside the program, as the program leaves them.
fresh_install() {
  rm -rf "$suite/MENU/EXE" "$suite/MENU/UPGRADE"
  mkdir -p "$suite/MENU/EXE" "$suite/MENU/UPGRADE"
  cp "$PT_SCRATCH/old.exe" "$suite/MENU/EXE/merva.exe"
  cp "$PT_SCRATCH/new.exe" "$suite/MENU/UPGRADE/merva.exe"
  cp "$PT_SCRATCH/new.exe" "$suite/MENU/EXE/merva.new"
}
# run_cut N: the batch's first N lines, the restart line left out so that
# no program starts in the background.
run_cut() {
  { for ((i = 0; i < $1; i++)); do
      [[ ${lines[i]} == start* ]] || printf '%s\r\n' "${lines[i]}"
    done; printf 'exit\r\n'; } >"$temp/cut.bat"
  run_cmd "$(pt_winpath "$temp/cut.bat")" "$temp"
}
# One Wine server stays for all the cuts: each would else start the server
# and the prefix's services anew, which on a loaded machine takes seconds.
WINEPREFIX=$prefix wineserver -p 2>/dev/null
moved=old
for ((cut = first_step; cut <= ${#lines[@]}; cut++)); do
  fresh_install
  run_cut "$cut"
  [[ ${lines[cut - 1]} == move* ]] && moved=new
  pt_expect "cut after line $cut: the $moved program whole in place" \
    cmp -s "$suite/MENU/EXE/merva.exe" "$PT_SCRATCH/$moved.exe"
done
pt_expect "the whole batch: the UPGRADE folder is empty" upgrade_empty

# A rename that fails (another run of the program holds its file; Wine's
# process list does not show it) keeps the new copy for the next start and
# removes the staged one.
fresh_install
pt_start other -C "$suite/MENU" -L "$LOCALE" -- "$suite/MENU/EXE/merva.exe" mode=3
pt_expect "another run shows its menu" pt_wait_text other "Пункт" 60
cmd_prefix=$(cat "$(pt__dir other)/wineprefix")
run_cut "${#lines[@]}"
pt_keys other Escape
pt_wait_exit other 30 >/dev/null
pt_expect "failed rename: the program stays" cmp -s "$suite/MENU/EXE/merva.exe" "$PT_SCRATCH/old.exe"
pt_expect "failed rename: the new copy is kept" cmp -s "$suite/MENU/UPGRADE/merva.exe" "$PT_SCRATCH/new.exe"
pt_expect "failed rename: no staged copy is left" test ! -e "$suite/MENU/EXE/merva.new"
fresh_install

# The program at its place after the last cut starts and ends well.
pt_start check -C "$suite/MENU" -L "$LOCALE" -e MERVA_UPGRADE=failed -- "$suite/MENU/EXE/merva.exe" mode=2
pt_expect_eq "the installed program starts" 0 "$(pt_wait_exit check 60)"

pt_finish
