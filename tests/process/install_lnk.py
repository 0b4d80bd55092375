"""Prints what a shell link (.lnk) holds: target path, arguments, working
folder and description, one a line (the installer's process test)."""
import struct
import sys

HAS_IDLIST, HAS_LINKINFO, HAS_NAME, HAS_RELPATH, HAS_WORKDIR, HAS_ARGS, HAS_ICON, UNICODE = (
    1, 2, 4, 8, 16, 32, 64, 128)


def main(path):
    data = open(path, "rb").read()
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 76
    if flags & HAS_IDLIST:
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = ""
    if flags & HAS_LINKINFO:
        size, header, info_flags, _vol, base = struct.unpack_from("<IIIII", data, pos)
        if info_flags & 1:
            if header >= 0x24:
                ubase = struct.unpack_from("<I", data, pos + 28)[0]
                end = data.index(b"\0\0", pos + ubase)
                end += (end - pos - ubase) % 2
                target = data[pos + ubase:end].decode("utf-16-le")
            else:
                end = data.index(b"\0", pos + base)
                target = data[pos + base:end].decode("cp1252")
        pos += size
    strings = {}
    for bit in (HAS_NAME, HAS_RELPATH, HAS_WORKDIR, HAS_ARGS, HAS_ICON):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            width = 2 if flags & UNICODE else 1
            raw = data[pos:pos + count * width]
            strings[bit] = raw.decode("utf-16-le" if width == 2 else "cp1252")
            pos += count * width
    print(target)
    print(strings.get(HAS_ARGS, ""))
    print(strings.get(HAS_WORKDIR, ""))
    print(strings.get(HAS_NAME, ""))


if __name__ == "__main__":
    main(sys.argv[1])
