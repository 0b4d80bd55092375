#!/usr/bin/env bash
# The native program on its fault paths:
# - a symbolic or a hard link planted where a log belongs (merva.log,
#   merva_error.log) is replaced by the log; the file it led to stays as it was;
# - under a file-size limit (ulimit -f 1) the trace log stops growing and
#   the program goes on; a stack overflow (a deep recursion under a small
#   stack limit) still gives the terminal back;
# - SIGTERM or SIGHUP while an entry's command runs ends the command and
#   what it started too, gives the terminal's foreground back, and ends the
#   program; the suspend key during a command stops the program with it, as
#   a job of the shell, and a continue lets the command go on.
source "$(dirname "$0")/harness.sh"
: "${MERVA_EXE:?the merva executable to test}"

work=$PT_SCRATCH/work
mkdir -p "$work"
sed 's/$/\r/' <<'EOF' | iconv -f UTF-8 -t CP866 >"$work/merva.mnu"
Пути сбоев
Ж:Запись в журнал
    rem nothing
Д:Долгая команда
    sh long.sh
В:Вопрос
    sh ask.sh
EOF
# A line is cmd's language on POSIX too: the shell's part is a script.
printf '%s\n' 'printf "%s\n" $$ >sh.pid; sleep 600 & printf "%s\n" $! >sleep.pid; wait $!; printf done >after.txt' \
  >"$work/long.sh"
printf '%s\n' 'read answer; printf %s "$answer" >answer.txt' >"$work/ask.sh"

