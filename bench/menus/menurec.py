#!/usr/bin/env python3
"""Starts merva on a pseudo-terminal of 80x25 in a folder that holds a large
menu file, and times what a user waits for:

  paint: from the start to the last byte of the first paint of the menu box
         (its title has been written and the program then stays silent for
         --quiet-ms, waiting for a key);
  walk:  (with --walk KEY) from typing the hotkey KEY to the last byte the
         program writes for it before falling silent again.

Then it sends Esc, waits for the end (killing the program after 3 s) and
appends one JSON line to --out: {"paint_s", "paint_bytes", "walk_s",
"walk_bytes", "cpu_s", "exit_status"}, where cpu_s is the processor time
(user and system) the program used in all, which a busy machine disturbs
less than the times. A phase that never ends within --limit-s is
reported as null.
"""
import argparse
import fcntl
import json
import os
import select
import signal
import struct
import termios
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--title", required=True, help="text (UTF-8) the menu box shows")
    ap.add_argument("--walk", default=None, help="hotkey to type after the first paint")
    ap.add_argument("--quiet-ms", type=int, default=300)
    ap.add_argument("--limit-s", type=float, default=60.0)
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not cmd:
        ap.error("no command")
    title = args.title.encode()
    quiet = args.quiet_ms / 1000

    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
    start = time.monotonic()
    pid = os.posix_spawnp(cmd[0], cmd, env, setsid=True, file_actions=[
        (os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
        (os.POSIX_SPAWN_DUP2, 0, 1),
        (os.POSIX_SPAWN_DUP2, 0, 2),
    ])
    os.close(slave)

    seen = b""            # output so far, until the title shows
    phase = "paint"
    phase_start = start
    last_byte = None      # of the current phase
    phase_bytes = 0
    result = {"paint_s": None, "paint_bytes": None, "walk_s": None, "walk_bytes": None}
    esc_sent_at = None
    status = None

    def end_phase(name):
        nonlocal phase, phase_start, last_byte, phase_bytes
        result[name + "_s"] = (last_byte - phase_start) if last_byte else None
        result[name + "_bytes"] = phase_bytes
        last_byte, phase_bytes = None, 0

    while True:
        now = time.monotonic()
        if phase in ("paint", "walk") and now - phase_start > args.limit_s:
            last_byte = None
            end_phase(phase)
            phase = "leave"
        elif phase == "paint" and title in seen and last_byte and now - last_byte >= quiet:
            end_phase("paint")
            if args.walk:
                phase = "walk"
                phase_start = time.monotonic()
                os.write(master, args.walk.encode())
            else:
                phase = "leave"
        elif phase == "walk" and last_byte and now - last_byte >= quiet:
            end_phase("walk")
            phase = "leave"
        if phase == "leave" and esc_sent_at is None:
            os.write(master, b"\x1b")
            esc_sent_at = now
        if esc_sent_at is not None and now - esc_sent_at > 3:
            os.kill(pid, signal.SIGKILL)
        if select.select([master], [], [], 0.01)[0]:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if not data:
                break
            if phase in ("paint", "walk"):
                last_byte = time.monotonic()
                phase_bytes += len(data)
                if phase == "paint" and title not in seen:
                    seen += data
        done, st, usage = os.wait4(pid, os.WNOHANG)
        if done:
            status = st
            break
    if status is None:
        _, status, usage = os.wait4(pid, 0)
    result["cpu_s"] = usage.ru_utime + usage.ru_stime
    os.close(master)
    result["exit_status"] = os.waitstatus_to_exitcode(status)
    with open(args.out, "a") as f:
        f.write(json.dumps(result) + "\n")


if __name__ == "__main__":
    main()
