#!/usr/bin/env python3
"""Writes a menu file of N entries in code page 866 with CR LF line ends:
a title line, then N headers each followed by one command line. The first
and the last entry carry the hotkey A, every other one a digit, so that
typing A on the first entry walks the highlight over the whole menu.

  makemenu.py N FILE
"""
import sys

TITLE = "Большое меню"


def main():
    n, path = int(sys.argv[1]), sys.argv[2]
    lines = [TITLE]
    for i in range(1, n + 1):
        key = "A" if i in (1, n) else str(i % 10)
        lines.append(f"{key}:Пункт меню номер {i}")
        lines.append(f"  echo пункт {i}")
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp866"))


if __name__ == "__main__":
    main()
