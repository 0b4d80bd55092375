#!/usr/bin/env bash
# A table held exclusively by a second process: NET_USE in the first shows
# its retry dialog, the user asks for a period of retries, the holder lets
# go meanwhile and the table opens with its index. A second run gives up in
# the dialog and leaves by the break.
# Under Wine every program of the test shares one prefix (-W): one Wine
# server sees the share modes of the files its programs hold open, another
# server's it does not.
source "$(dirname "$0")/harness.sh"
: "${MERVA_NET_OPEN_DEMO:?the table-opening demo program to test}"

work=$PT_SCRATCH/work
mkdir -p "$work"
pt_start holder -W tables -C "$work" -- "$MERVA_NET_OPEN_DEMO" hold t
pt_expect "the holder holds the table" pt_wait_text holder "holding t"
pt_expect "the holder made the table" test -s "$work/t.dbf"

pt_start opener -W tables -C "$work" -- "$MERVA_NET_OPEN_DEMO" open "t/t"
pt_expect "the retry dialog shows" pt_wait_text opener "Файл t.dbf захвачен другим пользователем"
pt_expect "it asks to go on" pt_wait_text opener "Продолжать попытки ?"
# The dialog empties the type-ahead before it takes a choice.
pt_expect "it offers to give up" pt_ready opener "Отказаться"
# A period of 60 seconds: the opener retries quietly while the holder has it.
pt_keys opener Enter
pt_type opener "60"
pt_keys opener Enter
no_dialog() { ! pt_capture "$1" | grep -qF "Отказаться"; }
pt_expect "the dialog is gone while the period runs" pt__until 10 no_dialog opener
pt_expect "and the table is not open yet" bash -c '! grep -qF "opened" <<<"$1"' - "$(pt_capture opener)"
pt_keys holder r
pt_expect "the holder lets go" pt_wait_text holder "released t"
pt_expect "the table opens with its index" pt_wait_text opener "opened T order NAME" 20
pt_keys opener q
pt_expect_eq "the opener's exit code" 0 "$(pt_wait_exit opener)"
pt_expect "the opener gives the terminal back" pt_check_restored opener

# Held again: giving up leaves by the break.
pt_keys holder q
pt_expect_eq "the holder's exit code" 0 "$(pt_wait_exit holder)"
pt_start holder2 -W tables -C "$work" -- "$MERVA_NET_OPEN_DEMO" hold t
pt_expect "held again" pt_wait_text holder2 "holding t"
pt_start giver -W tables -C "$work" -- "$MERVA_NET_OPEN_DEMO" open "t/t"
pt_expect "the dialog shows again" pt_ready giver "Отказаться"
pt_keys giver Right Enter
pt_expect "giving up breaks out of NET_USE" pt_wait_text giver "gave up"
pt_keys giver q
pt_expect_eq "the exit code after giving up" 0 "$(pt_wait_exit giver)"
pt_keys holder2 r q
pt_expect_eq "the second holder's exit code" 0 "$(pt_wait_exit holder2)"
pt_finish
