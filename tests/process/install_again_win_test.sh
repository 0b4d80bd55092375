#!/usr/bin/env bash
# The installer of the Windows build under Wine on a suite at a drive's root
# (R:\, its tables written by python3-dbf) with a relative menu folder, then
# installed again while the installed menu runs:
# - every path in the start files, the shortcut and setting.dbf is a full
#   path, joined with one "\" under R:\;
# - param.dbf is rebuilt keeping its code page mark, a record past the
#   header's count with its memo and a logical "?";
# - a second installation of the same program while the installed copy runs
#   copies nothing and succeeds; a newer one names the copy as in use, still
#   makes the shortcut, and a param.dbf whose memo file is missing is left
#   alone; the failure box lies over the step box, its title shown once.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/install_common.sh"
: "${MERVA_EXE:?the merva executable to test}"
PY=/usr/bin/python3
"$PY" -c 'import dbf' 2>/dev/null || { echo "this test needs python3-dbf" >&2; exit 1; }

work=$PT_SCRATCH/work
suite=$work/r
mkdir -p "$work/tools" "$suite/UPD/BASE" "$work/temp"
cp "$MERVA_EXE" "$work/tools/merva.exe"

# tables NAME: the suite's param.dbf (with memos, a logical not set, and a
# third record a writer left past the count) and setting.dbf.
tables() {
  "$PY" - "$suite/UPD/BASE" <<'EOF'
import dbf, os, sys
base = sys.argv[1]
for f in os.listdir(base): os.remove(os.path.join(base, f))
t = dbf.Table(os.path.join(base, 'param.dbf'), 'NAME C(6); OK L; NOTE M', dbf_type='db3', codepage='cp866')
t.open(mode=dbf.READ_WRITE)
for row in (('один', True, 'первая заметка'), ('два', False, 'вторая'), ('три', True, 'третья заметка')):
    t.append(row)
t.close()
p = os.path.join(base, 'param.dbf')
b = bytearray(open(p, 'rb').read())
hlen, rlen = b[8] | b[9] << 8, b[10] | b[11] << 8
b[hlen + 7] = ord('?')
b[4] = 2
open(p, 'wb').write(b)
s = dbf.Table(os.path.join(base, 'setting.dbf'), 'KP C(2); NAME C(30); PATH C(40); ZIP1 C(14)', dbf_type='db3',
              codepage='cp866')
s.open(mode=dbf.READ_WRITE)
s.append(('AA', 'Другое', 'C:\\A', 'AA.ZIP'))
s.close()
EOF
}

# dump TABLE: the structure, then each record (values by "|"), as
# python3-dbf reads them.
dump() {
  "$PY" - "$suite/UPD/BASE/$1" <<'EOF'
import dbf, sys
t = dbf.Table(sys.argv[1], codepage='cp866')
t.open()
print('; '.join(t.structure()).upper())
for r in t:
    print('|'.join(str(v).rstrip() for v in r))
t.close()
EOF
}
byte29() { od -An -tx1 -j29 -N1 "$1" | tr -d ' '; }

tables
param_before=$("$PY" - "$suite/UPD/BASE/param.dbf" <<'EOF'
import sys; print(open(sys.argv[1], 'rb').read()[29])
EOF
)

# One Wine server for every run, so that the installer sees the running
# menu's hold on its file; drive R: is the suite's folder.
settings=$(pt__wine_template) || exit 1
template=$(head -n 1 <<<"$settings")
pt__wine_clone "$template" "$PT_SCRATCH/wine-group-g" || exit 1
ln -sfn "$suite" "$PT_SCRATCH/wine-group-g/prefix/dosdevices/r:"
temp=$(pt_winpath "$work/temp")
tools=$(pt_winpath "$work/tools")

# 1. The first installation: ipath=R:\ and a relative menu folder.
pt_start first -W g -C "$work/tools" -- "$work/tools/merva.exe" 'ipath=R:\' mpath=MYMENU "tpath=$temp"
pt_expect "first: the success box shows" pt_seen_text first "Установка прошла успешно" 60
pt_ended first 1 || pt_keys first Escape
pt_expect_eq "first: exit code" 0 "$(pt_wait_exit first 60)"
exe='R:\MENU\EXE\merva.exe'
menu="$tools\\MYMENU"
pt_expect "first: the relative menu folder is made in the working folder" test -d "$work/tools/MYMENU"
install_expect_file "first: mmenu.bat" "$suite/MENU/mmenu.bat" "$(install_bat_bytes "$menu" "$exe" mode=1)"
install_expect_file "first: install.bat" "$suite/MENU/install.bat" \
  "$(install_bat_bytes 'R:\' "$exe" "mode=0 ipath=R:\\ mpath=$menu")"
