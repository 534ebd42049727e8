#!/usr/bin/env python3
"""Plain reference for the tile grid's edge table and save text.

Reads commands from stdin, one a line, and prints one line per answer:

    edgetable            the 256 edge shapes, by mask, from the rules
    decode TEXT          the decoded save text: tag bytes (5), version,
                         then every cell byte
    encode VERSION N B.. base64 of "VRSN", 0, version (u32 LE), then N bytes

Edge rules: a mask splits into its orthogonal part o = m & 15 (1 up, 2 right,
4 down, 8 left) and corners c = m >> 4 (1 up-right, 2 down-right, 4 down-left,
8 up-left). A corner counts only when neither orthogonal neighbour beside it
is set. No counting corner: shape o. No orthogonal part: 15 + the corners.
Otherwise one of the listed shapes, or o when none is listed.
"""
import base64
import struct
import sys

LISTED = {
    (1, 2): 34, (1, 4): 42, (1, 6): 38,
    (2, 4): 31, (2, 8): 39, (2, 12): 35,
    (4, 1): 40, (4, 8): 32, (4, 9): 36,
    (8, 1): 33, (8, 2): 41, (8, 3): 37,
    (3, 4): 43, (6, 8): 44, (9, 2): 45, (12, 1): 46,
}
# Each corner bit with the two orthogonal bits beside it.
BESIDE = {1: (1, 2), 2: (2, 4), 4: (4, 8), 8: (8, 1)}


def shape(mask):
    o, c = mask & 15, mask >> 4
    r = 0
    for corner, (a, b) in BESIDE.items():
        if c & corner and not o & a and not o & b:
            r |= corner
    if r == 0:
        return o
    if o == 0:
        return 15 + r
    return LISTED.get((o, r), o)


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "edgetable":
        print(" ".join(str(shape(m)) for m in range(256)))
    elif words[0] == "decode":
        data = base64.b64decode(words[1])
        tag = data[:5]
        (version,) = struct.unpack_from("<I", data, 5)
        print(" ".join(str(b) for b in list(tag) + [version] + list(data[9:])))
    elif words[0] == "encode":
        version, count = int(words[1]), int(words[2])
        cells = bytes(int(b) for b in words[3:3 + count])
        print(base64.b64encode(b"VRSN\0" + struct.pack("<I", version) + cells).decode())
