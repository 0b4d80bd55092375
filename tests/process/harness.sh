# shellcheck shell=bash
# Process-test harness: starts a program in a detached tmux session of exactly
# 80 columns by 25 rows, sends it keys, reads its screen back, waits for its
# end and checks that the terminal was given back as it was.
#
# A program whose name ends in .exe runs under Wine inside the same pane, with
# HOME and WINEPREFIX of its own in the test's scratch folder; the prefix is a
# cheap linked copy of the one prefix the build creates once per run.
#
# With -L LOCALE (ru_RU.UTF-8, say) a Windows program runs in a second prefix,
# made under that Unix locale, and under the locale itself, which gives Wine
# its code pages.
#
# With -W GROUP Windows programs started with the same GROUP share one prefix
# and HOME, and so one Wine server: only within one server do programs see
# each other's share modes (an exclusive open, say); byte locks they see
# across servers too. The first program of a group makes the prefix (under
# its -L LOCALE, which the others of the group must then give too).
#
# Source this file from a bash test script, then:
#   pt_start NAME [-C DIR] [-e VAR=VALUE]... [-L LOCALE] [-W GROUP] -- PROGRAM [ARG]...
#   pt_keys NAME KEY...             tmux key names: Enter Escape Up F10 M-k ...
#   pt_type NAME TEXT               literal text, Cyrillic letters included
#   pt_wait_text NAME TEXT [SECS]   until the pane shows TEXT (status 1 on timeout)
#   pt_ready NAME TEXT [SECS]       until the pane shows TEXT and the program
#                                   waits for input: then a key is not lost
#   pt_settle NAME COMMAND [ARG]... until COMMAND holds and the program waits
#   pt_settle_past NAME SECS COMMAND [ARG]...
#                                   the same, and again after SECS: past a pause
#                                   of the program that ends by emptying the type-ahead
#   pt_choose NAME HOTKEY [ENTRY]   a menu entry by its hotkey, then Enter; with
#                                   ENTRY (a hotkey that moves the highlight
#                                   there) Enter waits until the move is drawn
#   pt_waits NAME                   whether the program waits for input now
#   pt_menu_at NAME TEXT            whether the menu's highlight is on the entry TEXT
#   pt_written, pt_send_hex, pt_answered: keys that must come fast (below)
#   pt_seen_text NAME TEXT [SECS]   until the pane shows TEXT, or the program
#                                   ended and its last screen showed it
#   pt_capture NAME [-e]            the pane now, plain or with colour sequences
#   pt_final_screen NAME [-e]       the last screen the program showed, also after
#                                   it ended and gave the terminal back
#   pt_ended NAME [SECS]            whether the program ended (within SECS)
#   pt_wait_exit NAME [SECS]        until the program ends; prints its exit code
#   pt_check_restored NAME          after the end: modes, screen and tty restored
#   pt_log NAME                     path of the raw bytes the program wrote
#   pt_winpath FILE                 FILE as a Windows program under Wine names it
#   pt_pid NAME                     process id of the program (native runs)
#   pt_tty_modes NAME               the pane's tty modes now (stty -g)
#   pt_flags NAME                   alternate screen, cursor and mouse flags of the pane
#   pt_is_wine NAME                 whether the program runs under Wine
# Checks, which count and report but do not stop the script:
#   pt_expect DESCRIPTION COMMAND [ARG]...
#   pt_expect_eq DESCRIPTION WANTED ACTUAL
#   pt_finish                        exit status 0 when every check passed
# Settings from the environment: PT_TIMEOUT (seconds, default 30), PT_KEEP=1
# keeps the scratch folder, MERVA_WINE_ROOT names the build's Wine folder.

PT_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PT_TIMEOUT=${PT_TIMEOUT:-30}
PT_PASSED=0
PT_FAILED=0
PT_NAMES=()

export LANG=C.UTF-8 TERM=xterm-256color
unset LC_ALL LC_CTYPE

