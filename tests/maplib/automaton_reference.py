# A plain-Python model of the site automaton, drawing from the same 15-bit
# generator. Input lines: "seed S", "site px py cx cy", "run mode count
# passes", "poly x0 y0 x1 y1 ...". Prints "x y type" for every tile written.
import math
import os
import sys

# The tile lines' model (4-connected walk, clamped into [1, size - 1]).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "worldgenlib"))
from tilepasses_reference import clamp, line_points  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vornrand import Rand, f32  # noqa: E402


def shuffle(items, rand):
    for k in range(1, len(items)):
        rng = k + 1
        r = rand() & 0x7FFF
        bound = 0x7FFF
        while bound < rng:
            r = (r << 15) | (rand() & 0x7FFF)
            bound = (bound << 15) | 0x7FFF
        j = r % rng
        items[k], items[j] = items[j], items[k]


def inside(px, py, poly):
    wn = 0
    for k in range(len(poly)):
        ax, ay = poly[k]
        bx, by = poly[(k + 1) % len(poly)]
        cross = (bx - ax) * (py - ay) - (px - ax) * (by - ay)
        if ay <= py and by > py and cross > 0:
            wn += 1
        elif ay > py and by <= py and cross < 0:
            wn -= 1
    return wn != 0


def main():
    fields = {}
    for line in sys.stdin:
        f = line.split()
        if f:
            fields[f[0]] = f[1:]
    rand = Rand(int(fields["seed"][0]))
    px, py, cx, cy = (f32(float(v)) for v in fields["site"])
    mode, count, passes = (int(v) for v in fields["run"])
    v = [f32(float(x)) for x in fields["poly"]]
    poly = list(zip(v[0::2], v[1::2]))
    minx = min(p[0] for p in poly)
    maxx = max(p[0] for p in poly)
    miny = min(p[1] for p in poly)
    maxy = max(p[1] for p in poly)
    w = int(math.trunc(f32(maxx - minx)))
    h = int(math.trunc(f32(maxy - miny)))
    for _ in range(2 * w * h):
        rand()
    cur = [[0] * h for _ in range(w)]
    cands = []
    x = float(math.trunc(minx))
    while x < math.trunc(maxx) - 1:
        y = float(math.trunc(miny))
        while y < math.trunc(maxy) - 1:
            dx, dy = f32(x - px), f32(y - py)
            d = f32(math.sqrt(f32(f32(dx * dx) + f32(dy * dy))))
            if d < 20.0 and inside(x, y, poly):
                cands.append((x, y))
            y += 1
        x += 1

    def seed_cell(sx, sy):
        i, j = math.trunc(f32(sx - minx)), math.trunc(f32(sy - miny))
        if 0 <= i < w and 0 <= j < h:
            cur[i][j] = 4

    if mode == 1:
        seed_cell(cx, cy)
    elif mode == 2:
        seed_cell(px, py)
    elif mode == 3:
        # The outline, drawn as type 4 lines over the grid.
        for k in range(len(poly)):
            (ax, ay), (bx, by) = poly[k], poly[(k + 1) % len(poly)]
            ends = (f32(ax - minx), f32(ay - miny), f32(bx - minx), f32(by - miny))
            for lx, ly in line_points(clamp(ends[0], w), clamp(ends[1], h), clamp(ends[2], w), clamp(ends[3], h)):
                i, j = int(math.floor(clamp(lx, w))), int(math.floor(clamp(ly, h)))
                cur[i][j] = 4
    else:
        shuffle(cands, rand)
        for c in cands[: min(len(cands), count if mode == 0 else 1)]:
            seed_cell(*c)
    for _ in range(passes):
        nxt = [[0] * h for _ in range(w)]
        for i in range(w):
            for j in range(h):
                val = cur[i][j]
                if val != 4:
                    m = 0
                    for a in range(max(i - 1, 0), min(i + 1, w - 1) + 1):
                        for b in range(max(j - 1, 0), min(j + 1, h - 1) + 1):
                            if a != i or b != j:
                                m = max(m, cur[a][b])
                    if m >= 3:
                        val = m - rand() % m
                nxt[i][j] = val
        cur = nxt
    for x, y in cands:
        i, j = f32(x - minx), f32(y - miny)
        val = cur[int(i)][int(j)]
        if val:
            print(int(x), int(y), val + 1)


main()
