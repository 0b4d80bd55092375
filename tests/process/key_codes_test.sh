#!/usr/bin/env bash
# Real keys into the real executable: a small program shows the codes its key
# waits read. With the terminal in raw mode Ctrl+letters arrive as keys, not
# signals; Backspace is 8 in both its bytes and Ctrl+Backspace 127 apart from
# it; Alt+digit and Alt with a Cyrillic letter come from the physical key;
# Cyrillic typed in UTF-8 arrives in code page 866. On the way out the
# keyboard modes the program asked for are put back.
source "$(dirname "$0")/harness.sh"
: "${MERVA_KEY_DEMO:?the key demo program to test}"

pt_start keys -- "$MERVA_KEY_DEMO"
# tmux sends Ctrl+Backspace, a key without a byte of its own, as a CSI
# sequence to a program that asked for modified keys that way.
pt_tmux set -s extended-keys on
# Keys typed while Wine's console still starts are lost: the first goes once
# the demo waits for keys.
pt_expect "the demo shows" pt_ready keys "key demo: F10 ends" 60
pt_keys keys z
pt_expect "a first key arrives" pt_wait_text keys " 122"
if ! pt_is_wine keys; then
  pt_keys keys C-v C-y C-t C-u C-w C-c BSpace C-h C-BSpace BTab C-Home C-Left C-Right M-1 M-0 M-k M-л
  pt_type keys "Ёж"
  want="122 534 537 532 533 535 515 8 8 127 271 29 26 2 376 385 293 293 240 166"
else
  # Wine's console leaves the terminal's signal keys on (Ctrl+C is a break
  # there, and the terminal drops the keys typed ahead of it), makes the
  # byte ^H Ctrl+H, and passes no Ctrl+Backspace.
  pt_keys keys C-v C-y C-t C-u C-w BSpace C-h C-BSpace BTab C-Home C-Left C-Right M-1 M-0 M-k M-л
  pt_type keys "Ёж"
  want="122 534 537 532 533 535 8 520 271 29 26 2 376 385 293 293 240 166"
fi
pt_expect "the keys arrive as their codes" pt_wait_text keys "$want" 10
pt_expect "no modifier is held" pt_wait_text keys "shift 0" 1
# The clipboard: what F2 put there, F3 reads back (in Windows the system's,
# as Unicode text).
pt_keys keys F2 F3
pt_expect "the clipboard gives back what was put there" pt_wait_text keys "clip коды: 122 534 537" 10
pt_keys keys F10
pt_expect_eq "F10 ends the demo" 0 "$(pt_wait_exit keys)"
pt_expect "the terminal is given back" pt_check_restored keys
if ! pt_is_wine keys; then
  log=$(pt_log keys)
  asked=$(grep -caF $'\e[>4;1m' "$log")
  pt_expect "modified keys were asked for as sequences" test "$asked" -ge 1
  osc52=$(printf '\e]52;c;%s\a' "$(printf '%s' "коды: $want" | base64 -w0)")
  pt_expect "the copy went to the terminal's clipboard too" grep -qaF "$osc52" "$log"
  pt_expect "and put back as the last keyboard mode" \
    bash -c 'tail -c 200 "$1" | grep -qaF $'"'"'\e[>4m'"'"'' _ "$log"
fi
pt_finish
