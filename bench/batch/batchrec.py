#!/usr/bin/env python3
"""Times batch files through two builds of merva_batch_demo side by side.

    batchrec.py BASE_DEMO NEW_DEMO [-n REPETITIONS] [--files N]

Each case is a folder with a batch file (and what it works on), made afresh
for every run so that both builds start from the same files. The runs
alternate (base, new, base, new, ...); a case whose single run takes more than
30 s runs once. Printed per case: the median wall time of each build, the
ratio base/new (above 1: the new build is faster) and the peak memory (the
largest resident set of the run's processes) of each.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CRLF = "\r\n"


def dir_case(root, files):
    os.makedirs(os.path.join(root, "many"))
    for i in range(files):
        with open(os.path.join(root, "many", f"file{i:05d}.txt"), "wb") as f:
            f.write(b"x")
    return "@echo off" + CRLF + "cd many" + CRLF + "dir > ..\\list.txt" + CRLF + "dir /b > ..\\names.txt" + CRLF, "names.txt"


def typical_case(root, _files):
    with open(os.path.join(root, "in.txt"), "wb") as f:
        f.write(b"data\r\n")
    lines = ["@echo off", "echo start> log.txt", "copy in.txt work.txt > nul", "if exist work.txt echo copied>> log.txt",
             "md out", "copy work.txt out\\work.bak > nul", "del work.txt", "if not exist work.txt echo gone>> log.txt",
             "echo done>> log.txt", "del out\\work.bak"]
    return CRLF.join(lines) + CRLF, "log.txt"


def big_case(root, _files):
    # 1 MB of text: remarks, variables set and echoed to nul.
    out, i = [], 0
    size = 0
    while size < 1 << 20:
        line = f"set V{i % 97}=value {i}" if i % 3 else f"rem line {i} of a long batch file"
        if i % 5 == 0:
            line = f"echo %V{i % 97}% > nul"
        out.append(line)
        size += len(line) + 2
        i += 1
    out.append("echo end> done.txt")
    return "@echo off" + CRLF + CRLF.join(out) + CRLF, "done.txt"


def goto_case(root, _files):
    # 40,000 jumps, each to a label far from the line it is on: the labels
    # stand in an order that makes every goto cross half the file.
    n = 40000
    order = list(range(0, n, 2)) + list(range(1, n, 2))
    lines = ["@echo off", "goto L0"]
    for k in order:
        lines += [f":L{k}", f"goto L{k + 1}" if k + 1 < n else "goto end"]
    lines += [":end", "echo jumped> done.txt"]
    return CRLF.join(lines) + CRLF, "done.txt"


def call_case(root, _files):
    depth = 300
    for i in range(1, depth + 1):
        body = f"@call d{i + 1}.bat" + CRLF if i < depth else "@echo deep> done.txt" + CRLF
        with open(os.path.join(root, f"d{i}.bat"), "w", newline="") as f:
            f.write(body)
    return "@echo off" + CRLF + "call d1.bat" + CRLF, "done.txt"


CASES = [("dir of N files", dir_case), ("typical entry", typical_case), ("1 MB batch file", big_case),
         ("40,000 gotos", goto_case), ("300-deep calls", call_case)]


def run_once(demo, make, files):
    root = tempfile.mkdtemp(prefix="merva-bench-batch.")
    try:
        text, result = make(root, files)
        path = os.path.join(root, "run.bat")
        with open(path, "w", newline="", encoding="cp866") as f:
            f.write(text)
        env = dict(os.environ, MERVA_DRIVES=f"C=/;M={root}")
        t0 = time.monotonic()
        proc = subprocess.Popen([demo, path], cwd=root, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - t0
        code = os.waitstatus_to_exitcode(status)
        # A run that did not leave its result did not do the work: its time counts for nothing.
        return wall, usage.ru_maxrss, code if os.path.exists(os.path.join(root, result)) else f"{code}, no {result}"
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main(argv):
    args = argv[1:]
    reps, files = 5, 10000
    if "-n" in args:
        i = args.index("-n"); reps = int(args[i + 1]); del args[i:i + 2]
    if "--files" in args:
        i = args.index("--files"); files = int(args[i + 1]); del args[i:i + 2]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    demos = {"base": os.path.realpath(args[0]), "new": os.path.realpath(args[1])}
    print(f"{'case':<18} {'base s':>9} {'new s':>9} {'base/new':>9} {'base KB':>9} {'new KB':>9}  exit codes")
    for name, make in CASES:
        name = name.replace("N", f"{files:,}")
        times = {"base": [], "new": []}
        mem = {"base": [], "new": []}
        codes = {"base": set(), "new": set()}
        for r in range(reps):
            for which in ("base", "new"):
                if r and times[which] and times[which][0] > 30:
                    continue
                wall, rss, code = run_once(demos[which], make, files)
                times[which].append(wall)
                mem[which].append(rss)
                codes[which].add(str(code))
        b, n = statistics.median(times["base"]), statistics.median(times["new"])
        print(f"{name:<18} {b:9.3f} {n:9.3f} {b / n:9.1f} {max(mem['base']):9d} {max(mem['new']):9d}"
              f"  {sorted(codes['base'])} {sorted(codes['new'])}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
