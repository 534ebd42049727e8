#!/usr/bin/env python3
"""Plain reference for the cliff faces under the world's edge.

Reads from stdin:
    grid W H          then H lines of W "type:second" cells, y = 0 first
    face F            the face type
    shapes N          then N lines "u1 v1 u2 v2": the first region of each shape
Prints, for each chunk of 16 x 16 tiles with a face, rows outer:
    CX CY N           then N lines "x y z u v"

Rules: tiles are 4 units, origin 0, so the low corner c is (-2W - 2, -2H - 2).
A tile whose type is neither F nor 34 gets, for each neighbour inside the grid
of type F, checked right (x + 1), left (x - 1), above (y - 1), below (y + 1),
a face of two triangles from height 0 (top) to -8 (bottom) on the tile's
side towards it. With x0 = c.x + 4x, x1 = x0 + 4, z0 = c.z + 4y, z1 = z0 + 4
and the region of shape (second mod 16) mod N: u is u1 at the face's low end
and u2 at its high end (along z for right and left, along x otherwise), v
is v2 at the top and v1 at the bottom. No shapes, no faces.
"""
import sys

TOP, BOTTOM = 0.0, -8.0
# Corners of each face: (x side, z side, top), 0 the low side of the tile.
FACES = [
    ("right", (1, 0), [(1, 0, 1), (1, 1, 1), (1, 1, 0), (1, 0, 1), (1, 1, 0), (1, 0, 0)]),
    ("left", (-1, 0), [(0, 1, 0), (0, 1, 1), (0, 0, 1), (0, 0, 0), (0, 1, 0), (0, 0, 1)]),
    ("above", (0, -1), [(0, 0, 1), (1, 0, 1), (1, 0, 0), (0, 0, 1), (1, 0, 0), (0, 0, 0)]),
    ("below", (0, 1), [(1, 1, 0), (1, 1, 1), (0, 1, 1), (0, 1, 0), (1, 1, 0), (0, 1, 1)]),
]


def main():
    lines = sys.stdin.read().split("\n")
    w, h = map(int, lines[0].split()[1:])
    cells = [[tuple(map(int, c.split(":"))) for c in lines[1 + y].split()] for y in range(h)]
    face = int(lines[1 + h].split()[1])
    n = int(lines[2 + h].split()[1])
    shapes = [tuple(map(float, lines[3 + h + k].split())) for k in range(n)]
    cx0, cz0 = -2.0 * w - 2.0, -2.0 * h - 2.0
    for cy in range((h + 15) // 16):
        for cx in range((w + 15) // 16):
            out = []
            for y in range(cy * 16, min(h, cy * 16 + 16)):
                for x in range(cx * 16, min(w, cx * 16 + 16)):
                    t, second = cells[y][x]
                    if t == face or t == 34 or not shapes:
                        continue
                    u1, v1, u2, v2 = shapes[(second & 15) % len(shapes)]
                    x0, z0 = cx0 + 4 * x, cz0 + 4 * y
                    for name, (dx, dy), corners in FACES:
                        nx, ny = x + dx, y + dy
                        if not (0 <= nx < w and 0 <= ny < h) or cells[ny][nx][0] != face:
                            continue
                        for kx, kz, top in corners:
                            along = kz if name in ("right", "left") else kx
                            out.append((x0 + 4 * kx, TOP if top else BOTTOM, z0 + 4 * kz, u2 if along else u1,
                                        v2 if top else v1))
            if out:
                print("%d %d %d" % (cx, cy, len(out)))
                for v in out:
                    print("%.6g %.6g %.6g %.6g %.6g" % v)


main()
