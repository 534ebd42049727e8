#!/usr/bin/env python3
"""The path finder's line walk, written out from its description: a
Bresenham walk from a to b that also visits the side cells a thin line grazes.

Input: one line per walk, "ax ay bx by kind" (kind 1 tiles, 2 cells).
Output: one line per walk, the visited cells in order as "x y x y ...", for a
walk over ground where every cell is clear (it never stops early).
"""
import sys


def walk(ax, ay, bx, by, kind):
    seen = []

    def test(x, y):
        seen.append((x, y))

    dx, dy = abs(bx - ax), abs(by - ay)
    sx = 1 if bx - ax >= 0 else -1
    sy = 1 if by - ay >= 0 else -1
    ddx, ddy = 2 * dx, 2 * dy
    x, y = ax, ay
    if dx > dy:
        error = previous = dx
        for i in range(dx + 1):
            test(x, y)
            error += ddy
            if error > ddx:
                error -= ddx
                s = error + previous
                if s < ddx:
                    if x != bx:
                        test(x + sx, y)
                if s > ddx:
                    test(x, y + sy)
                if s == ddx and kind == 2 and i >= 1:
                    test(x, y - sy)
                    test(x - sx, y)
                y += sy
            x += sx
            previous = error
    else:
        error = previous = dy
        for i in range(dy + 1):
            test(x, y)
            error += ddx
            if error > ddy:
                error -= ddy
                s = error + previous
                if s < ddy:
                    if y != by:
                        test(x, y + sy)
                if s > ddy:
                    test(x + sx, y)
                if s == ddy and kind == 2 and i >= 1:
                    test(x - sx, y)
                    test(x, y - sy)
                x += sx
            y += sy
            previous = error
    return seen


for line in sys.stdin:
    parts = line.split()
    if len(parts) != 5:
        continue
    ax, ay, bx, by, kind = map(int, parts)
    print(" ".join("%d %d" % c for c in walk(ax, ay, bx, by, kind)))
