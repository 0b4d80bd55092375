#!/usr/bin/env bash
# The filter for unhandled faults (Windows build under Wine): a fault that
# nothing catches reaches the handler a program gave
# SETUNHANDLEDEXCEPTIONFILTER, with NIL for its argument. A quit, a break-out
# or a raised error in the handler ends the program there with the exit code
# it would have at the top (7, the ERRORLEVEL 5, 1) and the terminal given
# back; a handler that answers 1 lets the system end the process with the
# fault's code (0xE000002A, seen as 42). Ended in the filter, the program
# still gives the console's code page back: run from cmd.exe in 437, cmd.exe
# finds 437 afterwards.
source "$(dirname "$0")/harness.sh"
: "${MERVA_FAULT_DEMO:?the fault demo program to test}"

# mode  exit code  terminal given back by the program
cases=(
  "quit   7  yes"
  "break  5  yes"
  "error  1  yes"
  "answer 42 no"
)

# All at once: each has its own prefix and pane.
for c in "${cases[@]}"; do
  read -r mode _ <<<"$c"
  mkdir -p "$PT_SCRATCH/work-$mode"
  pt_start "$mode" -C "$PT_SCRATCH/work-$mode" -- "$MERVA_FAULT_DEMO" "$mode"
done
mkdir -p "$PT_SCRATCH/work-cmd"
pt_start cmd -C "$PT_SCRATCH/work-cmd" -- cmd.exe /c "chcp 437 >nul & $(pt_winpath "$MERVA_FAULT_DEMO") quit & chcp >cp.txt"

shown() { grep -qaF "fault demo" "$(pt_log "$1")"; }
for c in "${cases[@]}"; do
  read -r mode code restored <<<"$c"
  pt_expect "$mode: the demo ran up to its fault" pt__until 30 shown "$mode"
  pt_expect_eq "$mode: exit code" "$code" "$(pt_wait_exit "$mode" 60)"
  pt_expect_eq "$mode: the handler was called with NIL" U "$(cat "$PT_SCRATCH/work-$mode/handled.txt" 2>/dev/null)"
  if [[ $restored == yes ]]; then
    pt_expect "$mode: the terminal is given back" pt_check_restored "$mode"
  fi
done
pt_expect_eq "cmd: cmd.exe ended" 0 "$(pt_wait_exit cmd 60)"
pt_expect_eq "cmd: the console's code page is given back" 437 \
  "$(grep -o '[0-9][0-9]*' "$PT_SCRATCH/work-cmd/cp.txt" 2>/dev/null)"
pt_finish
