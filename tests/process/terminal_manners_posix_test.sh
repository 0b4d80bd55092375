#!/usr/bin/env bash
# Unix terminal manners of the native build. A stop from outside (SIGTSTP)
# gives the terminal back as an exit does: the user's tty modes, the normal
# screen, a visible cursor. The continue (SIGCONT) takes it again and
# repaints the whole screen; keys work and do not echo. Started without a
# terminal the program says that it needs one.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"
here=$(cd "$(dirname "$0")/../.." && pwd)

work=$PT_SCRATCH/work
cp -r "$here/examples" "$work"
stopped() { [[ $(ps -o stat= -p "$1") == T* ]]; }
running() { [[ $(ps -o stat= -p "$1") != T* ]]; }

# The pane's script has no job control, and the system drops a SIGTSTP sent
# to a process group that no shell watches. As a job-control shell does, the
# program gets a process group of its own in the foreground of the terminal.
as_job='use POSIX; $SIG{TTOU} = "IGNORE"; setpgid(0, 0); open(my $t, "+<", "/dev/tty") or die;
  tcsetpgrp(fileno($t), getpgrp()) or die; $SIG{TTOU} = "DEFAULT"; exec @ARGV or die;'
pt_start menu -C "$work" -- perl -e "$as_job" "$MERVA_EXE" mode=3
pt_expect "the main menu shows" pt_wait_text menu "Записать отметку в mark.txt"
pid=$(pt_pid menu)
before=$(cat "$(pt__dir menu)/stty.before")
raw=$(pt_tty_modes menu)

for round in 1 2; do
  kill -TSTP "$pid"
  pt_expect "round $round: the program stops" pt__until 10 stopped "$pid"
  pt_expect_eq "round $round: stopped, the tty modes are the user's" "$before" "$(pt_tty_modes menu)"
  pt_expect_eq "round $round: stopped, the normal screen and a visible cursor" \
    "alternate=0 cursor=1 mouse=0000" "$(pt_flags menu | cut -d' ' -f1-3)"
  pt_expect "round $round: stopped, the menu is off the screen" \
    bash -c '! grep -qF "Записать отметку в mark.txt" <<<"$1"' - "$(pt_capture menu)"
  kill -CONT "$pid"
  pt_expect "round $round: the program goes on" pt__until 10 running "$pid"
  pt_expect "round $round: the menu is repainted" pt_wait_text menu "Записать отметку в mark.txt" 10
  pt_expect "round $round: the desktop is repainted" pt_wait_text menu "версия 2.0" 10
  pt_expect_eq "round $round: continued, raw mode again" "$raw" "$(pt_tty_modes menu)"
  pt_expect_eq "round $round: continued, the alternate screen" "alternate=1" "$(pt_flags menu | cut -d' ' -f1)"
done

# Keys still work: the hotkey walks to the sub-folder entry, whose menu shows;
# a typed letter is not echoed over the menu. The letter goes with a Down in
# one write: once the highlight has moved, the letter has been read, and an
# echo of it would stand on the screen.
pt_type menu "у"
pt_expect "the hotkey walks to the sub-folder entry" pt_settle menu pt_menu_at menu "Утилиты (подкаталог)"
pt_keys menu Enter
pt_expect "keys work after the continue" pt_ready menu "Назад в главное меню"
# The screen but for the scroll bar's thumb, which follows the highlight.
text() { pt_capture menu | sed 's/▓/░/'; }
screen=$(text)
pt_type menu $'q\e[B'
pt_expect "the Down after the letter moves the highlight" pt_settle menu pt_menu_at menu "Список файлов утилит"
pt_expect_eq "the letter is not echoed" "$screen" "$(text)"
pt_keys menu Escape
pt_expect_eq "exit code" 0 "$(pt_wait_exit menu)"
pt_expect "the terminal is given back" pt_check_restored menu

# Where the system drops the stop (no shell watches the process group), the
# program keeps the terminal: it takes it again at once and repaints.
pt_start orphan -C "$work" -- "$MERVA_EXE" mode=3
pt_expect "no job: the main menu shows" pt_ready orphan "Записать отметку в mark.txt"
log=$(pt_log orphan)
size=$(wc -c <"$log")
kill -TSTP "$(pt_pid orphan)"
# The program gives the terminal back, and takes it again (the alternate
# screen once more) when the system drops the stop.
taken_again() { tail -c +"$((size + 1))" "$log" | grep -qaF $'\e[?1049h'; }
pt_expect "no job: the program takes the terminal again" pt__until 10 taken_again
pt_expect "no job: the program goes on" running "$(pt_pid orphan)"
pt_expect_eq "no job: raw mode" "$raw" "$(pt_tty_modes orphan)"
pt_expect_eq "no job: the alternate screen" "alternate=1" "$(pt_flags orphan | cut -d' ' -f1)"
pt_expect "no job: the menu is on the screen" pt_ready orphan "Записать отметку в mark.txt" 5
pt_keys orphan Escape
pt_expect_eq "no job: exit code" 0 "$(pt_wait_exit orphan)"
pt_expect "no job: the terminal is given back" pt_check_restored orphan

# Without a terminal: no controlling terminal (a new session), no tty on any side.
(cd "$work" && exec setsid -w "$MERVA_EXE" mode=3) </dev/null >"$PT_SCRATCH/no-tty.out" 2>"$PT_SCRATCH/no-tty.err"
pt_expect_eq "without a terminal: exit code" 1 "$?"
pt_expect "without a terminal: it says it needs one" grep -qF "needs a terminal" "$PT_SCRATCH/no-tty.err"
pt_expect_eq "without a terminal: nothing on the standard output" "" "$(cat "$PT_SCRATCH/no-tty.out")"
pt_finish
