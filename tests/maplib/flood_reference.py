# A plain-Python model of flooding, written from the rules: the tide and
# flood fills, AddWater, Flow, UpdateTile, the source step, the steady sweep
# and the window round the player, drawing from the engine's 15-bit
# generator. Input lines: "map W H" (tiles, all type 2), "tile X Y TYPE",
# "flooring T", "seed S", "target T", "frequency F", "load HEX" (the cells'
# bytes), "fill tide|flood", "request MODE", "clean" (no block dirty), "update PX PZ". After
# each update it prints the cells' bytes in hex, then the dirty blocks as 0
# and 1; each update's dirty flags are cleared after printing.
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vornrand import Rand, f32  # noqa: E402

BLOCKED, DRY, WET, SOURCE, SLOW, HELD = 1, 0, 2, 4, 8, 12


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


class Flood:
    def __init__(self, w, h):
        self.mw, self.mh = w, h
        self.map = [[2] * w for _ in range(h)]
        self.w, self.h = 2 * w, 2 * h
        self.kind = [[0] * self.w for _ in range(self.h)]
        self.dist = [[0] * self.w for _ in range(self.h)]
        self.depth = [[0] * self.w for _ in range(self.h)]
        self.bw, self.bh = (self.w + 15) // 16, (self.h + 15) // 16
        self.dirty = [[1] * self.bw for _ in range(self.bh)]
        self.flooring = set()
        self.target = 0
        self.frequency = f32(0.005)
        self.applied = 1
        self.requested = 1
        self.cursor = 0
        self.rand = Rand(1)

    def tile(self, x, y):
        # The map tile holding the cell's world centre, found by the geometry.
        cx = f32(-1.0 + (x - self.w * 0.5) * 2.0)
        cz = f32(-1.0 + (y - self.h * 0.5) * 2.0)
        i = math.trunc(f32(f32(f32(cx + 2.0) + f32(self.mw * 2.0)) / 4.0))
        j = math.trunc(f32(f32(f32(cz + 2.0) + f32(self.mh * 2.0)) / 4.0))
        if 0 <= i < self.mw and 0 <= j < self.mh:
            return self.map[j][i]
        return -1

    def mark(self, x, y):
        bx, by = x // 16, y // 16
        for cx, cy in ((bx, by), (bx - 1, by), (bx + 1, by), (bx, by - 1), (bx, by + 1)):
            if 0 <= cx < self.bw and 0 <= cy < self.bh:
                self.dirty[cy][cx] = 1

    def fill_tide(self):
        self.applied = 1
        for x in range(self.w):
            for y in range(self.h):
                t = self.tile(x, y)
                if t in (58, 60, 61, 63, 64):
                    self.kind[y][x], self.dist[y][x], self.depth[y][x] = SOURCE, 0, 0
                elif t == 45:
                    self.kind[y][x], self.dist[y][x], self.depth[y][x] = DRY, 15, 0
                else:
                    self.kind[y][x], self.depth[y][x] = BLOCKED, 0
        self.dirty = [[1] * self.bw for _ in range(self.bh)]

    def fill_flood(self):
        self.applied = 0
        water = (48, 52, 55, 56, 57, 59, 62, 58, 60, 61, 63, 64)
        for x in range(self.w):
            for y in range(self.h):
                t = self.tile(x, y)
                if t < 0 or t in water:
                    self.kind[y][x], self.depth[y][x] = BLOCKED, 0
                    continue
                r = self.rand() / 32767.0
                if self.frequency >= r:
                    self.kind[y][x], self.dist[y][x], self.depth[y][x] = SOURCE, 0, 0
                else:
                    self.kind[y][x], self.dist[y][x], self.depth[y][x] = DRY, 15, 0
        self.dirty = [[1] * self.bw for _ in range(self.bh)]

    def add_water(self, x, y, delta):
        d = max(0, min(15, self.depth[y][x] + delta))
        self.depth[y][x] = d
        k = self.kind[y][x]
        if k & 4 or k == BLOCKED:
            return
        if d == 0:
            if k != DRY:
                self.kind[y][x] = DRY
                self.mark(x, y)
        elif k != WET:
            self.kind[y][x] = WET
            self.depth[y][x] = 0
            self.mark(x, y)

    def flow(self, ax, ay, bx, by):
        ka, kb = self.kind[ay][ax], self.kind[by][bx]
        if ka == BLOCKED or kb == BLOCKED:
            return
        r = self.target
        if HELD in (ka, kb):
            r = 2
        elif SLOW in (ka, kb):
            r = 1
        elif SOURCE in (ka, kb) and self.target < 2:
            r = 0
        if self.dist[ay][ax] + 1 < self.dist[by][bx]:
            self.dist[by][bx] = self.dist[ay][ax] + 1
        elif self.dist[by][bx] + 1 < self.dist[ay][ax]:
            self.dist[ay][ax] = self.dist[by][bx] + 1
        drained = False
        if self.dist[ay][ax] > r:
            self.add_water(ax, ay, -self.depth[ay][ax])
            drained = True
        if self.dist[by][bx] > r:
            self.add_water(bx, by, -self.depth[by][bx])
            return
        if drained:
            return
        da, db = self.depth[ay][ax], self.depth[by][bx]
        d = abs(da - db)
        if d >= 2:
            h = d // 2
            if da < db:
                self.add_water(ax, ay, h)
                self.add_water(bx, by, -h)
            else:
                self.add_water(ax, ay, -h)
                self.add_water(bx, by, h)

    def update_tile(self, x, y):
        if self.kind[y][x] == BLOCKED:
            return
        if self.applied == 1 and self.depth[y][x] == 0:
            t = self.tile(x, y)
            if not (t == 45 or 55 <= t <= 63):
                self.kind[y][x] = BLOCKED
                return
        for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
            if 0 <= nx < self.w and 0 <= ny < self.h:
                self.flow(x, y, nx, ny)

    def source_step(self, x, y):
        t = self.tile(x, y)
        if self.depth[y][x] == 0 and self.target >= 1 and (t in (2, 10, 11, 12, 35) or t in self.flooring):
            self.kind[y][x], self.dist[y][x] = DRY, 15
            return
        delta = self.target - self.depth[y][x]
        if self.kind[y][x] == HELD:
            if self.target < 2:
                delta = 2 - self.depth[y][x]
            else:
                self.kind[y][x] = SOURCE
        elif self.target < 2:
            delta = -self.depth[y][x]
        self.add_water(x, y, delta)

    def cell(self, x, y):
        if self.kind[y][x] & 4:
            self.source_step(x, y)
        self.update_tile(x, y)

    def update(self, px, pz):
        if self.requested != self.applied:
            if self.requested == 1:
                self.fill_tide()
            else:
                self.fill_flood()
        total = self.w * self.h
        for _ in range(1000):
            self.cell(self.cursor % self.w, self.cursor // self.w)
            self.cursor += 1
            if self.cursor == total:
                self.cursor = 0
        half = 1.0
        i = math.trunc(f32(f32(f32(f32(px) + 1.0) + half + f32(self.w * 2.0 * 0.5)) / 2.0))
        j = math.trunc(f32(f32(f32(f32(pz) + 1.0) + half + f32(self.h * 2.0 * 0.5)) / 2.0))
        for x in range(i - 40, i + 40):
            for y in range(j - 40, j + 40):
                if 0 <= x < self.w and 0 <= y < self.h:
                    self.cell(x, y)

    def hex(self):
        out = []
        for y in range(self.h):
            for x in range(self.w):
                out.append("%02x%02x" % (self.kind[y][x], self.dist[y][x] | (self.depth[y][x] << 4)))
        return "".join(out)


def main():
    fl = None
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if f[0] == "map":
            fl = Flood(int(f[1]), int(f[2]))
        elif f[0] == "tile":
            fl.map[int(f[2])][int(f[1])] = int(f[3])
        elif f[0] == "flooring":
            fl.flooring.add(int(f[1]))
        elif f[0] == "seed":
            fl.rand = Rand(int(f[1]))
        elif f[0] == "target":
            fl.target = int(f[1])
        elif f[0] == "frequency":
            fl.frequency = f32(float(f[1]))
        elif f[0] == "load":
            data = bytes.fromhex(f[1])
            for k in range(fl.w * fl.h):
                y, x = divmod(k, fl.w)
                fl.kind[y][x] = data[2 * k]
                fl.dist[y][x] = data[2 * k + 1] & 15
                fl.depth[y][x] = data[2 * k + 1] >> 4
        elif f[0] == "fill":
            fl.fill_tide() if f[1] == "tide" else fl.fill_flood()
        elif f[0] == "clean":
            fl.dirty = [[0] * fl.bw for _ in range(fl.bh)]
        elif f[0] == "request":
            fl.requested = int(f[1])
        elif f[0] == "update":
            fl.update(f32(float(f[1])), f32(float(f[2])))
            print(fl.hex())
            print("".join(str(v) for row in fl.dirty for v in row))
            fl.dirty = [[0] * fl.bw for _ in range(fl.bh)]


main()
