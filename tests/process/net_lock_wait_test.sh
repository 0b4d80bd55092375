#!/usr/bin/env bash
# Two programs on one shared table. One holds the first record's lock: the
# other's ASK_LOCK shows the lock-conflict dialog, the user asks it to keep
# trying for 60 seconds, the lock is let go meanwhile and the dialog ends with
# the lock held. Then one holds the table lock: the other's ADD_REC keeps
# trying while the append is refused and appends once the lock is let go,
# the new record locked.
source "$(dirname "$0")/harness.sh"
: "${MERVA_NET_LOCK_DEMO:?the lock demo program to test}"
demo=$MERVA_NET_LOCK_DEMO

work=$PT_SCRATCH/work
mkdir -p "$work"

# run NAME ARG...: a short run of the demo that needs no keys; its exit code.
run() {
  local name=$1; shift
  pt_start "$name" -C "$work" -- "$demo" "$@"
  pt_wait_exit "$name" 60
}

pt_expect_eq "the table is made" 0 "$(run create create client.dbf)"
pt_start first -C "$work" -- "$demo" add client.dbf
pt_expect "its first record is appended" pt_wait_text first "add_rec: added record 1, locked" 60
pt_keys first Enter
pt_expect_eq "the first append ends well" 0 "$(pt_wait_exit first 60)"

# The record lock and the dialog.
pt_start holder -C "$work" -- "$demo" hold client.dbf record
pt_expect "the holder locks record 1" pt_wait_text holder "holding the record lock" 60
pt_start asker -C "$work" -- "$demo" ask client.dbf
pt_expect "the dialog names the table" pt_wait_text asker "Запись в файле client.dbf захвачена другим пользователем" 60
pt_expect "the dialog asks" pt_wait_text asker "Продолжать попытки ?"
pt_expect "the dialog offers to keep trying" pt_wait_text asker "Продолжать ... секунд(ы)"
# The dialog empties the type-ahead before it takes a choice.
pt_expect "and to give up" pt_ready asker "Отказаться"
pt_keys asker Enter
pt_expect "the seconds field shows its 5" pt_ready asker "Продолжать   5 секунд(ы)"
pt_type asker "60"
pt_expect "the field takes 60" pt_wait_text asker "Продолжать 60  секунд(ы)"
pt_keys asker Enter
# Trying, the dialog stands and the lock is not had while the holder has it.
pt_expect "it keeps trying while the lock is held" pt_wait_text asker "Продолжать попытки ?" 1
pt_expect "and the lock is not had" bash -c '! grep -qF "ask_lock:" <<<"$1"' - "$(pt_capture asker)"
pt_keys holder Enter
pt_expect "the holder lets go" pt_wait_text holder "released"
pt_expect "the dialog ends with the lock held" pt_wait_text asker "ask_lock: held, locked" 30
dialog_gone() { ! pt_capture asker | grep -qF "Отказаться"; }
pt_expect "the dialog is gone" dialog_gone
pt_keys asker Enter
pt_expect_eq "the asker ends well" 0 "$(pt_wait_exit asker 60)"
pt_keys holder Enter
pt_expect_eq "the holder ends well" 0 "$(pt_wait_exit holder 60)"

# The table lock and the append.
pt_start tholder -C "$work" -- "$demo" hold client.dbf table
pt_expect "the holder locks the table" pt_wait_text tholder "holding the table lock" 60
pt_start adder -C "$work" -- "$demo" add client.dbf
# Refused, ADD_REC pauses for keys between its attempts.
pt_expect "the append waits" pt_ready adder "appending" 60
pt_expect "no record while the table is locked" bash -c '! grep -qF "add_rec:" <<<"$1"' - "$(pt_capture adder)"
pt_keys tholder Enter
pt_expect "the holder lets go" pt_wait_text tholder "released"
pt_expect "the append is made then, the record locked" pt_wait_text adder "add_rec: added record 2, locked" 30
pt_keys adder Enter
pt_expect_eq "the adder ends well" 0 "$(pt_wait_exit adder 60)"
pt_keys tholder Enter
pt_expect_eq "the table holder ends well" 0 "$(pt_wait_exit tholder 60)"
pt_finish
