#!/usr/bin/env python3
"""Plain reference for where the interior grids stand.

Reads lines "CX CZ W H" (a centre and the world map's size; the map's tiles
are 4 units, origin 0) and prints for each:
    OX OZ TX TZ       the grid origin and the map tile offset
    then one line of 0/1: whether each probe point centre + (d, 0, d), for d
    in PROBES, lies in the 21 x 21 interior about the centre.

Rules, in 32-bit floats as the engine computes them: the origin is the
centre truncated towards zero; the offset is the map tile under the centre
less (42, 0, 42): trunc((p - origin + 2 + W * 2) / 4) with origin 0. A point
lies in the interior when trunc((d + 2 + 42) / 4) is in 0..20, with a point
less than a tile below the low edge counted as tile 0 (truncation).
"""
import math
import struct
import sys

PROBES = [-48.5, -47.5, -44.0, -42.0, 0.0, 39.9, 40.0, 40.5]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def tile(p, size):
    return int(math.trunc(f32(f32(f32(f32(p) + 2.0) + f32(size * 2.0)) / 4.0)))


def inside(d):
    f = f32(f32(f32(d + 2.0) + 42.0) / 4.0)
    return -1.0 < f < 21.0


for line in sys.stdin:
    if not line.strip():
        continue
    cx, cz, w, h = line.split()
    cx, cz = f32(float(cx)), f32(float(cz))
    w, h = int(w), int(h)
    print(int(math.trunc(cx)), int(math.trunc(cz)), tile(f32(cx - 42.0), w), tile(f32(cz - 42.0), h))
    print(" ".join("1" if inside(d) else "0" for d in PROBES))
