#!/usr/bin/env python3
"""Records the output of a tmux pane as tmux's pipe-pane hands it over: the
pane's program runs on the pane's own terminal, with nothing between them.

Creates --ready once it reads, then reads the pane's output from standard input and notes the wall-clock time
of each chunk. Once some output came and then nothing for --quiet-ms (the
program waits for a key), or the pane's program has ended (--ended names a
file that appears then), it writes one JSON line to --out and creates
--done, then goes on reading (and discarding) until its input closes:

  {"first_byte": wall-clock time of the first byte,
   "last_byte": of the first paint's last byte, "bytes": bytes of that paint,
   "ended_by_itself": whether the program had ended before falling silent}
"""
import argparse
import json
import os
import select
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--done", required=True)
    ap.add_argument("--ended", required=True)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--quiet-ms", type=int, default=300)
    ap.add_argument("--limit-s", type=float, default=30.0)
    args = ap.parse_args()
    fd = sys.stdin.fileno()
    open(args.ready, "w").close()
    start = time.time()
    first = last = None
    total = 0
    reported = False

    def report(ended):
        with open(args.out, "a") as f:
            f.write(json.dumps({"first_byte": first, "last_byte": last or time.time(),
                                "bytes": total, "ended_by_itself": ended}) + "\n")
        open(args.done, "w").close()

    while True:
        ready, _, _ = select.select([fd], [], [], 0.005)
        now = time.time()
        if ready:
            data = os.read(fd, 65536)
            if not data:
                break
            if not reported:
                if first is None:
                    first = now
                last = now
                total += len(data)
            continue
        if reported:
            continue
        if last is not None and now - last >= args.quiet_ms / 1000:
            report(os.path.exists(args.ended))
            reported = True
        elif os.path.exists(args.ended) and (last is None or now - last >= 0.05):
            report(True)
            reported = True
        elif now - start > args.limit_s:
            report(False)
            reported = True
    if not reported:
        report(True)


if __name__ == "__main__":
    sys.exit(main())
