#!/usr/bin/env python3
"""Overwrites bytes of an executable's code with 0xCC (a breakpoint on x86),
from the start of its .text section, which holds the entry, or from a point
further in: the headers, the sections and the size stay whole, so only
running the file (or its digest) shows the damage.

    damage_code.py FILE [COUNT [AT [BYTE]]]
        COUNT bytes (default 200000) in place, from AT (a fraction of the
        section, default 0) on, with BYTE (hexadecimal, default cc)
"""
import struct
import sys


def text_section(b):
    """The file offset and size of the .text section of a PE or ELF image."""
    if b[:2] == b"MZ":
        pe = struct.unpack_from("<I", b, 0x3C)[0]
        count, optional = struct.unpack_from("<H", b, pe + 6)[0], struct.unpack_from("<H", b, pe + 20)[0]
        table = pe + 24 + optional
        for i in range(count):
            entry = table + i * 40
            if bytes(b[entry:entry + 8]).rstrip(b"\0") == b".text":
                size, offset = struct.unpack_from("<II", b, entry + 16)
                return offset, size
    elif b[:4] == b"\x7fELF" and b[4] == 2:
        shoff = struct.unpack_from("<Q", b, 0x28)[0]
        entsize, count, names = struct.unpack_from("<HHH", b, 0x3A)
        strings = struct.unpack_from("<IIQQQQ", b, shoff + names * entsize)[4]
        for i in range(count):
            name, _, _, _, offset, size = struct.unpack_from("<IIQQQQ", b, shoff + i * entsize)
            if b[strings + name:].split(b"\0", 1)[0] == b".text":
                return offset, size
    sys.exit("damage_code.py: no .text section in " + sys.argv[1])


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    with open(path, "rb") as f:
        b = bytearray(f.read())
    offset, size = text_section(b)
    at = int(size * float(sys.argv[3])) if len(sys.argv) > 3 else 0
    fill = bytes([int(sys.argv[4], 16)]) if len(sys.argv) > 4 else b"\xcc"
    count = min(count, size - at)
    b[offset + at:offset + at + count] = fill * count
    with open(path, "wb") as f:
        f.write(b)


main()
