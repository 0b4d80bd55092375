#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of the size of our own terminal,
passes its output through to our terminal, waits for its first paint, then
presses Down a number of times (or types a text, one character at a time,
with --type), one key at a time, and records for each key how many bytes the
program wrote in answer and how long it took until the last of them. Then it
sends Esc (or the keys of --end) and waits for the end (killing the program
after 3 s).

Keys are sent as a terminal sends them: Down is ESC [ B, or ESC O B once the
program has switched the cursor keys to application mode (ESC [ ? 1 h).

The first paint is over when the program has written something and then
stays silent for --quiet-ms. An answer to a key is over when the program
stays silent for --settle-ms after its last byte (or wrote nothing for
--settle-ms plus one second). One JSON line goes to --out:

  {"paint_bytes": bytes of the first paint,
   "keys": [{"bytes": bytes written for the key,
             "latency_s": from sending the key to the last byte of its answer}, ...],
   "exit_status": the program's exit status}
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


class Pty:
    def __init__(self, cmd):
        size = struct.pack("HHHH", 25, 80, 0, 0)
        if os.isatty(0):
            size = fcntl.ioctl(0, termios.TIOCGWINSZ, size)
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, size)
        name = os.ttyname(slave)
        self.pid = os.posix_spawnp(cmd[0], cmd, os.environ, setsid=True, file_actions=[
            (os.POSIX_SPAWN_OPEN, 0, name, os.O_RDWR, 0),
            (os.POSIX_SPAWN_DUP2, 0, 1),
            (os.POSIX_SPAWN_DUP2, 0, 2),
        ])
        os.close(slave)
        self.app_cursor = False
        self.tail = b""
        self.closed = False
        self.status = None

    def read(self, timeout):
        """Bytes that arrived within `timeout` seconds (b"" when none), and their time."""
        if self.closed:
            time.sleep(timeout)
            return b"", time.monotonic()
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return b"", time.monotonic()
        try:
            data = os.read(self.master, 65536)
        except OSError:
            data = b""
        now = time.monotonic()
        if not data:
            self.closed = True
            return b"", now
        os.write(1, data)
        seen = self.tail + data
        on, off = seen.rfind(b"\x1b[?1h"), seen.rfind(b"\x1b[?1l")
        if on > off:
            self.app_cursor = True
        elif off > on:
            self.app_cursor = False
        self.tail = seen[-8:]
        return data, now

    def quiet_after_output(self, quiet_s, limit_s):
        """Reads until some output came and then nothing for quiet_s; the byte count."""
        total, last, start = 0, None, time.monotonic()
        while not self.closed:
            data, now = self.read(0.005)
            if data:
                total += len(data)
                last = now
            elif last is not None and now - last >= quiet_s:
                break
            elif now - start > limit_s:
                break
        return total, last

    def down(self):
        os.write(self.master, b"\x1bOB" if self.app_cursor else b"\x1b[B")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--keys", type=int, default=9)
    ap.add_argument("--quiet-ms", type=int, default=300)
    ap.add_argument("--settle-ms", type=int, default=60)
    ap.add_argument("--type", help="type this text instead of pressing Down")
    ap.add_argument("--end", default="\\x1b", help="the keys that end the program (escapes as in Python)")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not cmd:
        ap.error("no command")

    saved = None
    if os.isatty(0):
        saved = termios.tcgetattr(0)
        tty.setraw(0)
    p = Pty(cmd)
    keys = []
    try:
        paint, _ = p.quiet_after_output(args.quiet_ms / 1000, 30)
        presses = list(args.type) if args.type is not None else [None] * args.keys
        for ch in presses:
            sent = time.monotonic()
            if ch is None:
                p.down()
            else:
                os.write(p.master, ch.encode("utf-8"))
            total, last = p.quiet_after_output(args.settle_ms / 1000, args.settle_ms / 1000 + 1)
            keys.append({"bytes": total, "latency_s": (last - sent) if last else None})
        os.write(p.master, args.end.encode("latin-1").decode("unicode_escape").encode("latin-1"))
        end = time.monotonic() + 3
        while time.monotonic() < end:
            p.read(0.02)
            done, st = os.waitpid(p.pid, os.WNOHANG)
            if done:
                p.status = st
                break
        if p.status is None:
            os.kill(p.pid, signal.SIGKILL)
            _, p.status = os.waitpid(p.pid, 0)
    finally:
        if saved is not None:
            termios.tcsetattr(0, termios.TCSADRAIN, saved)
    with open(args.out, "a") as f:
        f.write(json.dumps({"paint_bytes": paint, "keys": keys,
                            "exit_status": os.waitstatus_to_exitcode(p.status)}) + "\n")


if __name__ == "__main__":
    sys.exit(main())
