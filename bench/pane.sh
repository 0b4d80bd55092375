# Running one program on a tmux pane of the process-test harness for the
# benchmarks (source tests/process/harness.sh first). The programs draw for
# the harness's TERM=xterm-256color: $TMUX is removed from their environment,
# since merva, seeing it, writes for tmux (whose CSI b, as of 3.3, repeats
# only ASCII characters) instead.
#
#   bench_pane_paint NAME OUT DIR QUIET_MS COMMAND...
#       The program runs straight on the pane (the pane's shell execs it);
#       bench/panerec.py reads the pane's output through pipe-pane. Once the
#       program has been silent for QUIET_MS after its first output, Esc is
#       typed, and the program must end. One JSON line is appended to OUT:
#       {"first_paint_s", "first_byte_s", "bytes", "ended_by_itself"}, the
#       times counted from the moment the shell execs the program.
#   bench_pane_relay NAME OUT DIR QUIET_MS COMMAND...
#       The same through bench/ptyrec.py, which runs the program on a
#       pseudo-terminal of its own and relays it to the pane.

bench__here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

bench__session() {   # NAME DIR SCRIPT-BODY: a pane whose shell runs the body once told to
  local name=$1 dir=$2 body=$3
  mkdir -p "$dir"
  {
    echo '#!/usr/bin/env bash'
    printf 'dir=%q\n' "$dir"
    echo 'for ((i = 0; i < 1000; i++)); do [[ -e $dir/go ]] && break; sleep 0.01; done'
    echo 'unset TMUX'
    printf '%s\n' "$body"
  } >"$dir/run.sh"
  chmod +x "$dir/run.sh"
  pt_tmux new-session -d -s "$name" -x 80 -y 25 "$dir/run.sh" || return 1
}

bench__finish() {   # NAME DIR: waits for the pane's program to end, then drops the session
  local name=$1 dir=$2 i
  for ((i = 0; i < 600; i++)); do
    [[ -e $dir/ended ]] && break
    sleep 0.02
  done
  pt_tmux kill-session -t "$name" 2>/dev/null
  [[ -e $dir/ended ]] || { echo "bench: $name did not end" >&2; return 1; }
}

bench_pane_paint() {
  local name=$1 out=$2 cwd=$3 quiet=$4; shift 4
  local dir=$PT_SCRATCH/bench-$name
  local body
  body=$(printf 'cd %q || exit 97\n' "$cwd"
         echo 'echo "$EPOCHREALTIME" >"$dir/start"'
         printf '( exec'; printf ' %q' "$@"; printf ' 2>"$dir/stderr" )\n'
         echo ': >"$dir/ended"'
         echo 'exec sleep 100000')
  bench__session "$name" "$dir" "$body" || return 1
  pt_tmux pipe-pane -O -t "$name" "python3 $(printf %q "$bench__here/panerec.py") --out $(printf %q "$dir/paint.json") --done $(printf %q "$dir/painted") --ended $(printf %q "$dir/ended") --ready $(printf %q "$dir/ready") --quiet-ms $quiet" || return 1
  local i
  for ((i = 0; i < 1000; i++)); do
    [[ -e $dir/ready ]] && break
    sleep 0.01
  done
  : >"$dir/go"
  for ((i = 0; i < 3000; i++)); do
    [[ -e $dir/painted ]] && break
    sleep 0.01
  done
  [[ -e $dir/ended ]] || pt_tmux send-keys -t "$name" Escape
  bench__finish "$name" "$dir" || return 1
  python3 - "$dir" >>"$out" <<'PY'
import json, sys
d = sys.argv[1]
start = float(open(f"{d}/start").read().strip().replace(",", "."))
p = json.loads(open(f"{d}/paint.json").read())
print(json.dumps({"first_paint_s": p["last_byte"] - start,
                  "first_byte_s": (p["first_byte"] - start) if p["first_byte"] else None,
                  "bytes": p["bytes"], "ended_by_itself": p["ended_by_itself"]}))
PY
}

bench_pane_relay() {
  local name=$1 out=$2 cwd=$3 quiet=$4; shift 4
  local dir=$PT_SCRATCH/bench-$name
  local body
  body=$(printf 'cd %q || exit 97\n' "$cwd"
         printf 'python3 %q --out %q --quiet-ms %q --' "$bench__here/ptyrec.py" "$out" "$quiet"
         printf ' %q' "$@"; printf ' 2>"$dir/stderr"\n'
         echo ': >"$dir/ended"'
         echo 'exec sleep 100000')
  bench__session "$name" "$dir" "$body" || return 1
  : >"$dir/go"
  bench__finish "$name" "$dir"
}
