# Plain-Python checks of the map generator.
#   bfs N, then one "a b" line per link: prints the breadth-first lengths of
#     every pair, row by row (-1 between parts that are not joined).
#   voronoi W H BAND, then "site x y" lines and "poly k x0 y0 x1 y1 ..." lines
#     (k the site's index): samples a grid of at least 10,000 points of the
#     world and prints "twice", "wrong" or "none" counts over the samples that
#     are nearer their nearest site than any other site or border by BAND.
import sys
from collections import deque


def bfs(lines):
    n = int(lines[0].split()[1])
    adj = [[] for _ in range(n)]
    for line in lines[1:]:
        a, b = map(int, line.split())
        adj[a].append(b)
        adj[b].append(a)
    for s in range(n):
        dist = [-1] * n
        dist[s] = 0
        queue = deque([s])
        while queue:
            v = queue.popleft()
            for w in adj[v]:
                if dist[w] < 0:
                    dist[w] = dist[v] + 1
                    queue.append(w)
        print(" ".join(str(d) for d in dist))


def inside(px, py, poly):
    wn = 0
    n = len(poly)
    for k in range(n):
        ax, ay = poly[k]
        bx, by = poly[(k + 1) % n]
        cross = (bx - ax) * (py - ay) - (px - ax) * (by - ay)
        if ay <= py and by > py and cross > 0:
            wn += 1
        elif ay > py and by <= py and cross < 0:
            wn -= 1
    return wn != 0


def voronoi(lines):
    _, w, h, band = lines[0].split()
    w, h, band = float(w), float(h), float(band)
    sites, polys = [], {}
    for line in lines[1:]:
        f = line.split()
        if f[0] == "site":
            sites.append((float(f[1]), float(f[2])))
        elif f[0] == "poly":
            v = list(map(float, f[2:]))
            polys[int(f[1])] = list(zip(v[0::2], v[1::2]))
    twice = wrong = none = checked = 0
    steps = 101
    for i in range(steps):
        for j in range(steps):
            px = (i + 0.37) * w / steps
            py = (j + 0.61) * h / steps
            d = sorted(((px - x) ** 2 + (py - y) ** 2) ** 0.5 for x, y in sites)
            near = min(range(len(sites)), key=lambda k: (px - sites[k][0]) ** 2 + (py - sites[k][1]) ** 2)
            holders = [k for k, poly in polys.items() if inside(px, py, poly)]
            if len(holders) > 1:
                twice += 1
            border = min(px, w - px, py, h - py)
            if border < d[0] + band or (len(d) > 1 and d[1] - d[0] < band):
                continue
            checked += 1
            if not holders:
                none += 1
            elif holders[0] != near:
                wrong += 1
    print(f"checked {checked} twice {twice} wrong {wrong} none {none}")


lines = [l.strip() for l in sys.stdin if l.strip()]
{"bfs": bfs, "voronoi": voronoi}[lines[0].split()[0]](lines)
