#!/usr/bin/env python3
"""Plain reference for the wall mesh of a tile grid.

Reads from stdin a first line "inset" (in tiles), then the grid's rows, top
row (y = 0) first: '#' is a wall tile, '.' an open one. Prints one line per
triangle of the mesh, nine numbers (three vertices x y z), in the order the
mesh holds them: the merged left, right, lower and upper walls, then the four
corner lists.

Tiles are 4 units wide and the grid is centred: X(u) = 4u - 2W - 2 and
Z(v) = 4v - 2H - 2. Walls are quads 2 units high, each two triangles
(a0, b0, a2) and (b2, a2, b0).
"""
import sys

lines = [l.rstrip("\n") for l in sys.stdin if l.strip()]
d = float(lines[0])
rows = lines[1:]
H = len(rows)
W = len(rows[0]) if rows else 0


def X(u):
    return 4.0 * u - 2 * W - 2


def Z(v):
    return 4.0 * v - 2 * H - 2


def is_open(x, y):
    return 0 <= x < W and 0 <= y < H and rows[y][x] == "."


segments = [[] for _ in range(8)]  # (tile x, tile y, (ax, az), (bx, bz))
for y in range(H):
    for x in range(W):
        if is_open(x, y):
            continue
        o = {name: is_open(x + dx, y + dy) for name, dx, dy in
             (("L", -1, 0), ("R", 1, 0), ("U", 0, -1), ("D", 0, 1),
              ("UL", -1, -1), ("UR", 1, -1), ("DL", -1, 1), ("DR", 1, 1))}

        def seg(i, a, b):
            segments[i].append((x, y, a, b))

        # Straight walls: each tile edge is four pieces, the outer two kept
        # unless the side beyond them is open (then a chamfer takes over).
        if o["L"]:
            xl = X(x + d)
            if not o["U"]:
                seg(0, (xl, Z(y + 0.5)), (xl, Z(y + d)))
                seg(0, (xl, Z(y + d)), (xl, Z(y)))
            if not o["D"]:
                seg(0, (xl, Z(y + 1 - d)), (xl, Z(y + 0.5)))
                seg(0, (xl, Z(y + 1)), (xl, Z(y + 1 - d)))
        if o["R"]:
            xr = X(x + 1 - d)
            if not o["U"]:
                seg(1, (xr, Z(y + d)), (xr, Z(y + 0.5)))
                seg(1, (xr, Z(y)), (xr, Z(y + d)))
            if not o["D"]:
                seg(1, (xr, Z(y + 0.5)), (xr, Z(y + 1 - d)))
                seg(1, (xr, Z(y + 1 - d)), (xr, Z(y + 1)))
        if o["D"]:
            zd = Z(y + 1 - d)
            if not o["L"]:
                seg(2, (X(x + 0.5), zd), (X(x + d), zd))
                seg(2, (X(x + d), zd), (X(x), zd))
            if not o["R"]:
                seg(2, (X(x + 1 - d), zd), (X(x + 0.5), zd))
                seg(2, (X(x + 1), zd), (X(x + 1 - d), zd))
        if o["U"]:
            zu = Z(y + d)
            if not o["L"]:
                seg(3, (X(x + d), zu), (X(x + 0.5), zu))
                seg(3, (X(x), zu), (X(x + d), zu))
            if not o["R"]:
                seg(3, (X(x + 0.5), zu), (X(x + 1 - d), zu))
                seg(3, (X(x + 1 - d), zu), (X(x + 1), zu))
        # Corners: a chamfer where two open sides meet, a short diagonal where
        # only the diagonal neighbour is open.
        if o["L"] and o["D"]:
            seg(4, (X(x + 0.5), Z(y + 1 - d)), (X(x + d), Z(y + 0.5)))
        elif o["DL"] and not o["L"] and not o["D"]:
            seg(4, (X(x + d), Z(y + 1)), (X(x), Z(y + 1 - d)))
        if o["R"] and o["D"]:
            seg(5, (X(x + 1 - d), Z(y + 0.5)), (X(x + 0.5), Z(y + 1 - d)))
        elif o["DR"] and not o["R"] and not o["D"]:
            seg(5, (X(x + 1), Z(y + 1 - d)), (X(x + 1 - d), Z(y + 1)))
        if o["L"] and o["U"]:
            seg(6, (X(x + d), Z(y + 0.5)), (X(x + 0.5), Z(y + d)))
        elif o["UL"] and not o["L"] and not o["U"]:
            seg(6, (X(x), Z(y + d)), (X(x + d), Z(y)))
        if o["R"] and o["U"]:
            seg(7, (X(x + 0.5), Z(y + d)), (X(x + 1 - d), Z(y + 0.5)))
        elif o["UR"] and not o["R"] and not o["U"]:
            seg(7, (X(x + 1 - d), Z(y)), (X(x + 1), Z(y + d)))


def merge(items, i):
    """Joins runs along a column (lists 0, 1) or a row (2, 3)."""
    vertical = i < 2
    if vertical:
        items = sorted(items, key=lambda s: (s[0], -s[1], -s[2][1]))
    else:
        items = sorted(items, key=lambda s: (s[1], -s[0], -s[2][0]))
    out = []
    for s in items:
        line, step = (s[0], s[1]) if vertical else (s[1], s[0])
        if out and out[-1][0] == line and step >= out[-1][1] - 1:
            _, _, a, b = out[-1]
            if i in (0, 2):
                b = s[3]
            else:
                a = s[2]
            out[-1] = (line, step, a, b)
        else:
            out.append((line, step, s[2], s[3]))
    return [(None, None, a, b) for _, _, a, b in out]


for i in range(4):
    segments[i] = merge(segments[i], i)

for lst in segments:
    for _, _, (ax, az), (bx, bz) in lst:
        a0, b0 = (ax, 0.0, az), (bx, 0.0, bz)
        a2, b2 = (ax, 2.0, az), (bx, 2.0, bz)
        for tri in ((a0, b0, a2), (b2, a2, b0)):
            print(" ".join("%.6f" % c for v in tri for c in v))
