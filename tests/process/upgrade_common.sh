# shellcheck shell=bash
# Shared by the self-upgrade's process tests: what a start of the installed
# program shows and writes. Source after harness.sh. The test defines `run`,
# which prints the harness name of its last start, and sets `trace_log` to
# the trace log (CP866) its starts write.

# traced TEXT: the trace log holds TEXT.
traced() { iconv -f CP866 -t UTF-8 <"${trace_log:?the test sets trace_log}" 2>/dev/null | grep -qF -- "$1"; }

# not_on_screen TEXT: the last start's screen does not show TEXT now.
not_on_screen() { ! pt_capture "$(run)" | grep -qF -- "$1"; }

# menu_ends LABEL: the last start's menu follows, and Esc ends the program
# with exit code 0.
menu_ends() {
  pt_expect "$1: the menu follows" pt_ready "$(run)" "Пункт" 60
  pt_keys "$(run)" Escape
  pt_expect_eq "$1: the program ends well" 0 "$(pt_wait_exit "$(run)" 30)"
}
