#!/usr/bin/env python3
"""Reads a stored control mapping (version 5) with struct and prints it:
one line per bound input record ("slot 39: 1 76 4", "pair 0.1: 1 68 0"),
then "masks" and the positions whose mask is not zero ("39=0x8").
Usage: mapping_reader.py <file>"""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    at = 0

    def u32():
        nonlocal at
        (value,) = struct.unpack_from("<I", data, at)
        at += 4
        return value

    version = u32()
    if version != 5:
        sys.exit(f"version {version}, not 5")
    names = [f"slot {i}" for i in range(66)] + [f"pair {k}.{m}" for k in range(4) for m in range(2)]
    for name in names:
        kind = u32()
        if kind == 0:
            continue
        code = u32()
        value = u32() if kind in (1, 2, 3) else None
        print(f"{name}: {kind} {code} {value}")
    masks = struct.unpack_from("<70I", data, at)
    at += 280
    if at != len(data):
        sys.exit(f"{len(data) - at} bytes after the masks")
    print("masks " + " ".join(f"{i}={m:#x}" for i, m in enumerate(masks) if m))


if __name__ == "__main__":
    main(sys.argv[1])