command -v tmux >/dev/null || { echo "process tests need tmux" >&2; exit 1; }

PT_SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/merva-pt.XXXXXX")
PT_SOCKET=$PT_SCRATCH/tmux.sock
cat >"$PT_SCRATCH/tmux.conf" <<'EOF'
set -g status off
set -g default-size 80x25
set -g default-terminal xterm-256color
set -g history-limit 0
set -g escape-time 0
set -g remain-on-exit on
EOF

pt_tmux() { tmux -S "$PT_SOCKET" -f "$PT_SCRATCH/tmux.conf" "$@"; }

# What a test started outside its own process tree: the tmux server (and the
# programs in its panes, with the pipes that record them) and the Wine servers
# of the test's prefixes. pt__cleanup ends them on every way out a trap sees;
# CTest ends a test that runs past its time with SIGKILL, which no trap sees,
# so a watcher outside the test's process tree ends them once the script is
# gone without having done so itself. It holds none of the test's output open.
pt__end_started() {
  local f
  for f in "$PT_SCRATCH"/*/wineprefix; do
    [[ -e $f ]] && WINEPREFIX=$(cat "$f") timeout 20 wineserver -k 2>/dev/null
  done
  pt_tmux kill-server 2>/dev/null
}
pt__watch() {
  tail --pid="$1" -f /dev/null
  [[ -d $PT_SCRATCH && ! -e $PT_SCRATCH/.ended ]] || exit 0
  pt__end_started
  echo "the test script $1 was ended from outside; scratch folder kept" >"$PT_SCRATCH/.ended"
}
(PT_WATCHED=$$; setsid -f bash -c "$(declare -f pt_tmux pt__end_started pt__watch); PT_SCRATCH=\$1 PT_SOCKET=\$2; pt__watch \$3" \
  _ "$PT_SCRATCH" "$PT_SOCKET" "$PT_WATCHED" </dev/null >/dev/null 2>&1)

pt__dir() { printf '%s/%s' "$PT_SCRATCH" "$1"; }

pt__now() { printf '%s' "${EPOCHREALTIME/[.,]/}"; }   # microseconds

# pt__until SECS COMMAND...: runs COMMAND every 50 ms until it succeeds.
pt__until() {
  local secs=$1; shift
  local end=$(( $(pt__now) + secs * 1000000 ))
  while :; do
    "$@" && return 0
    (( $(pt__now) >= end )) && return 1
    sleep 0.05
  done
}

# pt__wine_template [LOCALE]: the Wine prefix that every Windows run of this
# build (under LOCALE) copies, then the environment settings of LOCALE.
pt__wine_template() {
  local root=${MERVA_WINE_ROOT:-}
  if [[ -z $root ]]; then echo "MERVA_WINE_ROOT is not set" >&2; return 1; fi
  "$PT_HERE/../../cmake/wine-run.sh" --prefix "$root" "$@"
}

# pt__wine_clone TEMPLATE DIR: a private prefix in DIR/prefix with HOME DIR/home.
# Program files are hard links; what Wine rewrites (registry, ini files) and
# the user folders that point into HOME are made the clone's own. The users'
# Temp folders are never linked, only made empty: the unit tests running
# beside write their scratch files there, and a log that has a second name
# for a moment is one the program refuses to write (a hard link planted at a
# log's name would let another file take its records).
pt__wine_clone() {
  local template=$1 dir=$2 link target
  local home; home=$(dirname "$template")/home
  mkdir -p "$dir/home" "$dir/prefix" || return 1
  local temps=(-path './drive_c/users/*/Temp' -prune)
  (cd "$template" && find . "${temps[@]}" -o -type d -print0) | (cd "$dir/prefix" && xargs -0r mkdir -p) ||
    return 1
  (cd "$template" && find . "${temps[@]}" -o ! -type d -print0) |
    (cd "$template" && xargs -0r cp -Pl --parents -t "$dir/prefix") || return 1
  (cd "$template" && find . -path './drive_c/users/*/Temp' -print0) | (cd "$dir/prefix" && xargs -0r mkdir -p) ||
    return 1
  for f in "$dir"/prefix/*.reg "$dir"/prefix/drive_c/windows/*.ini; do
    [[ -f $f ]] && cp --remove-destination "$template/${f#"$dir/prefix/"}" "$f"
  done
  for link in "$dir"/prefix/drive_c/users/*/*; do
    [[ -L $link ]] || continue
    target=$(readlink "$link")
    [[ $target == "$home" || $target == "$home"/* ]] || continue
    target=$dir/home${target#"$home"}
    mkdir -p "$target"
    ln -sfn "$target" "$link"
  done
}

# A program that cannot be started ends the test script at once.
pt_start() {
  pt__start "$@" && return 0
  echo "pt_start: could not start $1" >&2
  exit 1
}

pt__start() {
  local name=$1; shift
  local cwd=$PWD envs=() wine=0 locale=() group=
  while (($#)); do
    case $1 in
      -C) cwd=$2; shift 2 ;;
      -e) envs+=("$2"); shift 2 ;;
      -L) locale=("$2"); shift 2 ;;
      -W) group=$2; shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  local program=$1; shift
  local dir; dir=$(pt__dir "$name")
  if [[ -e $dir ]]; then echo "pt_start: $name is already used" >&2; return 1; fi
  mkdir -p "$dir"
  [[ $program == */* ]] && program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
  local cmd=("$program" "$@")
  shopt -s nocasematch
  [[ $program == *.exe ]] && wine=1
  shopt -u nocasematch
  if ((wine)); then
    local settings template wine_dir=$dir
    [[ -n $group ]] && wine_dir=$PT_SCRATCH/wine-group-$group
    settings=$(pt__wine_template "${locale[@]}") || return 1
    mapfile -t settings <<<"$settings"
    template=${settings[0]}
    envs+=("${settings[@]:1}")
    if [[ ! -e $wine_dir/prefix ]]; then
      pt__wine_clone "$template" "$wine_dir" || return 1
    fi
    envs+=("HOME=$wine_dir/home" "WINEPREFIX=$wine_dir/prefix" "WINEDEBUG=-all"
           "WINEDLLOVERRIDES=mscoree,mshtml=")
    cmd=(wine "${cmd[@]}")
    echo "$wine_dir/prefix" >"$dir/wineprefix"
  fi
  {
    echo '#!/usr/bin/env bash'
    printf 'dir=%q\n' "$dir"
    # Wait until the harness listens to the pane's output, at most 10 s.
    echo 'for ((i = 0; i < 1000; i++)); do [[ -e $dir/go ]] && break; sleep 0.01; done'
    printf 'cd %q || exit 97\n' "$cwd"
    echo 'stty -g >"$dir/stty.before"'
    echo 'tty >"$dir/tty"'
    local e; for e in "${envs[@]}"; do printf 'export %q\n' "$e"; done
    # The program's own error output goes to a file, shown when a test fails.
    printf '%q ' "${cmd[@]}"; echo '2>"$dir/stderr"'
    echo 'rc=$?'
    echo 'stty -g >"$dir/stty.after"'
    echo 'echo "$rc" >"$dir/rc.tmp" && mv "$dir/rc.tmp" "$dir/rc"'
    # Mark the end in the byte stream: the pane title changes, nothing is drawn.
    echo 'printf "\033]2;pt-exited\033\\\\"'
    echo 'for ((i = 0; i < 6000; i++)); do [[ -e $dir/mark ]] && break; sleep 0.1; done'
    echo 'echo PT-SHELL-MARK'
    echo 'exec sleep 100000'
  } >"$dir/run.sh"
  chmod +x "$dir/run.sh"
  pt_tmux new-session -d -s "$name" -x 80 -y 25 "$dir/run.sh" || return 1
  PT_NAMES+=("$name")
  pt_tmux pipe-pane -O -t "$name" "cat >>$(printf %q "$dir/log")" || return 1
  local size; size=$(pt_tmux display -p -t "$name" '#{pane_width}x#{pane_height}')
  if [[ $size != 80x25 ]]; then echo "pt_start: pane is $size, not 80x25" >&2; return 1; fi
  : >"$dir/go"
}

