#!/usr/bin/env bash
# The harness itself: what it does beside the program under test must not
# change what the program sees, and what it starts ends with the test.
#  - A test's private Wine prefix is a linked copy of the build's one, but the
#    users' Temp folders are never linked: the unit tests write their logs
#    there meanwhile, and a log that has a second name is refused by the
#    program it belongs to, so a record of it would be lost.
#  - A test script that CTest ends at its timeout (SIGKILL: no trap runs)
#    leaves no tmux server, and so no program of its panes, behind.
source "$(dirname "$0")/harness.sh"
command -v strace >/dev/null || { echo "this test needs strace" >&2; exit 1; }

work=$PT_SCRATCH/work
template=$work/wine/prefix
mkdir -p "$template/drive_c/windows/system32" "$template/drive_c/users/u/Temp/merva-test-1" "$work/wine/home/Desktop"
echo program >"$template/drive_c/windows/system32/x.dll"
echo registry >"$template/user.reg"
echo log >"$template/drive_c/users/u/Temp/merva-test-1/merva.log"
ln -s "$work/wine/home/Desktop" "$template/drive_c/users/u/Desktop"
strace -f -qq -e trace=link,linkat -o "$work/links" \
  bash -c "$(declare -f pt__wine_clone); pt__wine_clone \"\$1\" \"\$2\"" _ "$template" "$work/clone"
pt_expect "the clone was made" test -f "$work/clone/prefix/drive_c/windows/system32/x.dll"
pt_expect_eq "program files are linked" 2 "$(stat -c %h "$template/drive_c/windows/system32/x.dll")"
pt_expect "nothing in a Temp folder got a second name, even for a moment" \
  bash -c '! grep -F /Temp/ "$1"' _ "$work/links"
pt_expect "the clone's Temp folder is there and empty" \
  bash -c '[[ -d $1 && -z $(ls -A "$1") ]]' _ "$work/clone/prefix/drive_c/users/u/Temp"
pt_expect_eq "the clone's registry is its own" 1 "$(stat -c %h "$work/clone/prefix/user.reg")"
pt_expect_eq "the clone's desktop leads into its own home" "$work/clone/home/Desktop" \
  "$(readlink "$work/clone/prefix/drive_c/users/u/Desktop")"

# A script that starts a program in a pane and is then killed as CTest kills.
cat >"$work/killed.sh" <<EOS
source $(printf %q "$PT_HERE/harness.sh")
pt_start held -- sleep 4711.5
echo "\$PT_SOCKET" >$(printf %q "$work/socket")
exec sleep 1000
EOS
bash "$work/killed.sh" &
killed=$!
pt_expect "the script started its program" pt__until 20 test -s "$work/socket"
# The pattern does not match itself in the process list.
held_runs() { pgrep -f 'sleep 471[1].5' >/dev/null; }
pt_expect "the program runs in its pane" pt__until 20 held_runs
kill -KILL "$killed"
wait "$killed" 2>/dev/null
socket=$(cat "$work/socket")
pt_expect "its tmux server ends once the script is gone" \
  pt__until 20 bash -c '! tmux -S "$1" list-sessions >/dev/null 2>&1' _ "$socket"
pt_expect "and the program in its pane with it" pt__until 20 bash -c "$(declare -f held_runs); ! held_runs"
pt_expect "its scratch folder is kept and says why" grep -q "ended from outside" "$(dirname "$socket")/.ended"
rm -rf "$(dirname "$socket")"
pt_finish
