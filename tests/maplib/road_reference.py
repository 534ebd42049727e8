#!/usr/bin/env python3
"""Plain reference for road strips and the road rasteriser's line walk.

Reads one command a line from stdin:

    strips I W E X0 Y0 X1 Y1 ...
        The strips of a road through the points with I samples a segment, a
        fixed centre width W and edge width E (no wobble). Prints, strip by
        strip in the order corners, end caps, edges, centre, a line
        "count N" and then one line "x z u v" per vertex, and last a line
        "bounds minx minz maxx maxz".
    trace W H X0 Y0 X1 Y1 [...]
        Walks each line (four numbers each, in tiles, hexadecimal floats)
        over a W x H grid, clipped to it, and prints the marked tiles,
        "x y" a line, in row-major order.

Strips: a uniform Catmull-Rom spline with the end points doubled; N is the
unit tangent turned a quarter (N = (D.y, -D.x)); see the comments below for
each cross-section.
"""
import math
import sys


def spline(points):
    P = [points[0]] + points + [points[-1]]

    def pos(i, t):
        A, B, C, D = P[i], P[i + 1], P[i + 2], P[i + 3]
        return tuple(0.5 * (2 * B[k] + (C[k] - A[k]) * t + (2 * A[k] - 5 * B[k] + 4 * C[k] - D[k]) * t * t +
                            (-A[k] + 3 * B[k] - 3 * C[k] + D[k]) * t ** 3) for k in (0, 1))

    def tan(i, t):
        A, B, C, D = P[i], P[i + 1], P[i + 2], P[i + 3]
        return tuple(0.5 * (C[k] - A[k]) + (2 * A[k] - 5 * B[k] + 4 * C[k] - D[k]) * t +
                     1.5 * (-A[k] + 3 * B[k] - 3 * C[k] + D[k]) * t * t for k in (0, 1))

    return pos, tan, len(P) - 3


def add(a, b, k=1.0):
    return (a[0] + b[0] * k, a[1] + b[1] * k)


def strips(I, W, E, points):
    pos, tan, S = spline(points)
    C = 2 * S * I + 2
    corners, caps, centre = [], [], []
    plus, minus = [], []
    bounds = [math.inf, math.inf, -math.inf, -math.inf]

    def frame(i, t):
        p, d = pos(i, t), tan(i, t)
        length = math.hypot(*d)
        D = (d[0] / length, d[1] / length)
        return p, D, (D[1], -D[0])

    def grow(q):
        bounds[0], bounds[1] = min(bounds[0], q[0]), min(bounds[1], q[1])
        bounds[2], bounds[3] = max(bounds[2], q[0]), max(bounds[3], q[1])

    def centre_pair(p, N, v):
        centre.extend([(add(p, N, W / 2), 0, v), (add(p, N, -W / 2), 1, v)])

    def edge_pair(out, p, N, v):
        inner, outer = add(p, N, W / 2), add(p, N, W / 2 + E)
        grow(inner)
        grow(outer)
        out.extend([(inner, 1, v), (outer, 0, v)])

    def cap(p, N, T):
        a, b = add(p, N, W / 2), add(p, N, -W / 2)
        a2, b2 = add(a, T, E), add(b, T, E)
        caps.extend([(a, 0, 0), (b, 1, 0), (b2, 1, 1), (a, 0, 0), (b2, 1, 1), (a2, 0, 1)])

    def corner(p, N, T):
        c, o = add(p, N, W / 2), add(p, N, W / 2 + E)
        o2, c2 = add(o, T, E), add(c, T, E)
        corners.extend([(c, 1, 0), (o, 0, 0), (o2, 0, 1), (c, 1, 0), (o2, 0, 1), (c2, 1, 1)])

    neg = lambda v: (-v[0], -v[1])
    p, D, N = frame(0, 0.0)
    centre_pair(p, N, 0)
    edge_pair(plus, p, N, 0)
    edge_pair(minus, p, neg(N), 0)
    cap(p, N, neg(D))
    corner(p, N, neg(D))
    corner(p, neg(N), neg(D))
    q, Dq, Nq = frame(S - 1, 1.0)
    cap(q, Nq, Dq)
    corner(q, Nq, Dq)
    corner(q, neg(Nq), Dq)
    L, prev = 0.0, p
    for i in range(S):
        for k in range(1, I + 1):
            t = min(k / I, 1.0)
            s, Ds, Ns = frame(i, t)
            L += math.hypot(s[0] - prev[0], s[1] - prev[1]) * 0.0625
            prev = s
            centre_pair(s, Ns, L)
            edge_pair(plus, s, Ns, L)
            edge_pair(minus, s, neg(Ns), L)
    edges = plus + [plus[-1], minus[0]] + minus
    assert len(centre) == C and len(edges) == 2 * C + 2
    for strip in (corners, caps, edges, centre):
        print("count", len(strip))
        for (x, z), u, v in strip:
            print(x, z, u, v)
    print("bounds", *bounds)


def clip(x0, y0, x1, y1, w, h):
    t0, t1 = 0.0, 1.0
    dx, dy = x1 - x0, y1 - y0
    for p, q in ((-dx, x0), (dx, w - x0), (-dy, y0), (dy, h - y0)):
        if p == 0.0:
            if q < 0.0:
                return None
            continue
        r = q / p
        if p < 0.0:
            t0 = max(t0, r)
        else:
            t1 = min(t1, r)
        if t0 > t1:
            return None
    sx, sy = x0, y0
    if t1 < 1.0:
        x1, y1 = sx + t1 * dx, sy + t1 * dy
    if t0 > 0.0:
        x0, y0 = sx + t0 * dx, sy + t0 * dy
    return x0, y0, x1, y1


def walk(x0, y0, x1, y1, w, h, marked):
    """Every tile the segment crosses (the supercover walk), in the grid."""
    ix, iy = math.floor(x0), math.floor(y0)
    dx, dy = abs(x1 - x0), abs(y1 - y0)
    n = 1
    if dx == 0:
        sx, err = 0, math.inf
    elif x1 > x0:
        sx, n, err = 1, n + math.floor(x1) - ix, (ix + 1 - x0) * dy
    else:
        sx, n, err = -1, n + ix - math.floor(x1), (x0 - ix) * dy
    if dy == 0:
        sy, err = 0, err - math.inf
    elif y1 > y0:
        sy, n, err = 1, n + math.floor(y1) - iy, err - (iy + 1 - y0) * dx
    else:
        sy, n, err = -1, n + iy - math.floor(y1), err - (y0 - iy) * dx
    for _ in range(n):
        if 0 <= ix < w and 0 <= iy < h:
            marked.add((ix, iy))
        if err > 0:
            iy, err = iy + sy, err - dx
        else:
            ix, err = ix + sx, err + dy


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "strips":
        I, W, E = int(words[1]), float(words[2]), float(words[3])
        values = [float(v) for v in words[4:]]
        strips(I, W, E, [(values[k], values[k + 1]) for k in range(0, len(values), 2)])
    elif words[0] == "trace":
        w, h = int(words[1]), int(words[2])
        values = [float.fromhex(v) for v in words[3:]]
        marked = set()
        for k in range(0, len(values), 4):
            x0, y0, x1, y1 = values[k:k + 4]
            if any(math.isnan(v) for v in (x0, y0, x1, y1)):
                continue
            clipped = clip(x0, y0, x1, y1, float(w), float(h))
            if clipped:
                walk(*clipped, w, h, marked)
        for x, y in sorted(marked, key=lambda c: (c[1], c[0])):
            print(x, y)
