#!/usr/bin/env bash
# A walk through the bundled menu tree examples/ with the real program (the
# native build in tmux, the Windows build under Wine through the real cmd.exe),
# started as the README shows it, with title=Демо, which titles the main menu:
# Down and Enter run the batch-mode entry that writes mark.txt; the hotkey "у"
# walks to the sub-folder's entry, whose "cd" brings up that folder's menu; a
# line-mode command runs there; "н" goes back; a command that does not exist
# is reported by the interpreter and the menu comes back; Esc ends the program
# with exit code 0 and the terminal given back.
source "$(dirname "$0")/harness.sh"
# Keys typed while the highlight moves are dropped (with what the terminal has
# already delivered), so Enter goes only once the move has ended: the
# highlight stands on the entry, and the program waits for the next key.
on() { pt_menu_at menu "$1"; }
: "${MERVA_EXE:?the merva executable to test}"
here=$(cd "$(dirname "$0")/../.." && pwd)

work=$PT_SCRATCH/work
cp -r "$here/examples" "$work"
printf 'Z:No such command\r\n  no_such_command_merva\r\n' >>"$work/merva.mnu"

pt_start menu -C "$work" -- "$MERVA_EXE" mode=3 title=Демо
pt_expect "the main menu shows under the given title" pt_wait_text menu "Демо"
pt_expect "the hint line shows" pt_ready menu "Esc или F10 выход"

# Down to the second entry and Enter: a batch-mode entry, run as $cmd.bat.
pt_keys menu Down
pt_expect "Down moves to the second entry" pt_settle menu on "Записать отметку в mark.txt"
pt_keys menu Enter
marked() { [[ -s $work/mark.txt ]]; }
pt_expect "the batch entry wrote mark.txt" pt__until 20 marked
pt_expect_eq "mark.txt holds the echoed text" "MERVA mark" "$(tr -d '\r\n' <"$work/mark.txt")"
pt_expect_eq "\$cmd.bat holds the entry's commands" $'@echo off\r\necho MERVA mark> mark.txt\r\n\x1a.' \
  "$(cat "$work/\$cmd.bat"; echo .)"
pt_expect "the main menu is back" pt_ready menu "Демо"

# The hotkey walks to the sub-folder entry; Enter changes the folder and its menu shows.
pt_type menu "у"
pt_expect "the hotkey walks to the sub-folder entry" pt_settle menu on "Утилиты (подкаталог)"
pt_keys menu Enter
pt_expect "the sub-folder's menu shows" pt_ready menu "Назад в главное меню"
pt_expect "its footer is the sub-folder" pt_wait_text menu '\work\tools'

# A line-mode command in the sub-folder; the menu comes back.
pt_type menu "с"
pt_expect "the hotkey walks to the listing" pt_settle menu on "Список файлов утилит"
pt_keys menu Enter
listed() { grep -qaF "merva.mnu" "$(pt_log menu)"; }
pt_expect "the listing ran" pt__until 20 listed
pt_expect "the sub-folder's menu is back" pt_ready menu "Список файлов утилит"

# Back to the main menu by its own entry.
pt_type menu "н"
pt_expect "the hotkey walks back to the first entry" pt_settle menu on "Назад в главное меню"
pt_keys menu Enter
pt_expect "back in the main menu" pt_ready menu "Записать отметку в mark.txt"

# A command that does not exist: the interpreter says so (on the terminal or,
# as the POSIX shell does, on the error output) and the menu returns.
before=$(wc -c <"$(pt_log menu)")
pt_type menu "z"
pt_expect "the hotkey walks to the last entry" pt_settle menu on "No such command"
pt_keys menu Enter
reported() {
  tail -c +"$before" "$(pt_log menu)" | grep -qaiE "no_such_command_merva|not found|not recognized" ||
    grep -qaF "no_such_command_merva" "$(pt__dir menu)/stderr"
}
pt_expect "the interpreter reported the missing command" pt__until 20 reported
pt_expect "the menu is back after the missing command" pt_ready menu "Записать отметку в mark.txt"

pt_keys menu Escape
pt_expect_eq "exit code" 0 "$(pt_wait_exit menu)"
pt_expect "the terminal is given back" pt_check_restored menu
pt_finish
