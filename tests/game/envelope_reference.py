#!/usr/bin/env python3
"""Plain reference for sampling envelopes made by scripts.

Reads lines "KIND|POINTS|TIMES" from stdin: KIND is colour or vector2;
POINTS is "key:v1,v2,..." items separated by spaces, the values as a script
gives them (colour components 0 to 1, vector components); TIMES are the keys
to sample at. Prints one line per time: the sampled value (colour bytes
R G B A, or x y). Arithmetic is single precision, as the engine's.

A colour component c becomes the byte trunc(clamp(c, 0, 1) * 255 + 0.5);
sampling at t takes the first point whose key is at or above t: the first
point's value when it is the first, the last point's when there is none,
else the blend of it and the point before by f = (t - k0) / (k1 - k0):
per colour channel trunc(a * (1 - f)) + trunc(b * f), per vector
component a * (1 - f) + b * f.
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def colour_byte(c):
    c = f32(c)
    if not c > 0:
        return 0
    if c >= 1:
        return 255
    return int(f32(f32(c * 255.0) + 0.5))


def sample(points, t, blend):
    i = 0
    while i < len(points) and not t <= points[i][0]:
        i += 1
    if i == len(points):
        return points[-1][1]
    if i == 0:
        return points[0][1]
    (k0, a), (k1, b) = points[i - 1], points[i]
    f = f32(f32(t - k0) / f32(k1 - k0))
    f = 0.0 if not f > 0 else min(f, 1.0)
    return blend(a, b, f)


def blend_colour(a, b, f):
    g = f32(1.0 - f)
    return [int(f32(x * g)) + int(f32(y * f)) for x, y in zip(a, b)]


def blend_vector(a, b, f):
    g = f32(1.0 - f)
    return [f32(f32(x * g) + f32(y * f)) for x, y in zip(a, b)]


for line in sys.stdin:
    if not line.strip():
        continue
    kind, points_text, times = line.strip().split("|")
    points = []
    for item in points_text.split():
        key, _, values = item.partition(":")
        values = [float(v) for v in values.split(",")]
        if kind == "colour":
            values = [colour_byte(v) for v in values]
        else:
            values = [f32(v) for v in values]
        points.append((f32(float(key)), values))
    blend = blend_colour if kind == "colour" else blend_vector
    for t in times.split():
        print(" ".join(repr(v) for v in sample(points, f32(float(t)), blend)))
