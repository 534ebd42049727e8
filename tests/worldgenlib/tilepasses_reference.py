#!/usr/bin/env python3
"""Plain models of the world generator's tile passes, written from their
descriptions without any engine code: 4-connected float lines and the line
drawing over a grid, the whole-grid fill (with the engine's per-thread
generator, state * 214013 + 2531011, bits 16 to 30), the impassable frame,
the edge marking, the noise-typed site painting (over tools/noise_reference.py)
and the zero-padded separable Gaussian blur.

Input (stdin): one JSON object {"mode": ..., ...}. Output: rows of numbers."""
import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', 'tools'))
from noise_reference import perlin  # noqa: E402


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def line_points(x1, y1, x2, y2):
    x1, y1, x2, y2 = f32(x1), f32(y1), f32(x2), f32(y2)
    dx, dy = f32(x2 - x1), f32(y2 - y1)
    sx = 1.0 if x1 < x2 else -1.0
    sy = 1.0 if y1 < y2 else -1.0
    n = f32(abs(dx) + abs(dy))
    err, x, y = 0.0, x1, y1
    out = []
    i = 0
    while i < n:
        out.append((math.floor(x), math.floor(y)))
        e1 = f32(err + abs(dy))
        e2 = f32(err - abs(dx))
        if abs(e2) <= abs(e1):
            y, err = f32(y + sy), e2
        else:
            x, err = f32(x + sx), e1
        i += 1
    return out


def clamp(v, size):
    if v < 1:
        return 1.0
    if v >= size:
        return float(size - 1)
    return v


def draw_line(grid, w, h, seg):
    x1, y1, x2, y2, value, wall, keep = seg
    for px, py in line_points(clamp(x1, w), clamp(y1, h), clamp(x2, w), clamp(y2, h)):
        x, y = int(math.floor(clamp(px, w))), int(math.floor(clamp(py, h)))
        t, d = grid[y * w + x]
        if keep and 1 < t < 128:
            value = t
        d &= 0x7F
        if wall or value > 128:
            d |= 0x80
        grid[y * w + x] = (value, d)


class Rand:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def fill(grid, type_, rand):
    for i, (t, d) in enumerate(grid):
        d = (d & 0x10) | (rand.next() & 15) | (0x80 if type_ > 128 else 0)
        grid[i] = (type_, d)


def frame(grid, w, h):
    for y in range(h):
        for x in (0, w - 1):
            grid[y * w + x] = (1, grid[y * w + x][1])
    for x in range(w):
        for y in (0, h - 1):
            grid[y * w + x] = (1, grid[y * w + x][1])


EDGE = {4: 152, 8: 153, 13: 154, 14: 155, 15: 156}


def mark_edges(grid, w, h):
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            t, d = grid[y * w + x]
            if t >= 128:
                grid[y * w + x] = (t, d | 0x20)
                continue
            e = EDGE.get(t, 151)
            for nx in range(x - 1, x + 2):
                for ny in range(y - 1, y + 2):
                    if nx == x and ny == y:
                        continue
                    nt, nd = grid[ny * w + nx]
                    if nt >= 128 or nd & 0x80:
                        grid[ny * w + nx] = (e, nd | 0x20)


THRESHOLDS = {
    119: ([(0.5, 41)], 4),
    120: ([(0.5, 33)], 4),
    123: ([(0.4, 4)], 31),
    124: ([(0.75, 1), (0.85, 13)], 154),
    125: ([(0.25, 1), (0.26, 2), (0.35, 3), (0.4, 4), (0.5, 6), (0.75, 7)], 8),
    126: ([(0.25, 156), (0.4, 13), (0.7, 16)], 155),
    127: ([(0.25, 154), (0.35, 17), (0.4, 4), (0.45, 14), (0.55, 4), (0.65, 16)], 151),
}


def noise_type(type_, x, y):
    if type_ not in THRESHOLDS:
        return type_
    n = perlin(x * (1 / 64) * 8, y * (1 / 64) * 8, 0.0)
    table, last = THRESHOLDS[type_]
    for below, t in table:
        if n < below:
            return t
    return last


def kernel(k, sigma):
    s2 = f32(2 * sigma * sigma)
    norm = f32(1 / math.sqrt(f32(math.pi) * s2))
    return [f32(math.exp(-((i - (k >> 1)) ** 2) / s2) * norm) for i in range(k)]


def blur(values, w, h, kern):
    k = len(kern)
    half = k // 2
    tmp = [0.0] * (w * h)
    for y in range(h):
        for x in range(w):
            tmp[y * w + x] = sum(values[y * w + sx] * kern[kx]
                                 for kx in range(k) for sx in [x + kx - half] if 0 <= sx < w)
    out = [0.0] * (w * h)
    for y in range(h):
        for x in range(w):
            out[y * w + x] = sum(tmp[sy * w + x] * kern[ky]
                                 for ky in range(k) for sy in [y + ky - half] if 0 <= sy < h)
    return out


def main():
    job = json.load(sys.stdin)
    mode = job['mode']
    if mode == 'lines':
        for seg in job['segments']:
            pts = line_points(*seg)
            print(len(pts), ' '.join('%d %d' % p for p in pts))
        return
    w, h = job.get('w', 0), job.get('h', 0)
    grid = [tuple(c) for c in job.get('grid', [])]
    if mode == 'draw':
        for seg in job['segments']:
            draw_line(grid, w, h, seg)
    elif mode == 'fill':
        rand = Rand(job['seed'])
        fill(grid, job['type'], rand)
        print(rand.next())
    elif mode == 'frame_edges':
        frame(grid, w, h)
        mark_edges(grid, w, h)
    elif mode == 'paint':
        for x, y in job['points']:
            tx, ty = int(x), int(y)
            t = noise_type(job['type'], x, y)
            d = grid[ty * w + tx][1]
            d = (d | 0xC0) if t >= 128 else (d & 0x3F)
            grid[ty * w + tx] = (t, d)
    elif mode == 'blur':
        out = blur(job['values'], w, h, kernel(job['k'], job['sigma']))
        print(' '.join(repr(v) for v in out))
        return
    for t, d in grid:
        print(t, d)


if __name__ == "__main__":
    main()
