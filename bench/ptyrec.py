#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of the size of our own terminal,
passes its output through to our terminal and our input to it, and records
when it wrote how many bytes.

The first paint is over when the program has written something and then
stays silent for --quiet-ms (it waits for input), or when it ends. Then the
recorder sends Esc, waits for the end (killing the program after 3 s) and
writes one JSON line to --out:

  {"first_paint_s": time from the start to the last byte of the first paint,
   "first_byte_s": time to the first byte, "bytes": bytes of the first paint,
   "ended_by_itself": whether the program ended before falling silent,
   "exit_status": its exit status}
"""
import argparse
import fcntl
import json
import os
import select
import signal
import struct
import sys
import termios
import time
import tty


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--quiet-ms", type=int, default=300)
    ap.add_argument("--limit-s", type=float, default=30.0)
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not cmd:
        ap.error("no command")

    size = struct.pack("HHHH", 25, 80, 0, 0)
    if os.isatty(0):
        size = fcntl.ioctl(0, termios.TIOCGWINSZ, size)

    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, size)
    slave_name = os.ttyname(slave)
    # posix_spawn starts the program without copying this interpreter, so the
    # time measured is the program's. Opening the pty in a new session makes
    # it the program's controlling terminal.
    start = time.monotonic()
    pid = os.posix_spawnp(cmd[0], cmd, os.environ, setsid=True, file_actions=[
        (os.POSIX_SPAWN_OPEN, 0, slave_name, os.O_RDWR, 0),
        (os.POSIX_SPAWN_DUP2, 0, 1),
        (os.POSIX_SPAWN_DUP2, 0, 2),
    ])
    os.close(slave)

    saved = None
    if os.isatty(0):
        saved = termios.tcgetattr(0)
        tty.setraw(0)

    first_byte = None
    last_byte = None
    total = 0
    painted = None          # (time of the last byte, bytes) once silent
    ended_by_itself = False
    esc_sent_at = None
    status = None
    try:
        while True:
            now = time.monotonic()
            if painted is None:
                if last_byte is not None and now - last_byte >= args.quiet_ms / 1000:
                    painted = (last_byte, total)
                elif now - start > args.limit_s:
                    painted = (last_byte or now, total)
            if painted is not None and esc_sent_at is None:
                os.write(master, b"\x1b")
                esc_sent_at = now
            if esc_sent_at is not None and now - esc_sent_at > 3:
                os.kill(pid, signal.SIGKILL)
            readers = [master] + ([0] if saved is not None else [])
            ready, _, _ = select.select(readers, [], [], 0.01)
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                if not data:
                    break
                t = time.monotonic()
                if painted is None:
                    total += len(data)
                    last_byte = t
                    if first_byte is None:
                        first_byte = t
                os.write(1, data)
            if 0 in ready:
                data = os.read(0, 1024)
                if data:
                    os.write(master, data)
            done, st = os.waitpid(pid, os.WNOHANG)
            if done:
                status = st
                # Drain what is left, then stop.
                while select.select([master], [], [], 0.05)[0]:
                    try:
                        data = os.read(master, 65536)
                    except OSError:
                        break
                    if not data:
                        break
                    if painted is None:
                        total += len(data)
                        last_byte = time.monotonic()
                    os.write(1, data)
                break
    finally:
        if saved is not None:
            termios.tcsetattr(0, termios.TCSADRAIN, saved)
    if status is None:
        _, status = os.waitpid(pid, 0)
    if painted is None:
        ended_by_itself = True
        painted = (last_byte or time.monotonic(), total)
    result = {
        "first_paint_s": painted[0] - start,
        "first_byte_s": (first_byte - start) if first_byte else None,
        "bytes": painted[1],
        "ended_by_itself": ended_by_itself,
        "exit_status": os.waitstatus_to_exitcode(status),
    }
    with open(args.out, "a") as f:
        f.write(json.dumps(result) + "\n")


if __name__ == "__main__":
    sys.exit(main())
