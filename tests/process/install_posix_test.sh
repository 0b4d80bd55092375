#!/usr/bin/env bash
# The installer of the POSIX build on a drive table: "merva" started without
# arguments outside any MERVA folder finds the suite on drive E, installs
# beside it (folders, the copy of itself, the three start batch files) and
# ends with exit code 0; with no suite on any drive it says "НЕ НАЙДЕН" and
# ends with exit code 1.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/install_common.sh"
: "${MERVA_EXE:?the merva executable to test}"

work=$PT_SCRATCH/work
mkdir -p "$work/c/tools" "$work/e/MERVA/NEW_KVAD/BASE" "$work/d"
cp "$MERVA_EXE" "$work/c/tools/merva"
drives="C=$work/c;D=$work/d;E=$work/e"

pt_start inst -C "$work/c/tools" -e "MERVA_DRIVES=$drives" -e "TEMP=$work/d" -- "$work/c/tools/merva"
pt_expect "the success box shows" pt_seen_text inst "Установка прошла успешно"
pt_ended inst 1 || pt_keys inst Escape
pt_expect_eq "exit code after the installation" 0 "$(pt_wait_exit inst)"
pt_expect "the terminal is given back" pt_check_restored inst

for f in MENU/UPGRADE MENU/EXE; do
  pt_expect "folder $f made" test -d "$work/e/MERVA/$f"
done
pt_expect "the executable copied" cmp -s "$MERVA_EXE" "$work/e/MERVA/MENU/EXE/merva"
exe='E:\MERVA\MENU\EXE\merva'
install_expect_file "mmenu.bat" "$work/e/MERVA/MENU/mmenu.bat" "$(install_bat_bytes 'E:\MERVA' "$exe" mode=1)"
install_expect_file "install.bat" "$work/e/MERVA/MENU/install.bat" \
  "$(install_bat_bytes 'E:\MERVA' "$exe" 'mode=0 ipath=E:\MERVA mpath=E:\MERVA')"
install_expect_file "upgrade.bat" "$work/e/MERVA/MENU/upgrade.bat" "$(install_bat_bytes 'E:\MERVA' "$exe" mode=2)"

# No suite anywhere.
rm -rf "$work/e/MERVA"
pt_start none -C "$work/c/tools" -e "MERVA_DRIVES=$drives" -e "TEMP=$work/d" -- "$work/c/tools/merva"
pt_expect "the not-found box shows" pt_seen_text none "НЕ НАЙДЕН"
pt_ended none 1 || pt_keys none Escape
pt_expect_eq "exit code without a suite" 1 "$(pt_wait_exit none)"
pt_expect "nothing was made" test ! -e "$work/c/MERVA"
pt_finish
