#!/usr/bin/env bash
# The installer's files under Wine, once in a prefix whose OEM code page is
# 437 and once in one whose OEM code page is 866 (made under a Russian
# locale). The suite lies in "M:\Очень длинное имя A&B (1) для проверки
# ширины поля\MERVA": Cyrillic, "&", brackets, and long enough that
# "...\MERVA\MENU" does not fit the 60 characters of setting.dbf's PATH.
# - The start files hold only ASCII, and through cmd "mmenu.bat" starts the
#   menu in the menu folder and "install.bat" reinstalls into the suite
#   (it writes the first menu file again).
# - setting.dbf is left as it was, and the box names the field instead of
#   saying the installation succeeded.
# - The first menu file's quoted cd line moves the menu into the suite
#   folder, whose batch entry "echo x> тест.txt" makes тест.txt.
# - A menu folder outside the suite with Cyrillic in its name must stay in
#   the start files as it is: where cmd cannot read it (OEM 437, Wine's cmd
#   reads batch files in the OEM code page whatever chcp says) the box names
#   both start files and the reason; under 866 they work.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/install_common.sh"
: "${MERVA_EXE:?the merva executable to test}"
PY=/usr/bin/python3
"$PY" -c 'import dbf' 2>/dev/null || { echo "this test needs python3-dbf" >&2; exit 1; }

name='Очень длинное имя A&B (1) для проверки ширины поля'
win_suite="M:\\$name\\MERVA"

# in866 FILE: a code page 866 file in UTF-8, CR dropped.
in866() { iconv -f CP866 -t UTF-8 "$1" 2>/dev/null | tr -d '\r'; }
# ascii_only FILE: the file has no byte beyond ASCII.
ascii_only() { [[ -f $1 ]] && ! LC_ALL=C grep -qP '[^\x00-\x7f]' "$1"; }
menu_runs() { install_menu_pid "$@" >/dev/null; }
has_file() { [[ -s $1 ]]; }

for cp in 437 866; do
  locale=()
  [[ $cp == 866 ]] && locale=(-L ru_RU.UTF-8)
  work=$PT_SCRATCH/w$cp
  suite=$work/m/$name/MERVA
  mkdir -p "$work/tools" "$suite/UPD/BASE" "$work/m/MENUS" "$work/m/Меню" "$work/temp"
  cp "$MERVA_EXE" "$work/tools/merva.exe"
  "$PY" - "$suite/UPD/BASE/setting.dbf" <<'EOF'
