#!/usr/bin/env bash
# Folders whose names hold characters code page 866 lacks ("café", "日本")
# with the real program (the native build in tmux, the Windows build under
# Wine): shown with "■" in their place, they are the working folder, an
# mpath= folder and folders the menu changes into, through a Cyrillic one and
# back by "cd ..". The menu files name "日本" by its stand-in form "■■".
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"

work=$PT_SCRATCH/work
mkdir -p "$work/café/Отчёты" "$work/日本"
menu() {   # menu FILE LINE...: a menu file in code page 866 with CR LF ends
  local file=$1; shift
  printf '%s\r\n' "$@" | iconv -f UTF-8 -t CP866 >"$file"
}
menu "$work/café/merva.mnu" "Кафе главное" "Пункт без команд" "О:В Отчёты" "    cd Отчёты"
menu "$work/café/Отчёты/merva.mnu" "Отчёты меню" "Н:Назад" "    cd .." "Я:В японскую" '    cd ..\..\■■'
menu "$work/日本/merva.mnu" "Японская" "Пункт без команд" "Н:Назад в кафе" '    cd ..\caf■'

# The working folder "café"; into "Отчёты", on to "日本" and back to "café".
pt_start walk -C "$work/café" -- "$MERVA_EXE" mode=3
pt_expect "the menu of café shows" pt_wait_text walk "Кафе главное"
pt_expect "its folder shows with the stand-in" pt_ready walk 'caf■'
# Each menu has an entry above the one its hotkey chooses, so the move shows.
pt_expect "о chooses В Отчёты" pt_choose walk "о" "В Отчёты"
pt_expect "the Cyrillic sub-folder's menu shows" pt_wait_text walk "Отчёты меню"
pt_expect "its folder shows" pt_ready walk 'caf■\Отчёты'
pt_expect "я chooses В японскую" pt_choose walk "я" "В японскую"
pt_expect "the menu of 日本 shows" pt_wait_text walk "Японская"
pt_expect "its folder shows as ■■" pt_ready walk '\■■'
pt_expect "н chooses Назад в кафе" pt_choose walk "н" "Назад в кафе"
pt_expect "back in café" pt_ready walk "Кафе главное"
pt_keys walk Escape
pt_expect_eq "exit code of the walk" 0 "$(pt_wait_exit walk)"
pt_expect "the terminal is given back" pt_check_restored walk

# mpath= names the folder by its host name.
folder=$work/café/Отчёты
if [[ $MERVA_EXE == *.exe ]]; then folder="Z:${folder//\//\\}"; fi
pt_start mpath -C "$work" -- "$MERVA_EXE" mode=3 "mpath=$folder"
pt_expect "the mpath= folder's menu shows" pt_ready mpath "Отчёты меню"
pt_keys mpath Escape
pt_expect_eq "exit code with mpath=" 0 "$(pt_wait_exit mpath)"
pt_finish
