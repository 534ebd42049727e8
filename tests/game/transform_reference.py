#!/usr/bin/env python3
"""Plain reference for the world placement of a chain of entities.

Reads lines "x y z sx sy sz degrees" from stdin, one per level from the root
down, each level the child of the one before. Prints, per level, the sixteen
elements of the world matrix (row-major, column vectors) and the world
position. Local = translate * scale * rotate-about-y, where turning by a
positive angle takes +x towards -z.
"""
import math
import sys


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def local(x, y, z, sx, sy, sz, degrees):
    t = [[1, 0, 0, x], [0, 1, 0, y], [0, 0, 1, z], [0, 0, 0, 1]]
    s = [[sx, 0, 0, 0], [0, sy, 0, 0], [0, 0, sz, 0], [0, 0, 0, 1]]
    c, n = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    r = [[c, 0, n, 0], [0, 1, 0, 0], [-n, 0, c, 0], [0, 0, 0, 1]]
    return mul(mul(t, s), r)


world = [[1 if i == j else 0 for j in range(4)] for i in range(4)]
for line in sys.stdin:
    if not line.strip():
        continue
    world = mul(world, local(*map(float, line.split())))
    w = world[3][3]
    position = [world[0][3] / w, world[1][3] / w, world[2][3] / w]
    print(" ".join(repr(v) for row in world for v in row), " ".join(repr(v) for v in position))