import dbf, sys
s = dbf.Table(sys.argv[1], 'KP C(2); NAME C(30); PATH C(60); ZIP1 C(14)', dbf_type='db3', codepage='cp866')
s.open(mode=dbf.READ_WRITE)
s.append(('MM', 'Старое', 'C:\\OLD', 'OLD.ZIP'))
s.close()
EOF
  cp "$suite/UPD/BASE/setting.dbf" "$work/setting.before"
  printf 'Комплекс\r\nТ:Тест пакета\r\n  echo x> тест.txt\r\n' | iconv -f UTF-8 -t CP866 >"$suite/merva.mnu"

  # One prefix for the runs of this code page, its drive M: the suite's drive.
  settings=$(pt__wine_template "${locale[@]:1}") || exit 1
  pt__wine_clone "$(head -n 1 <<<"$settings")" "$PT_SCRATCH/wine-group-g$cp" || exit 1
  ln -sfn "$work/m" "$PT_SCRATCH/wine-group-g$cp/prefix/dosdevices/m:"
  temp=$(pt_winpath "$work/temp")
  run=(-W "g$cp" "${locale[@]}")

  # 1. The installation, with a menu folder of ASCII name beside the suite.
  pt_start "inst$cp" "${run[@]}" -C "$work/tools" -- "$work/tools/merva.exe" "ipath=$win_suite" 'mpath=M:\MENUS' \
    "tpath=$temp"
  pt_expect "$cp: the box says the installation had errors" pt_seen_text "inst$cp" "Установка завершена с ошибками:" 60
  screen=$(pt_final_screen "inst$cp")
  pt_expect "$cp: the box names setting.dbf's PATH" \
    grep -qF 'изменение UPD\BASE\setting.dbf: поле PATH (60) короче значения MM' <<<"$screen"
  pt_expect "$cp: the box names no start file" bash -c '! grep -qF ".bat" <<<"$1"' _ "$screen"
  pt_ended "inst$cp" 1 || pt_keys "inst$cp" Escape
  pt_expect_eq "$cp: exit code of the installation" 1 "$(pt_wait_exit "inst$cp" 60)"
  pt_expect "$cp: setting.dbf is as it was" cmp -s "$work/setting.before" "$suite/UPD/BASE/setting.dbf"
  for f in mmenu install upgrade; do
    pt_expect "$cp: $f.bat holds only ASCII" ascii_only "$suite/MENU/$f.bat"
  done
  pt_expect_eq "$cp: the first menu's folder change is quoted" "$(printf 'M: МЕРВА\n  cd "%s"' "$win_suite")" \
    "$(in866 "$work/m/MENUS/merva.mnu" | tr -d '\032')"

  # 2. mmenu.bat through cmd starts the installed menu in the menu folder.
  # (cmd is started in the MENU folder, as a double click starts it: a
  # command line naming the folder would need quoting of its own.)
  pt_start "mmenu$cp" "${run[@]}" -C "$suite/MENU" -- cmd.exe /c mmenu.bat
  pt_expect_eq "$cp: cmd ends after mmenu.bat" 0 "$(pt_wait_exit "mmenu$cp" 60)"
  pt_expect "$cp: mmenu.bat started the menu in M:\\MENUS" pt__until 30 menu_runs 1 "$work/m/MENUS"
  pid=$(install_menu_pid 1 "$work/m/MENUS") && kill "$pid"

  # 3. install.bat through cmd reinstalls from the installed copy: the first
  # menu file, taken away, is written again from the folders it names.
  mv "$work/m/MENUS/merva.mnu" "$work/first.mnu"
  pt_start "again$cp" "${run[@]}" -C "$suite/MENU" -- cmd.exe /c install.bat
  pt_expect_eq "$cp: cmd ends after install.bat" 0 "$(pt_wait_exit "again$cp" 60)"
  pt_expect "$cp: install.bat reinstalled: the first menu file is back" pt__until 60 has_file "$work/m/MENUS/merva.mnu"
  pt_expect "$cp: with the same folders" pt__until 10 cmp -s "$work/first.mnu" "$work/m/MENUS/merva.mnu"
  pid=$(install_menu_pid 0 "$suite") && kill "$pid"

  # (The first menu file again for the next step, had install.bat failed.)
  [[ -s $work/m/MENUS/merva.mnu ]] || cp "$work/first.mnu" "$work/m/MENUS/merva.mnu"

  # 4. In the suite's folder a batch entry's "echo x> тест.txt" makes тест.txt.
  pt_start "menu$cp" "${run[@]}" -C "$suite" -- "$suite/MENU/EXE/merva.exe" mode=3 "tpath=$temp"
  pt_expect "$cp: the suite's menu shows" pt_ready "menu$cp" "Тест пакета" 60
  pt_keys "menu$cp" Enter
  pt_expect "$cp: echo x> тест.txt made тест.txt" pt__until 20 has_file "$suite/тест.txt"
  pt_expect_eq "$cp: and no other text file" "тест.txt" "$(cd "$suite" && ls -- *.txt 2>/dev/null | tr '\n' ' ' | sed 's/ $//')"
  pt_expect "$cp: the menu is back" pt_ready "menu$cp" "Тест пакета" 20
  pt_keys "menu$cp" Escape
  pt_expect_eq "$cp: the menu ends well" 0 "$(pt_wait_exit "menu$cp" 60)"

  # The first menu's quoted cd line moves the menu into the suite.
  pt_start "first$cp" "${run[@]}" -C "$work/m/MENUS" -- "$suite/MENU/EXE/merva.exe" mode=3 "tpath=$temp"
  pt_expect "$cp: the first menu shows" pt_ready "first$cp" "МЕРВА" 60
  pt_keys "first$cp" Enter
  pt_expect "$cp: the quoted cd moved the menu into the suite" pt_ready "first$cp" "Тест пакета" 20
  pt_keys "first$cp" Escape
  pt_expect_eq "$cp: the first menu ends well" 0 "$(pt_wait_exit "first$cp" 60)"

  # 5. A Cyrillic menu folder outside the suite.
  pt_start "cyr$cp" "${run[@]}" -C "$work/tools" -- "$work/tools/merva.exe" "ipath=$win_suite" 'mpath=M:\Меню' \
    "tpath=$temp"
  pt_expect "$cp: the box shows" pt_seen_text "cyr$cp" "Установка завершена с ошибками:" 60
  screen=$(pt_final_screen "cyr$cp")
  pt_ended "cyr$cp" 1 || pt_keys "cyr$cp" Escape
  pt_wait_exit "cyr$cp" 60 >/dev/null
  if [[ $cp == 437 ]]; then
    for f in mmenu install; do
      pt_expect "$cp: the box names $f.bat and why" \
        grep -qF "MENU\\$f.bat: cmd не читает в нём путь (кодовая страница OEM 437)" <<<"$screen"
    done
  else
    pt_expect "$cp: the box names no start file" bash -c '! grep -qF ".bat" <<<"$1"' _ "$screen"
    pt_start "cyrmenu$cp" "${run[@]}" -C "$suite/MENU" -- cmd.exe /c mmenu.bat
    pt_expect_eq "$cp: cmd ends after mmenu.bat" 0 "$(pt_wait_exit "cyrmenu$cp" 60)"
    pt_expect "$cp: mmenu.bat started the menu in M:\\Меню" pt__until 30 menu_runs 1 "$work/m/Меню"
    pid=$(install_menu_pid 1 "$work/m/Меню") && kill "$pid"
  fi
  env WINEPREFIX="$PT_SCRATCH/wine-group-g$cp/prefix" HOME="$PT_SCRATCH/wine-group-g$cp/home" wineserver -k 2>/dev/null
done
pt_finish
