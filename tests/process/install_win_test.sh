#!/usr/bin/env bash
# The installer of the Windows build under Wine, in a fresh prefix with the
# suite on a mapped drive M: merva.exe started without arguments outside any
# MERVA folder finds M:\MERVA and installs: the folders, the copy of itself,
# the three start batch files byte by byte, the console values under
# HKCU\Console\MERVA and the desktop shortcut (target, arguments, working
# folder). Then "mmenu.bat" run through cmd.exe starts the installed menu in
# the menu folder.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/install_common.sh"
: "${MERVA_EXE:?the merva executable to test}"

work=$PT_SCRATCH/work
mkdir -p "$work/tools" "$work/m/MERVA/NEW_KVAD/BASE" "$work/temp"
cp "$MERVA_EXE" "$work/tools/merva.exe"

# mapped GROUP: the prefix of the runs of GROUP, made before any of them
# starts, with drive M: the suite's drive (a program started before the
# drive is there would find no suite).
settings=$(pt__wine_template) || exit 1
mapped() {
  pt__wine_clone "$(head -n 1 <<<"$settings")" "$PT_SCRATCH/wine-group-$1" || exit 1
  ln -sfn "$work/m" "$PT_SCRATCH/wine-group-$1/prefix/dosdevices/m:"
}

# in_prefix GROUP COMMAND...: a Wine command in the prefix of GROUP.
in_prefix() {
  local group=$1; shift
  env WINEPREFIX="$PT_SCRATCH/wine-group-$group/prefix" HOME="$PT_SCRATCH/wine-group-$group/home" WINEDEBUG=-all \
    WINEDLLOVERRIDES=mscoree,mshtml= "$@"
}

mapped inst
pt_start inst -W inst -C "$work/tools" -e "TEMP=$(pt_winpath "$work/temp")" -- "$work/tools/merva.exe"
pt_expect "the success box shows" pt_seen_text inst "Установка прошла успешно" 60
pt_ended inst 1 || pt_keys inst Escape
pt_expect_eq "exit code after the installation" 0 "$(pt_wait_exit inst 60)"

suite=$work/m/MERVA
for f in MENU/UPGRADE MENU/EXE; do pt_expect "folder $f made" test -d "$suite/$f"; done
pt_expect "the executable copied" cmp -s "$MERVA_EXE" "$suite/MENU/EXE/merva.exe"
exe='M:\MERVA\MENU\EXE\merva.exe'
install_expect_file "mmenu.bat" "$suite/MENU/mmenu.bat" "$(install_bat_bytes 'M:\MERVA' "$exe" mode=1)"
install_expect_file "install.bat" "$suite/MENU/install.bat" \
  "$(install_bat_bytes 'M:\MERVA' "$exe" 'mode=0 ipath=M:\MERVA mpath=M:\MERVA')"
install_expect_file "upgrade.bat" "$suite/MENU/upgrade.bat" "$(install_bat_bytes 'M:\MERVA' "$exe" mode=2)"

reg=$(in_prefix inst wine reg query 'HKCU\Console\MERVA' 2>/dev/null | tr -d '\r')
for v in "FaceName REG_SZ Terminal" "FontFamily REG_DWORD 0x30" "FontSize REG_DWORD 0x12000a" \
         "FontWeight REG_DWORD 0x190" "ScreenBufferSize REG_DWORD 0x190050" "WindowSize REG_DWORD 0x190050" \
         "InsertMode REG_DWORD 0x0" "QuickEdit REG_DWORD 0x0"; do
  pt_expect "registry value $v" grep -qE "^ +${v// / +}\$" <<<"$reg"
done

lnk=$(find "$PT_SCRATCH/wine-group-inst/home" "$PT_SCRATCH/wine-group-inst/prefix/drive_c/users" -iname MERVA.lnk \
  2>/dev/null | head -n 1)
pt_expect "the shortcut is on the desktop" test -n "$lnk"
if [[ -n $lnk ]]; then
  fields=$(python3 "$(dirname "$0")/install_lnk.py" "$lnk")
  pt_expect_eq "shortcut target" "$exe" "$(sed -n 1p <<<"$fields")"
  pt_expect_eq "shortcut arguments" "mode=1" "$(sed -n 2p <<<"$fields")"
  pt_expect_eq "shortcut working folder" 'M:\MERVA' "$(sed -n 3p <<<"$fields")"
  pt_expect_eq "shortcut description" "Menu for MERVA" "$(sed -n 4p <<<"$fields")"
fi

# The start file of the menu, through cmd.exe: "start" gives the installed
# program a console of its own (no window under Wine here), so its process
# is looked at: the installed copy, in work mode 1, in the menu folder
# (which holds a menu file, so that the menu stays up).
printf 'Главное\r\nТ:Тестовый пункт\r\n  rem\r\n' | iconv -f UTF-8 -t CP866 >"$suite/merva.mnu"
mapped menu
pt_start menu -W menu -C "$work" -- cmd.exe /c 'M:\MERVA\MENU\mmenu.bat'
pt_expect_eq "cmd.exe ends after starting the menu" 0 "$(pt_wait_exit menu 60)"
# The installed copy in work mode 1 whose folder is the menu folder.
menu_pid() { install_menu_pid 1 "$suite"; }
pt__until 30 menu_pid >/dev/null
pid=$(menu_pid)
pt_expect "the installed menu runs in the menu folder" test -n "$pid"
[[ -n $pid ]] && kill "$pid"
in_prefix menu wineserver -k 2>/dev/null
pt_finish
