#!/usr/bin/env python3
"""Plain reference for the ground layer meshes of a tile grid.

Reads from stdin:
    grid W H                     then H lines of W "type:second" cells, top row (y = 0) first
    layer TYPE VISITED_AS_OWN
    order none | order T1 O1 T2 O2 ...   (1-based places of the types with a layer)
    shape K U1 V1 U2 V2 [U1 V1 U2 V2 ...] the regions of shape K (shapes not given have none)
Prints, for each cell of 16 x 16 tiles that has a quad (in the order of its
key cy * ceil(W / 16) + cx):
    cell KEY
    fill N      then N lines "x y z u v" (the fill quads)
    edge N      then N lines (the edge quads)
    falls N     then N lines "x y z angle kind" (the waterfall records)

Rules: tiles are 4 units, origin 0; the low corner is -W*2 - 2 (x) and
-H*2 - 2 (z); a quad over tile (x, y) spans [cx + 4x, cx + 4x + 4] and uses
the region (u1, v1, u2, v2) as (x0 z0 u1 v1) (x1 z0 u1 v2) (x1 z1 u2 v2)
(x0 z0 u1 v1) (x1 z1 u2 v2) (x0 z1 u2 v1), all at height 0. Type 34 gets
no quad. Fill: the layer's own tiles (its type, or with visited-as-own a
second byte of 16 or more), region variant mod count of shape 0. Edge: a
tile whose place is below the layer's, other than type 1 (the impassable
ground), gets the shape of its neighbours of the layer's type (edge table
rules, below), region variant mod count; shape 0, and a shape with no
region, give nothing. Waterfalls: an own water tile
beside type 1 above (180), below (0), left (270), right (90), and at the
corners where neither side beside is water: up-left 225, up-right 135,
down-left 315, down-right 45 (kind 1); at the tile's centre, height -0.001.
"""
import struct
import sys

WATER = {48, 52, 55, 56, 57, 59, 62, 58, 60, 61, 63, 64}
LISTED = {(1, 2): 34, (1, 4): 42, (1, 6): 38, (2, 4): 31, (2, 8): 39, (2, 12): 35, (4, 1): 40, (4, 8): 32,
          (4, 9): 36, (8, 1): 33, (8, 2): 41, (8, 3): 37, (3, 4): 43, (6, 8): 44, (9, 2): 45, (12, 1): 46}


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def edge_shape(mask):
    o, c = mask & 15, mask >> 4
    r = 0
    for corner, (a, b) in {1: (1, 2), 2: (2, 4), 4: (4, 8), 8: (8, 1)}.items():
        if c & corner and not o & a and not o & b:
            r |= corner
    if r == 0:
        return o
    return 15 + r if o == 0 else LISTED.get((o, r), o)


lines = [l.split() for l in sys.stdin if l.strip()]
W, H = int(lines[0][1]), int(lines[0][2])
cells = [[tuple(int(v) for v in c.split(":")) for c in lines[1 + y]] for y in range(H)]
rest = lines[1 + H:]
layer_type, visited_own = int(rest[0][1]), rest[0][2] == "1"
order = None
if rest[1][1] != "none":
    values = [int(v) for v in rest[1][1:]]
    order = {values[k]: values[k + 1] for k in range(0, len(values), 2)}
shapes = {}
for words in rest[2:]:
    values = [f32(float(v)) for v in words[2:]]
    shapes[int(words[1])] = [values[k:k + 4] for k in range(0, len(values), 4)]


def type_at(x, y):
    return cells[y][x][0] if 0 <= x < W and 0 <= y < H else None


def place(t):
    return t if order is None else order.get(t, 0)


def own(t, second):
    return t == layer_type or (visited_own and second >= 16)


def mask_at(x, y):
    bits = [(0, -1), (1, 0), (0, 1), (-1, 0), (1, -1), (1, 1), (-1, 1), (-1, -1)]
    return sum(1 << k for k, (dx, dy) in enumerate(bits) if type_at(x + dx, y + dy) == layer_type)


def quad(x, y, r):
    x0, z0 = -W * 2 - 2 + 4 * x, -H * 2 - 2 + 4 * y
    x1, z1 = x0 + 4, z0 + 4
    u1, v1, u2, v2 = r
    return [(x0, z0, u1, v1), (x1, z0, u1, v2), (x1, z1, u2, v2), (x0, z0, u1, v1), (x1, z1, u2, v2),
            (x0, z1, u2, v1)]


cols = (W + 15) // 16
for cy in range((H + 15) // 16):
    for cx in range(cols):
        fill, edge, falls = [], [], []
        for y in range(cy * 16, min(cy * 16 + 16, H)):
            for x in range(cx * 16, min(cx * 16 + 16, W)):
                t, second = cells[y][x]
                if t == 34:
                    continue
                variant = second & 15
                if own(t, second) and shapes.get(0):
                    fill += quad(x, y, shapes[0][variant % len(shapes[0])])
                if place(layer_type) > place(t) and t != 1:
                    s = edge_shape(mask_at(x, y))
                    if s and shapes.get(s):
                        edge += quad(x, y, shapes[s][variant % len(shapes[s])])
                if own(t, second) and t in WATER:
                    px, pz = 4 * (x - W / 2), 4 * (y - H / 2)

                    def one(dx, dy):
                        return type_at(x + dx, y + dy) == 1

                    def wet(dx, dy):
                        return type_at(x + dx, y + dy) in WATER

                    for ok, angle, kind in (
                            (one(0, -1), 180, 0), (one(0, 1), 0, 0), (one(-1, 0), 270, 0), (one(1, 0), 90, 0),
                            (one(-1, -1) and not wet(-1, 0) and not wet(0, -1), 225, 1),
                            (one(1, -1) and not wet(1, 0) and not wet(0, -1), 135, 1),
                            (one(-1, 1) and not wet(-1, 0) and not wet(0, 1), 315, 1),
                            (one(1, 1) and not wet(1, 0) and not wet(0, 1), 45, 1)):
                        if ok:
                            falls.append((px, f32(-0.001), pz, angle, kind))
        if not fill and not edge:
            continue
        print("cell", cy * cols + cx)
        for name, vertices in (("fill", fill), ("edge", edge)):
            print(name, len(vertices))
            for x, z, u, v in vertices:
                print("%.17g %.17g %.17g %.17g %.17g" % (x, 0.0, z, u, v))
        print("falls", len(falls))
        for x, y, z, angle, kind in falls:
            print("%.17g %.17g %.17g %.17g %d" % (x, y, z, angle, kind))
