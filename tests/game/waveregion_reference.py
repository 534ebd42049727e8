#!/usr/bin/env python3
"""Plain reference for the wave and cloud band's quads.

Reads lines "rx ry w h" (region size, quad size) from stdin and prints, per
line, the band's 120 vertices "x y z row u v": 20 rows of two triangles,
rows from the far edge z = 21 ry + 0.71654 towards the camera, one region
depth apart, each quad w wide centred on x = 0 and standing from y = -1 to
h - 1, its texture running from u = w / rx on the left to 0.02 on the right
and from v = 0.02 at the foot to 0.98 at the top. Arithmetic in single
precision, as the engine's.
"""
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


for line in sys.stdin:
    if not line.strip():
        continue
    rx, ry, w, h = (f32(float(v)) for v in line.split())
    u0 = f32(w / rx)
    z = f32(f32(ry * 21) + f32(0.7165399789810181))
    left, right, top = f32(-w / 2), f32(w / 2), f32(h - 1)
    for row in range(20):
        a = (left, top, z, row, u0, 0.98)
        b = (right, top, z, row, 0.02, 0.98)
        c = (right, -1, z, row, 0.02, 0.02)
        d = (left, -1, z, row, u0, 0.02)
        for v in (a, b, c, a, c, d):
            print(" ".join("%.9g" % f32(x) for x in v))
        z = f32(z - ry)
