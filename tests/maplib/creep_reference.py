# A plain-Python model of one ground-creep step, written from the rules:
# cells near the player are marked, the grid is copied, triggered awake
# spawners seed their tile in the current grid, every spawner's reach is
# marked, and the marked cells' tiles grow or recede into the copy, which
# then replaces the grid. Input lines: "map W H IMPASSABLE", "tile X Y TYPE"
# (every other tile is type 2), "creep X Y", "spawner X Z RADIUS TRIGGERED
# DISABLED AWAKE", "step PX PZ". After each step it prints the grid as one
# row-major line of 0 and 1, then the spawners' triggered flags.
import math
import struct
import sys


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


class Field:
    def __init__(self, w, h, impassable):
        self.w, self.h, self.imp = w, h, impassable
        self.map = [[2] * w for _ in range(h)]
        self.grid = [[0] * w for _ in range(h)]
        self.spawners = []

    def point_to_tile(self, x, z):
        half = 2.0
        i = math.trunc(f32(f32(f32(f32(x) + half) + f32(self.w * 4.0 * 0.5)) / 4.0))
        j = math.trunc(f32(f32(f32(f32(z) + half) + f32(self.h * 4.0 * 0.5)) / 4.0))
        return i, j

    def centre(self, i, j):
        return f32((i - self.w * 0.5) * 4.0), f32((j - self.h * 0.5) * 4.0)

    def at(self, g, x, y):
        if 0 <= x < self.w and 0 <= y < self.h:
            return g[y][x]
        return -1

    def neighbours(self, g, x, y, value):
        n = 0
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                if (dx or dy) and self.at(g, x + dx, y + dy) == value:
                    n += 1
        return n

    def step(self, px, pz):
        cpr, rows = (self.w + 15) // 16, (self.h + 15) // 16
        pi, pj = self.point_to_tile(px, pz)
        dirty = set()
        for cy in range(max(tdiv(pj - 20, 16), 0), min(tdiv(pj + 20, 16) + 1, rows - 1) + 1):
            for cx in range(max(tdiv(pi - 20, 16), 0), min(tdiv(pi + 20, 16) + 1, cpr - 1) + 1):
                x, z = self.centre(int(math.floor((cx + 0.5) * 16)), int(math.floor((cy + 0.5) * 16)))
                dx, dz = f32(x - f32(px)), f32(z - f32(pz))
                if f32(f32(dx * dx) + f32(dz * dz)) < 6400.0:
                    dirty.add((cx, cy))
        nxt = [row[:] for row in self.grid]
        for s in self.spawners:
            if s["awake"] and s["triggered"]:
                s["triggered"] = False
                if not s["disabled"]:
                    i, j = self.point_to_tile(s["x"], s["z"])
                    if 0 <= i < self.w and 0 <= j < self.h:
                        self.grid[j][i] = 1
        reach = set()
        for s in self.spawners:
            r = f32(s["r"])
            tx, ty = self.point_to_tile(s["x"], s["z"])
            k = 1 - math.trunc(-r / 4.0)
            for y in range(max(ty - k, 0), min(ty + k + 1, self.h - 1) + 1):
                for x in range(max(tx - k, 0), min(tx + k + 1, self.w - 1) + 1):
                    cx, cz = self.centre(x, y)
                    dx, dz = f32(cx - f32(s["x"])), f32(cz - f32(s["z"]))
                    if f32(f32(dx * dx) + f32(dz * dz)) <= f32(r * r):
                        reach.add((x, y))
        for cx, cy in dirty:
            for y in range(cy * 16, min(self.h, cy * 16 + 16)):
                for x in range(cx * 16, min(self.w, cx * 16 + 16)):
                    here = self.grid[y][x]
                    if (x, y) not in reach:
                        if here > 0 and self.neighbours(self.grid, x, y, 0) > 2:
                            nxt[y][x] = 0
                    elif here == 0 and self.map[y][x] != self.imp and self.neighbours(self.grid, x, y, 1) > 0:
                        nxt[y][x] = 1
        self.grid = nxt


def main():
    field = None
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if f[0] == "map":
            field = Field(int(f[1]), int(f[2]), int(f[3]))
        elif f[0] == "tile":
            field.map[int(f[2])][int(f[1])] = int(f[3])
        elif f[0] == "creep":
            field.grid[int(f[2])][int(f[1])] = 1
        elif f[0] == "spawner":
            field.spawners.append({"x": f32(float(f[1])), "z": f32(float(f[2])), "r": f32(float(f[3])),
                                   "triggered": f[4] == "1", "disabled": f[5] == "1", "awake": f[6] == "1"})
        elif f[0] == "step":
            field.step(f32(float(f[1])), f32(float(f[2])))
            print("".join(str(v) for row in field.grid for v in row))
            print(" ".join("1" if s["triggered"] else "0" for s in field.spawners))


main()
