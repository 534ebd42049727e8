#!/usr/bin/env python3
"""Plain reference for light radii and light sampling, in double precision.

Reads lines from stdin:
  radius R F I          prints the distance at which the weight
                        I ** ((d / R) ** (-F / ln I)) falls to 0.02
                        (R itself when I is not inside (0, 1))
  ambient A             starts a scene with the ambient brightness A
  light X Y Z R F I r g b TYPE LAYER
                        adds a light (colour bytes 0..255; type 0 adds,
                        1 subtracts, 2 multiplies)
  point X Y Z           prints "intensity dx dy dz" at the point
"""
import math
import sys


def calculated_radius(r, f, i):
    if not 0 < i < 1:
        return r
    return r * (math.log(0.02) / math.log(i)) ** (-1 / (f / math.log(i)))


def weight(dist, r, f, i):
    if dist == 0 or i == 1:
        return 1.0
    g = math.log(i)
    return math.exp(g * (dist / r) ** (-f / g))


ambient = 0.0
lights = []
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    kind, values = words[0], [float(w) for w in words[1:]]
    if kind == "radius":
        print("%.9g" % calculated_radius(*values))
    elif kind == "ambient":
        ambient, lights = values[0], []
    elif kind == "light":
        lights.append(values)
    elif kind == "point":
        px, py, pz = values
        total, direction, wsum = ambient, [0.0, 0.0, 0.0], 0.0
        for x, y, z, r, f, i, cr, cg, cb, kind_, layer in sorted(lights, key=lambda l: l[10]):
            d = (x - px, y - py, z - pz)
            dist = math.hypot(d[0], d[2])
            if dist > calculated_radius(r, f, i):
                continue
            lum = 0.2126 * cr / 255 + 0.7152 * cg / 255 + 0.0722 * cb / 255
            w = weight(dist, r, f, i)
            if kind_ == 0:
                total += lum * w
                if dist > 0:
                    direction = [direction[k] + d[k] / dist * lum * w for k in range(3)]
                    wsum += lum * w
            elif kind_ == 1:
                total -= lum * w
            elif kind_ == 2:
                t = min(max(w, 0.0), 1.0)
                total *= t * lum + (1 - t)
        if wsum > 0:
            direction = [c / wsum for c in direction]
        print("%.9g %.9g %.9g %.9g" % (total, direction[0], direction[1], direction[2]))
