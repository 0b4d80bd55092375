#!/usr/bin/env bash
# The console's code page (Windows build under Wine): the program makes the
# console's code pages 866 while it runs, so that cmd.exe and the programs it
# starts write Cyrillic names as the program's own text does, and gives the
# old pages back when it ends. Each run starts in cmd.exe, which notes the
# code page after the program ended normally.
#
# Line by line, in a prefix whose OEM code page is 437: "cd Отчёты" moves the
# menu into that folder and "dir /b > list.txt" there lists "файл.txt" in
# code page 866 (in 437 it would be "????.txt").
#
# Batch mode, in a prefix made under a Russian locale (Wine's cmd reads a
# batch file in the OEM code page, 866 there, whatever the console's is) and
# a console switched to 1251 before the start: "echo x> тест.txt" creates
# "тест.txt" and "dir /b > list.txt" lists it in code page 866.
#
# A run-time error's end gives the old page back too.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"
: "${MERVA_ERROR_DEMO:?the error demo program to test}"
command -v iconv >/dev/null || { echo "this test needs iconv" >&2; exit 1; }

# menu FILE LINE...: a menu file in code page 866 with CR LF line ends.
menu() {
  local file=$1; shift
  printf '%s\r\n' "$@" | iconv -f UTF-8 -t CP866 >"$file"
}
# in866 FILE: a file of code page 866 in UTF-8, its CR dropped ("" when unreadable).
in866() { iconv -f CP866 -t UTF-8 "$1" 2>/dev/null | tr -d '\r'; }
# The code page cmd.exe reported after the program, from "chcp"'s line.
code_page() { grep -o '[0-9][0-9]*' "$1" 2>/dev/null | tail -n 1; }

exe=$(pt_winpath "$MERVA_EXE")

# Line by line, OEM code page 437.
line=$PT_SCRATCH/work-line
mkdir -p "$line/Отчёты"
: >"$line/Отчёты/файл.txt"
menu "$line/merva.mnu" "Кодовая страница" "Пункт без команд" "О:В папку отчётов" "    cd Отчёты"
menu "$line/Отчёты/merva.mnu" "Папка отчётов" "Пункт без команд" "С:Список файлов" "    dir /b > list.txt"
pt_start line -C "$line" -- cmd.exe /c "chcp 437 >nul & $exe mode=3 && chcp >cp.txt"

# Batch mode, Russian locale, console in 1251.
batch=$PT_SCRATCH/work-batch
mkdir -p "$batch"
menu "$batch/merva.mnu" "Кодовая страница" "П:Пакетный пункт" "    echo x> тест.txt" "    dir /b > list.txt"
pt_start batch -C "$batch" -L ru_RU.UTF-8 -- cmd.exe /c "chcp 1251 >nul & $exe mode=3 && chcp >cp.txt"

# A run-time error's end, from a console in 437.
error=$PT_SCRATCH/work-error
mkdir -p "$error"
pt_start error -C "$error" -- cmd.exe /c "chcp 437 >nul & $(pt_winpath "$MERVA_ERROR_DEMO") & chcp >cp.txt"

pt_expect "line: the menu shows" pt_ready line "В папку отчётов" 60
pt_expect "line: о chooses В папку отчётов" pt_choose line "о" "В папку отчётов"
pt_expect "line: cd moved the menu into Отчёты" pt_ready line "Папка отчётов"
pt_expect "line: с chooses Список файлов" pt_choose line "с" "Список файлов"
listed() { [[ -s $1 ]]; }
pt_expect "line: dir wrote its list" pt__until 20 listed "$line/Отчёты/list.txt"
pt_expect "line: the menu is back" pt_wait_text line "Список файлов"
pt_expect "line: the list names файл.txt in code page 866" grep -qxF "файл.txt" <<<"$(in866 "$line/Отчёты/list.txt")"
pt_keys line Escape
pt_expect_eq "line: the program and cmd.exe ended well" 0 "$(pt_wait_exit line 60)"
pt_expect_eq "line: the console's code page is given back" 437 "$(code_page "$line/cp.txt")"

pt_expect "batch: the menu shows" pt_ready batch "Пакетный пункт" 60
pt_keys batch Enter
pt_expect "batch: dir wrote its list" pt__until 20 listed "$batch/list.txt"
pt_expect "batch: the menu is back" pt_wait_text batch "Пакетный пункт"
pt_expect "batch: echo created тест.txt" test -f "$batch/тест.txt"
pt_expect "batch: the list names тест.txt in code page 866" grep -qxF "тест.txt" <<<"$(in866 "$batch/list.txt")"
pt_keys batch Escape
pt_expect_eq "batch: the program and cmd.exe ended well" 0 "$(pt_wait_exit batch 60)"
pt_expect_eq "batch: the console's code page is given back" 1251 "$(code_page "$batch/cp.txt")"
pt_expect "error: the dialog shows" pt_ready error "Завершить" 60
pt_keys error Enter
pt_expect "error: the report asks for a key" pt_ready error "Запишите сообщение об ошибке"
pt_keys error Space
pt_expect_eq "error: cmd.exe ended" 0 "$(pt_wait_exit error 60)"
pt_expect_eq "error: the console's code page is given back" 437 "$(code_page "$error/cp.txt")"
pt_finish