install_expect_file "first: upgrade.bat" "$suite/MENU/upgrade.bat" "$(install_bat_bytes 'R:\' "$exe" mode=2)"
lnk=$(find "$PT_SCRATCH/wine-group-g/home" "$PT_SCRATCH/wine-group-g/prefix/drive_c/users" -iname MERVA.lnk 2>/dev/null | head -n 1)
pt_expect "first: the shortcut is made" test -n "$lnk"
if [[ -n $lnk ]]; then
  fields=$("$PY" "$(dirname "$0")/install_lnk.py" "$lnk" | tr -d '\0')
  pt_expect_eq "first: shortcut target" "$exe" "$(sed -n 1p <<<"$fields")"
  pt_expect_eq "first: shortcut working folder" "$menu" "$(sed -n 3p <<<"$fields")"
fi
pt_expect_eq "first: setting.dbf paths" \
  "$(printf '%s\n' 'KP C(2); NAME C(30); PATH C(40); ZIP1 C(14)' 'AA|Другое|C:\A|AA.ZIP' \
      'MM|Главное меню|R:\MENU|MM##_##@.ZIP' 'UU|Установка новых версий|R:\UPD|UU##_##@.ZIP')" \
  "$(dump setting.dbf)"
pt_expect_eq "first: param.dbf keeps its code page mark" "$(printf '%x' "$param_before")" \
  "$(byte29 "$suite/UPD/BASE/param.dbf")"
pt_expect_eq "first: param.dbf keeps every record, memo and logical" \
  "$(printf '%s\n' 'NAME C(6); OK L; NOTE M; KEYS C(30)' 'один|?|первая заметка|' 'два|False|вторая|' \
      'три|True|третья заметка|')" \
  "$(dump param.dbf | sed 's/|None|/|?|/')"

# 2. The installed menu runs; the same program installs again.
printf 'Главное\r\nП:Пункт\r\n  rem\r\n' | iconv -f UTF-8 -t CP866 >"$suite/MENU/merva.mnu"
pt_start menu -W g -C "$suite/MENU" -- "$suite/MENU/EXE/merva.exe" mode=3 "tpath=$temp"
pt_expect "the installed menu runs" pt_wait_text menu "Пункт" 60
pt_start same -W g -C "$work/tools" -- "$work/tools/merva.exe" 'ipath=R:\' "mpath=$menu" "tpath=$temp"
pt_expect "same copy: the success box shows" pt_seen_text same "Установка прошла успешно" 60
pt_ended same 1 || pt_keys same Escape
pt_expect_eq "same copy: exit code" 0 "$(pt_wait_exit same 60)"

# 3. A newer program installs while the old one runs, and param.dbf (made
# again) has lost its memo file.
{ cat "$MERVA_EXE"; printf 'a newer build'; } >"$work/tools/merva.exe"
tables
rm -f "$suite/UPD/BASE/param.dbt"
cp "$suite/UPD/BASE/param.dbf" "$work/param.before"
rm -f "$lnk"
pt_start newer -W g -C "$work/tools" -- "$work/tools/merva.exe" 'ipath=R:\' "mpath=$menu" "tpath=$temp"
pt_expect "newer: the failure box shows" pt_seen_text newer "Установка завершена с ошибками:" 60
screen=$(pt_final_screen newer)
pt_expect "newer: the copy is named as in use" \
  grep -qF 'копирование MENU\EXE\merva.exe: файл занят работающей программой' <<<"$screen"
pt_expect "newer: the param.dbf patch is named" grep -qF 'изменение UPD\BASE\param.dbf' <<<"$screen"
pt_expect "newer: the shortcut is not refused" bash -c '! grep -qF "нет копии программы" <<<"$1"' _ "$screen"
pt_expect_eq "newer: the box's title shows once, on the step box's row" "10" \
  "$(grep -nF 'Установка Merva-menu' <<<"$screen" | cut -d: -f1 | tr '\n' ' ' | sed 's/ $//')"
pt_ended newer 1 || pt_keys newer Escape
pt_expect_eq "newer: exit code" 1 "$(pt_wait_exit newer 60)"
pt_expect "newer: the running copy stays" cmp -s "$MERVA_EXE" "$suite/MENU/EXE/merva.exe"
pt_expect "newer: param.dbf without its memo file is untouched" cmp -s "$work/param.before" "$suite/UPD/BASE/param.dbf"
pt_expect "newer: no memo file is made" test ! -e "$suite/UPD/BASE/param.dbt"
lnk=$(find "$PT_SCRATCH/wine-group-g/home" "$PT_SCRATCH/wine-group-g/prefix/drive_c/users" -iname MERVA.lnk 2>/dev/null | head -n 1)
pt_expect "newer: the shortcut is made again" test -n "$lnk"

pt_keys menu Escape
pt_wait_exit menu 30 >/dev/null
pt_finish