pt_keys() { local name=$1; shift; pt_tmux send-keys -t "$name" "$@"; }
pt_type() { pt_tmux send-keys -t "$1" -l -- "$2"; }

pt_capture() {
  local name=$1
  if [[ ${2:-} == -e ]]; then pt_tmux capture-pane -p -e -t "$name"; else pt_tmux capture-pane -p -t "$name"; fi
}

pt__exited() { [[ -e $(pt__dir "$1")/rc ]]; }

pt__pane_has() { pt_capture "$1" | grep -qF -- "$2"; }

pt_wait_text() {
  local name=$1 text=$2 secs=${3:-$PT_TIMEOUT}
  pt__until "$secs" pt__pane_has "$name" "$text" && return 0
  echo "pt_wait_text: \"$text\" did not show in $secs s; the pane:" >&2
  pt_capture "$name" >&2
  return 1
}

# pt_ended NAME [SECS]: status 0 when the program has ended within SECS (default 0).
pt_ended() { pt__until "${2:-0}" pt__exited "$1"; }

pt_wait_exit() {
  local name=$1 secs=${2:-$PT_TIMEOUT}
  if ! pt__until "$secs" pt__exited "$name"; then
    echo "pt_wait_exit: $name still runs after $secs s" >&2
    return 1
  fi
  cat "$(pt__dir "$name")/rc"
}

