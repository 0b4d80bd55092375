#!/usr/bin/env bash
# The kitty keyboard protocol with the real executable, on a terminal that a
# small script plays: it answers the program's question that it speaks the
# protocol, sees the protocol pushed, reports Shift, Ctrl and Alt pressed and
# released alone (the program's KBDSTAT follows them), sends keys in the
# protocol's form, and sees the protocol popped on the way out, by F10 and
# by SIGTERM alike.
: "${MERVA_KEY_DEMO:?the key demo program to test}"
command -v python3 >/dev/null || { echo "this test needs python3" >&2; exit 1; }
exec python3 - "$MERVA_KEY_DEMO" <<'PY'
import fcntl, os, pty, select, signal, struct, sys, termios, time

demo = os.path.abspath(sys.argv[1])
failed = 0
passed = 0

def check(what, ok):
    global failed, passed
    if ok:
        passed += 1
        print("ok - " + what)
    else:
        failed += 1
        print("not ok - " + what)

class Term:
    """The program on a pseudo-terminal of 80x25; everything it writes is kept."""
    def __init__(self):
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
        env.pop("TMUX", None)
        env.pop("MERVA_HEADLESS", None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(os.environ.get("TMPDIR", "/tmp"))
            os.execve(demo, [demo], env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.out = b""
        self.status = None

    def read_until(self, wanted, after=0, secs=10):
        end = time.time() + secs
        while wanted not in self.out[after:]:
            left = end - time.time()
            if left <= 0:
                return False
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    return wanted in self.out[after:]
                if not chunk:
                    return wanted in self.out[after:]
                self.out += chunk
        return True

    def send(self, data):
        os.write(self.fd, data)

    def waiting(self):
        """Whether the program sleeps in its wait for the terminal."""
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open("/proc/%d/wchan" % self.pid) as f:
                chan = f.read()
        except OSError:
            return False
        return state == "S" and ("poll" in chan or "select" in chan)

    def settle(self, secs=30):
        """Reads what the program writes until it waits for keys."""
        end = time.time() + secs
        while not self.waiting():
            if time.time() >= end:
                return False
            self.read_until(b"\0never", secs=0.05)
        return True

    def wait(self, secs=10):
        end = time.time() + secs
        while time.time() < end:
            self.read_until(b"\0never", secs=0.05)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                return status
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        return None

QUERY, PUSH, POP = b"\x1b[?u", b"\x1b[>31u", b"\x1b[<u"

t = Term()
check("the program asks whether the terminal speaks the protocol", t.read_until(QUERY))
check("and has not pushed it unasked", PUSH not in t.out)
t.send(b"\x1b[?0u")
check("the answer: the protocol is pushed", t.read_until(PUSH))
mark = len(t.out)
for what, press, shown, release in [
        ("Shift", b"\x1b[57441;2u", b"Shift", b"\x1b[57441;1:3u"),
        ("Ctrl", b"\x1b[57442;5u", b"Ctrl", b"\x1b[57442;1:3u"),
        ("right Alt", b"\x1b[57449;3u", b"Alt", b"\x1b[57449;1:3u")]:
    t.send(press)
    check(what + " held alone shows in KBDSTAT", t.read_until(shown, mark))
    mark = len(t.out)
    t.send(release)
    check(what + " released shows none", t.read_until(b"none", mark))
    mark = len(t.out)
# Ctrl+V, Alt+K by its base-layout key on a Russian layout, Ctrl+Backspace,
# a Cyrillic letter by its text; the releases are no keys.
t.send(b"\x1b[118;5u\x1b[118;5:3u\x1b[1083::107;3u\x1b[127;5u\x1b[1078::59;;1078u\x1b[1078::59;1:3u")
check("keys in the protocol's form arrive as their codes", t.read_until(b"534 293 127 166", mark))
mark = len(t.out)
t.send(b"\x1b[21~")  # F10
status = t.wait()
check("F10 ends the program with exit code 0", status is not None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0)
tail = t.out[mark:]
check("the protocol is popped on the way out", POP in tail)
check("before the normal screen comes back", POP in tail and tail.rfind(POP) < tail.rfind(b"\x1b[?1049l"))
check("modified keys are put back", b"\x1b[>4m" in tail)
check("popped once", t.out.count(POP) == 1)

t = Term()
t.read_until(QUERY)
t.send(b"\x1b[?0u")
t.read_until(PUSH)
mark = len(t.out)
check("the program waits for keys", t.settle())
os.kill(t.pid, signal.SIGTERM)
status = t.wait()
check("SIGTERM ends the program", status is not None and os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM)
check("and the protocol is popped then too", POP in t.out[mark:])

t = Term()
t.read_until(QUERY)
check("asked and not answered, the program waits for keys", t.settle())
t.send(b"\x1b[21~")  # a terminal that does not answer: F10 as any terminal sends it
t.wait()
check("a terminal that does not answer never gets the protocol", PUSH not in t.out and POP not in t.out)

print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed or not passed else 0)
PY
