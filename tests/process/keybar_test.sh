#!/usr/bin/env bash
# The live function-key bar follows the modifier held on the keyboard. Natively
# the terminal here plays one that speaks the kitty keyboard protocol: it
# answers the program's question and reports Shift, Ctrl and Alt pressed and
# released alone, as such a terminal does. Under Wine, whose console here
# reports no modifier held alone, the bar and its tasks run beside the keys.
source "$(dirname "$0")/harness.sh"
: "${MERVA_KEYBAR_DEMO:?the key bar demo program to test}"

work=$PT_SCRATCH/work
mkdir -p "$work"
pt_start bar -C "$work" -- "$MERVA_KEYBAR_DEMO"

# The bar is the last row of the pane.
bar_has() { pt_capture bar | tail -n 1 | grep -qF -- "$1"; }
bar_shows() { pt__until 10 bar_has "$1"; }
# Raw bytes into the program's input, as a terminal would send them.
send_raw() { pt_tmux send-keys -t bar -H $(printf '%s' "$1" | od -An -tx1); }

pt_expect "the demo is up" pt_wait_text bar "key bar demo"
pt_expect "the plain legend first" bar_shows "1Помощь 2Plain2"

if pt_is_wine bar; then
  # Wine's console inside tmux reports the modifiers only with the key they
  # came with and none held after it: the bar stays plain, and the keys come
  # through whole while its tasks run in every wait.
  pt_keys bar S-F2
  pt_expect "Shift+F2 read while the bar runs" pt_wait_text bar "key -11 "
  pt_keys bar M-x
  pt_expect "Alt+X read while the bar runs" pt_wait_text bar "key 301 "
  pt_keys bar C-F2
  pt_expect "Ctrl+F2 read while the bar runs" pt_wait_text bar "key -21 "
  pt_expect "the plain legend stays" bar_shows "1Помощь 2Plain2"
  pt_expect "the heartbeat marks the corner" bar_has "!1Помощь"
else
  esc=$'\e'
  send_raw "${esc}[?1u"  # the terminal's answer: it has the kitty protocol
  pt_expect "the key bar asks for the protocol" pt__until 10 grep -qF "${esc}[>31u" "$(pt_log bar)"
  # name, the modifier key's code, the protocol's modifier value, the legend
  for held in "Shift 57441 2 1Shift1" "Ctrl 57442 5 1Ctrl_1" "Alt 57443 3 1Alt__1"; do
    read -r name code mods legend <<<"$held"
    send_raw "${esc}[${code};${mods}u"
    pt_expect "$name held: its legend" bar_shows "$legend"
    send_raw "${esc}[${code};${mods}:2u"  # the key repeats while held
    pt_expect "$name still held: its legend stays" bar_shows "$legend"
    send_raw "${esc}[${code};1:3u"
    pt_expect "$name released: the plain legend" bar_shows "1Помощь 2Plain2"
  done
  # Two modifiers held together show the plain legend.
  send_raw "${esc}[57441;2u"
  pt_expect "Shift: its legend" bar_shows "1Shift1"
  send_raw "${esc}[57442;6u"
  pt_expect "Shift and Ctrl together: the plain legend" bar_shows "1Помощь 2Plain2"
  send_raw "${esc}[57442;2:3u"
  pt_expect "Ctrl released, Shift still held: the Shift legend" bar_shows "1Shift1"
  send_raw "${esc}[57441;1:3u"
  pt_expect "all released: the plain legend" bar_shows "1Помощь 2Plain2"
fi

pt_keys bar q
pt_expect_eq "exit code" 0 "$(pt_wait_exit bar)"
pt_expect "the terminal is given back" pt_check_restored bar
pt_finish