pt_log() { printf '%s/log' "$(pt__dir "$1")"; }

# The host's "/" is drive Z: in every prefix.
pt_winpath() {
  local p; p=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  printf 'Z:%s' "${p//\//\\}"
}

# The program is the one child of the pane's script that is not its waiting
# sleep. Found once, it is kept while it runs.
pt_pid() {
  local file pid shell
  file=$(pt__dir "$1")/pid
  if [[ -e $file ]] && read -r pid <"$file" && [[ -n $pid && -e /proc/$pid ]]; then
    echo "$pid"; return
  fi
  shell=$(pt_tmux display -p -t "$1" '#{pane_pid}')
  pid=$(ps -o pid=,comm= --ppid "$shell" | awk '$2 != "sleep" { print $1; exit }')
  [[ -n $pid ]] && echo "$pid" >"$file"
  echo "$pid"
}

pt_tty_modes() { stty -g <"$(cat "$(pt__dir "$1")/tty")"; }

# pt__threads_asleep PID [WAIT]: every thread of the process sleeps (state S);
# with WAIT, a pattern of kernel wait channels, the first thread sleeps in one.
pt__threads_asleep() {
  local pid=$1 wait=${2:-} stat task
  for task in /proc/"$pid"/task/*; do
    read -r stat <"$task/stat" 2>/dev/null || return 1
    stat=${stat##*) }
    [[ ${stat%% *} == S ]] || return 1
  done
  [[ -z $wait ]] && return 0
  local chan; read -r chan <"/proc/$pid/wchan" 2>/dev/null
  [[ $chan =~ $wait ]]
}

# pt__cpu_ticks PID...: the processor time the processes have used so far.
pt__cpu_ticks() {
  local pid stat f sum=0
  for pid in "$@"; do
    read -r stat <"/proc/$pid/stat" 2>/dev/null || continue
    read -r -a f <<<"${stat##*) }"
    sum=$((sum + f[11] + f[12]))
  done
  echo "$sum"
}

# pt_waits NAME: the program waits for input now, with nothing left to do. A
# native program sleeps in its wait for the terminal. Under Wine a wait for
# anything looks alike from outside, so the program and the console that
# serves it must sleep and use no processor time for 0.1 s, and the Wine
# server must be seen asleep at some moment of it: a program that waits for
# the server's answer sleeps too, but then the server has its request. The
# server also serves the prefix's other programs (its services), which on a
# loaded machine keep it busy for most of any given moment: it is looked at
# every few milliseconds, not only at the two ends.
pt_waits() {
  local name=$1 pid; pid=$(pt_pid "$name")
  [[ -n $pid ]] || return 1
  if ! pt_is_wine "$name"; then
    pt__threads_asleep "$pid" 'poll|select'
    return
  fi
  local procs servers p ticks end server_slept=0
  mapfile -t procs < <(echo "$pid"; pt__wine_helpers "$name" conhost.exe)
  mapfile -t servers < <(pt__wine_helpers "$name" 'wineserver|wineserver64')
  ticks=$(pt__cpu_ticks "${procs[@]}")
  for p in "${procs[@]}"; do pt__threads_asleep "$p" || return 1; done
  end=$(( $(pt__now) + 100000 ))
  while (( $(pt__now) < end )); do
    if ((!server_slept)); then
      server_slept=1
      for p in "${servers[@]}"; do pt__threads_asleep "$p" || { server_slept=0; break; }; done
    fi
    sleep 0.005
  done
  ((server_slept)) || return 1
  for p in "${procs[@]}"; do pt__threads_asleep "$p" || return 1; done
  [[ $(pt__cpu_ticks "${procs[@]}") == "$ticks" ]]
}

# pt__wine_helpers NAME PATTERN: the processes of NAME's prefix whose program
# names match PATTERN.
pt__wine_helpers() {
  local prefix pid; prefix=$(cat "$(pt__dir "$1")/wineprefix")
  for pid in $(pgrep -x "$2"); do
    grep -qzxF "WINEPREFIX=$prefix" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
  done
}

# pt_ready NAME TEXT [SECS]: until the pane shows TEXT and the program waits
# for input. Keys go only then: the program drops type-ahead at places (the
# menu after each move of its highlight, the calculator as it opens and
# closes, a dialog as it shows), and a key that comes before such a place is
# lost.
pt_ready() {
  local name=$1 text=$2 secs=${3:-$PT_TIMEOUT}
  pt__until "$secs" pt__settled "$name" pt__pane_has "$name" "$text" && return 0
  echo "pt_ready: \"$text\" did not show with $name waiting for input in $secs s; the pane:" >&2
  pt_capture "$name" >&2
  return 1
}

# pt_settle NAME COMMAND [ARG]...: until COMMAND succeeds and the program
# waits for input, within PT_TIMEOUT.
pt_settle() {
  local name=$1; shift
  pt__until "$PT_TIMEOUT" pt__settled "$name" "$@" && return 0
  echo "pt_settle: $* did not hold with $name waiting for input in $PT_TIMEOUT s; the pane:" >&2
  pt_capture "$name" >&2
  return 1
}
pt__settled() { local name=$1; shift; pt_waits "$name" && "$@"; }

# pt_settle_past NAME SECS COMMAND [ARG]...: pt_settle, then again once SECS
# more have passed. Under Wine a pause of the program looks like a wait for a
# key from outside; one that ends by emptying the type-ahead (the calculator
# as it closes) is over only then.
pt_settle_past() {
  local name=$1 secs=$2; shift 2
  pt_settle "$name" "$@" && sleep "$secs" && pt_settle "$name" "$@"
}

# pt_choose NAME HOTKEY [ENTRY]: types the hotkey and presses Enter. The menu
# empties the type-ahead after it moves its highlight, so with ENTRY, where
# the hotkey moves it, Enter goes once the move is drawn and the program waits.
pt_choose() {
  pt_type "$1" "$2"
  [[ -z ${3:-} ]] || pt_settle "$1" pt_menu_at "$1" "$3" || return 1
  pt_keys "$1" Enter
}

pt_flags() {
  pt_tmux display -p -t "$1" \
    'alternate=#{alternate_on} cursor=#{cursor_flag} mouse=#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}#{mouse_all_flag} keypad=#{keypad_flag}'
}

# Keys for a program that has to get them within a short time of each other
# (the two presses of a double click): each tmux client started to send them
# takes tens of milliseconds, on a loaded machine far more. One control client
# of the tmux server takes the keys instead, and the wait for the program
# starts no process.
#   pt_written NAME                 the bytes the program has written so far
#   pt_send_hex NAME HEX...         the bytes (two hex digits each) at once
#   pt_answered NAME BYTES [SECS]   until the program has written past BYTES
#                                   and waits for input again (native runs)
pt_written() {
  local key value
  while read -r key value; do
    [[ $key == wchar: ]] && { echo "$value"; return; }
  done <"/proc/$(pt_pid "$1")/io"
}

# The control client, and a pipe nobody writes to, whose timed read is a
# pause that starts no process.
pt__control() {
  [[ -n ${PT_CONTROL_FD:-} ]] && return 0
  mkfifo "$PT_SCRATCH/control" "$PT_SCRATCH/tick" || return 1
  pt_tmux -C attach -t "$1" <"$PT_SCRATCH/control" >/dev/null 2>&1 &
  exec {PT_CONTROL_FD}>"$PT_SCRATCH/control" {PT_TICK_FD}<>"$PT_SCRATCH/tick"
}

pt_send_hex() {
  local name=$1; shift
  pt__control "$name" || return 1
  echo "send-keys -t $name -H $*" >&"$PT_CONTROL_FD"
}

pt_answered() {
  local name=$1 since=$2 secs=${3:-$PT_TIMEOUT} pid key value
  pt__control "$name" || return 1
  pt_pid "$name" >/dev/null
  read -r pid <"$PT_SCRATCH/$name/pid" || return 1
  local end=$(( ${EPOCHREALTIME/[.,]/} + secs * 1000000 ))
  while :; do
    while read -r key value; do
      [[ $key == wchar: ]] && break
    done <"/proc/$pid/io"
    ((value > since)) && pt__threads_asleep "$pid" 'poll|select' && return 0
    (( ${EPOCHREALTIME/[.,]/} >= end )) && return 1
    read -r -t 0.005 -u "$PT_TICK_FD"
  done
}

# The menu box's scroll bar has its thumb on the row of the highlight.
pt_menu_at() { pt_capture "$1" | grep -F -- "$2" | grep -qF "▓"; }

pt_is_wine() { [[ -e $(pt__dir "$1")/wineprefix ]]; }

pt__log_complete() { grep -qaF $'\e]2;pt-exited' "$(pt_log "$1")" 2>/dev/null; }

# The screen as it stood just before the program gave the terminal back: the
# recorded bytes up to its last leave of the alternate screen are played into
# a fresh 80x25 pane. While the program runs, this is the live pane.
pt_final_screen() {
  local name=$1 flag=${2:-}
  if ! pt__exited "$name"; then pt_capture "$name" "$flag"; return; fi
  local dir; dir=$(pt__dir "$name")
  pt__until 10 pt__log_complete "$name" || { echo "pt_final_screen: output log incomplete" >&2; return 1; }
  local end cut
  end=$(grep -aboF $'\e]2;pt-exited' "$dir/log" | tail -n 1 | cut -d: -f1)
  cut=$(head -c "$end" "$dir/log" | grep -aboE $'\e\\[\\?(1049|1047|47)l' | tail -n 1 | cut -d: -f1)
  head -c "${cut:-$end}" "$dir/log" >"$dir/replay.bytes"
  local replay="replay-$name"
  pt_tmux kill-session -t "$replay" 2>/dev/null
  pt_tmux new-session -d -s "$replay" -x 80 -y 25 \
    "stty raw -echo; cat $(printf %q "$dir/replay.bytes"); printf '\\033]2;pt-replayed\\033\\\\'; exec sleep 100000" || return 1
  if ! pt__until 10 pt__title_is "$replay" pt-replayed; then
    echo "pt_final_screen: replay did not finish" >&2; return 1
  fi
  pt_capture "$replay" "$flag"
  pt_tmux kill-session -t "$replay"
}

pt__title_is() { [[ $(pt_tmux display -p -t "$1" '#{pane_title}') == "$2" ]]; }

pt_seen_text() {
  local name=$1 text=$2 secs=${3:-$PT_TIMEOUT}
  local end=$(( $(pt__now) + secs * 1000000 ))
  while :; do
    pt__pane_has "$name" "$text" && return 0
    if pt__exited "$name"; then
      pt_final_screen "$name" | grep -qF -- "$text" && return 0
      echo "pt_seen_text: \"$text\" was not on the screen when $name ended; its last screen:" >&2
      pt_final_screen "$name" >&2
      return 1
    fi
    if (( $(pt__now) >= end )); then
      echo "pt_seen_text: \"$text\" did not show in $secs s; the pane:" >&2
      pt_capture "$name" >&2
      return 1
    fi
    sleep 0.05
  done
}

# After the end: the tty modes are those from before the start, the pane is
# out of the alternate screen with a visible cursor and no mouse reporting or
# application keypad left on, and a line the shell prints afterwards appears.
pt_check_restored() {
  local name=$1 dir ok=0 flags
  dir=$(pt__dir "$name")
  pt__exited "$name" || { echo "pt_check_restored: $name has not ended" >&2; return 1; }
  if ! cmp -s "$dir/stty.before" "$dir/stty.after"; then
    echo "pt_check_restored: tty modes differ: before $(cat "$dir/stty.before"), after $(cat "$dir/stty.after")" >&2
    ok=1
  fi
  flags=$(pt_flags "$name")
  if [[ $flags != "alternate=0 cursor=1 mouse=0000 keypad=0" ]]; then
    echo "pt_check_restored: terminal left with $flags" >&2
    ok=1
  fi
  : >"$dir/mark"
  if ! pt__until 10 pt__pane_has "$name" PT-SHELL-MARK; then
    echo "pt_check_restored: the shell's line after the program did not show; the pane:" >&2
    pt_capture "$name" >&2
    ok=1
  fi
  return $ok
}

pt_expect() {
  local what=$1; shift
  if "$@"; then
    PT_PASSED=$((PT_PASSED + 1)); echo "ok - $what"
  else
    PT_FAILED=$((PT_FAILED + 1)); echo "not ok - $what"
  fi
}

pt_expect_eq() {
  if [[ $2 == "$3" ]]; then
    PT_PASSED=$((PT_PASSED + 1)); echo "ok - $1"
  else
    PT_FAILED=$((PT_FAILED + 1)); echo "not ok - $1: wanted \"$2\", got \"$3\""
  fi
}

pt_finish() {
  ((PT_FAILED == 0 && PT_PASSED > 0)) && exit 0
  exit 1
}

pt__cleanup() {
  local status=$? name dir
  pt__end_started
  : >"$PT_SCRATCH/.ended"
  if ((status != 0 || PT_FAILED > 0)); then
    for name in "${PT_NAMES[@]}"; do
      dir=$(pt__dir "$name")
      if [[ -s $dir/stderr ]]; then
        echo "--- error output of $name:" >&2
        head -c 20000 "$dir/stderr" >&2
      fi
    done
  fi
  if ((status != 0 || PT_FAILED > 0)) || [[ ${PT_KEEP:-} == 1 ]]; then
    echo "scratch folder kept: $PT_SCRATCH" >&2
  else
    rm -rf "$PT_SCRATCH"
  fi
}
trap pt__cleanup EXIT