# Keys go when the program waits for one: the menu drops type-ahead after it
# moves its highlight, the calculator and the dialogs as they open and close.
menu_shows() { pt_ready "$1" "Долгая команда" 30; }
calculate() {
  pt_keys "$1" M-k
  pt_ready "$1" "Калькулятор" 10 || return 1
  pt_type "$1" "$2"
  pt_keys "$1" Enter
}
gone() { local s; s=$(ps -o stat= -p "$1" 2>/dev/null); [[ -z $s || $s == Z* ]]; }
has() { [[ -s $1 ]]; }
lacks_text() { ! pt__pane_has "$1" "$2"; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

# ---- logs: a planted link is replaced, its target untouched ----------------
# A symbolic link, and a hard link (a second name of the victim's bytes).
for kind in symbolic hard; do
  s=links-$kind
  logs=$work/logs-$kind
  mkdir -p "$logs"
  printf 'VICTIM\n' >"$work/victim-$kind.txt"
  printf 'VICTIM-ERR\n' >"$work/victim_err-$kind.txt"
  if [[ $kind == symbolic ]]; then
    ln -s "../victim-$kind.txt" "$logs/merva.log"
    ln -s "../victim_err-$kind.txt" "$logs/merva_error.log"
  else
    ln "$work/victim-$kind.txt" "$logs/merva.log"
    ln "$work/victim_err-$kind.txt" "$logs/merva_error.log"
  fi
  pt_start "$s" -C "$work" -- "$MERVA_EXE" mode=3 "tpath=logs-$kind"
  pt_expect "$s: the menu shows" menu_shows "$s"
  pt_choose "$s" "ж"
  # ERRORSYS() puts the program's handler in place of the calculator's own.
  pt_expect "$s: the calculator takes the expression" calculate "$s" "ERRORSYS(), {}[1]"
  pt_expect "$s: the error dialog shows" pt_ready "$s" "Завершить" 10
  pt_keys "$s" Enter
  pt_expect "$s: the report asks for a key" pt_ready "$s" "Запишите сообщение об ошибке" 10
  pt_keys "$s" Space
  pt_expect_eq "$s: exit code" 1 "$(pt_wait_exit "$s")"
  pt_expect "$s: the terminal is given back" pt_check_restored "$s"
  pt_expect_eq "$s: the trace log's link target is untouched" "VICTIM" "$(cat "$work/victim-$kind.txt")"
  pt_expect_eq "$s: the error log's link target is untouched" "VICTIM-ERR" "$(cat "$work/victim_err-$kind.txt")"
  for f in merva.log merva_error.log; do
    pt_expect "$s: $f is a file of its own" test -f "$logs/$f" -a ! -L "$logs/$f"
    pt_expect_eq "$s: $f has one name" 1 "$(stat -c %h "$logs/$f")"
  done
  pt_expect "$s: the trace log holds the entry's record" grep -qaF "sTitle" "$logs/merva.log"
  pt_expect "$s: the error log holds the error" grep -qaF "System Code .......: 1132" "$logs/merva_error.log"
done

# ---- a file-size limit: the log stops, the program goes on -----------------
mkdir -p "$work/small"
pt_start limit -C "$work" -- bash -c 'ulimit -f 1; exec "$0" "$@"' "$MERVA_EXE" mode=3 tpath=small
pt_expect "limit: the menu shows" menu_shows limit
log=$work/small/merva.log
grown() { (( $(size_of "$log") > $1 )) || pt_ended limit; }
for ((i = 0; i < 20 && $(size_of "$log") < 1024; i++)); do
  before=$(size_of "$log")
  pt_choose limit "ж"
  pt__until 10 grown "$before" || break
  pt_ended limit && break
done
pt_expect_eq "limit: the trace log fills up to the limit" 1024 "$(size_of "$log")"
pt_choose limit "ж"
pt_expect "limit: a record past the limit is lost, the program goes on" calculate limit "2+2"
pt_expect "limit: the program still runs" bash -c '! [[ -e $1 ]]' - "$(pt__dir limit)/rc"
pt_keys limit Escape
pt_expect "limit: the calculator closes" pt_settle limit lacks_text limit "Калькулятор"
pt_keys limit Escape
pt_expect_eq "limit: exit code" 0 "$(pt_wait_exit limit)"
pt_expect "limit: the terminal is given back" pt_check_restored limit

# ---- a stack overflow: the terminal still comes back -----------------------
pt_start stack -C "$work" -- bash -c 'ulimit -s 512; exec "$0" "$@"' "$MERVA_EXE" mode=3 tpath=small
pt_expect "stack: the menu shows" menu_shows stack
pt_expect "stack: the calculator takes the recursion" \
  calculate stack "b := {|n| IIF(n < 1, 0, 1 + EVAL(b, n - 1))}, EVAL(b, 1400)"
code=$(pt_wait_exit stack)
pt_expect "stack: the overflow ends the program (exit code $code)" test "${code:-0}" -ne 0
pt_expect "stack: the terminal is given back" pt_check_restored stack

# ---- SIGTERM and SIGHUP while a command runs -------------------------------
# The terminal's foreground process group is the pane shell's again.
shell_has_terminal() {
  local shell; shell=$(pt_tmux display -p -t "$1" '#{pane_pid}')
  [[ $(ps -o tpgid= -p "$shell" | tr -d ' ') == $(ps -o pgid= -p "$shell" | tr -d ' ') ]]
}
command_has_terminal() { ! shell_has_terminal "$1"; }
for sig in TERM HUP; do
  name=sig-$sig
  rm -f "$work/sh.pid" "$work/sleep.pid" "$work/after.txt"
  pt_start "$name" -C "$work" -- "$MERVA_EXE" mode=3 tpath=small
  pt_expect "$sig: the menu shows" menu_shows "$name"
  pt_choose "$name" "д" "Долгая команда"
  pt_expect "$sig: the command runs" pt__until 10 has "$work/sleep.pid"
  pt_expect "$sig: the command has the terminal" command_has_terminal "$name"
  kill -"$sig" "$(pt_pid "$name")"
  pt_expect_eq "$sig: the program ends by the signal" $((128 + $(kill -l "$sig"))) "$(pt_wait_exit "$name")"
  pt_expect "$sig: the command's shell has ended" pt__until 10 gone "$(cat "$work/sh.pid")"
  pt_expect "$sig: what it started has ended" pt__until 10 gone "$(cat "$work/sleep.pid")"
  pt_expect "$sig: the command did not go on" test ! -e "$work/after.txt"
  pt_expect "$sig: the shell has the terminal's foreground" shell_has_terminal "$name"
  pt_expect "$sig: the terminal is given back" pt_check_restored "$name"
done

# ---- the suspend key during a command, the program a job of a shell --------
as_job='use POSIX; $SIG{TTOU} = "IGNORE"; setpgid(0, 0); open(my $t, "+<", "/dev/tty") or die;
  tcsetpgrp(fileno($t), getpgrp()) or die; $SIG{TTOU} = "DEFAULT"; exec @ARGV or die;'
stopped() { [[ $(ps -o stat= -p "$1") == T* ]]; }
rm -f "$work/answer.txt"
pt_start job -C "$work" -- perl -e "$as_job" "$MERVA_EXE" mode=3 tpath=small
pt_expect "job: the menu shows" menu_shows job
pid=$(pt_pid job)
pt_choose job "в" "Вопрос"
pt_expect "job: the command waits for a line" pt__until 10 bash -c '[[ -n $(ps -o pid= --ppid "$1") ]]' - "$pid"
child=$(ps -o pid= --ppid "$pid" | tr -d ' ')
pt_keys job C-z
pt_expect "job: the command stops" pt__until 10 stopped "$child"
pt_expect "job: the program stops with it" pt__until 10 stopped "$pid"
# As the shell's fg does: the program's group is continued.
kill -CONT -- -"$(ps -o pgid= -p "$pid" | tr -d ' ')"
pt_expect "job: the command goes on" pt__until 10 bash -c '[[ $(ps -o stat= -p "$1") != T* ]]' - "$child"
on_program_screen() { [[ $(pt_flags job) == alternate=1* ]] && pt__pane_has job "$1"; }
pt_expect "job: it goes on on the program's screen, drawn again" pt__until 10 on_program_screen "░░░░░░░░"
pt_type job "typed-after-stop"
pt_keys job Enter
pt_expect "job: the command read the line" pt__until 10 has "$work/answer.txt"
pt_expect_eq "job: the line it read" "typed-after-stop" "$(cat "$work/answer.txt" 2>/dev/null)"
pt_expect "job: the menu comes back" menu_shows job
pt_keys job Escape
pt_expect_eq "job: exit code" 0 "$(pt_wait_exit job)"
pt_expect "job: the terminal is given back" pt_check_restored job
pt_finish
