#!/usr/bin/env python3
"""Checks a finished generated world from the outside.

Reads on standard input the lines a generation script wrote: "size w h",
"<name> <base64>" for each encoded grid (islands, before, after, nav),
"cut n", "adj i j...", "site name x y island x y x y ...", "link a b",
"road x y x y ...", "main start goal", "reserve x y radius t0 t1 ...".
Prints one "ok <what>" or "FAIL <what>: <why>" line per check.
"""
import base64
import collections
import math
import struct
import sys

WATER = {48, 52, 55, 56, 57, 59, 62, 58, 60, 61, 63, 64}
SHORE = {58, 60, 61, 63, 64}


def decode(text, w, h):
    raw = base64.b64decode(text)
    if raw[:5] != b"VRSN\0":
        raise ValueError("no VRSN header")
    (version,) = struct.unpack("<I", raw[5:9])
    if version != 1:
        raise ValueError("version %d" % version)
    body = raw[9:]
    if len(body) != w * h * 2:
        raise ValueError("%d bytes for %d x %d" % (len(body), w, h))
    return [(body[2 * i], body[2 * i + 1]) for i in range(w * h)]


def land(t):
    return 2 <= t <= 127


def flood_missed(cells, w, h, sx, sy):
    seen = [not land(t) for t, _ in cells]
    stack = [(sx, sy)]
    while stack:
        x, y = stack.pop()
        for nx in (x - 1, x, x + 1):
            for ny in (y - 1, y, y + 1):
                if (nx, ny) == (x, y) or not (1 <= nx <= w - 2 and 1 <= ny <= h - 2):
                    continue
                i = ny * w + nx
                if not seen[i]:
                    seen[i] = True
                    stack.append((nx, ny))
    return sum(1 for s in seen if not s)


def inside(px, py, poly):
    winding = 0
    n = len(poly)
    for k in range(n):
        ax, ay = poly[k]
        bx, by = poly[(k + 1) % n]
        cross = (bx - ax) * (py - ay) - (px - ax) * (by - ay)
        if ay <= py and by > py and cross > 0:
            winding += 1
        elif ay > py and by <= py and cross < 0:
            winding -= 1
    return winding != 0


def main():
    grids, sites, links, roads, adj = {}, {}, [], [], []
    w = h = cut = 0
    main_ends = reserve = None
    for line in sys.stdin.read().splitlines():
        f = line.split()
        if not f:
            continue
        if f[0] == "size":
            w, h = int(f[1]), int(f[2])
        elif f[0] in ("islands", "islandnav", "before", "after", "nav"):
            grids[f[0]] = f[1] if len(f) > 1 else ""
        elif f[0] == "cut":
            cut = int(f[1])
        elif f[0] == "adj":
            adj.append([int(v) for v in f[2:]])
        elif f[0] == "site":
            v = [float(x) for x in f[4:]]
            sites[f[1]] = (float(f[2]), float(f[3]), None, list(zip(v[0::2], v[1::2])))
        elif f[0] == "island":
            name, island = f[1], f[2]
            x, y, _, poly = sites[name]
            sites[name] = (x, y, island, poly)
        elif f[0] == "link":
            links.append((f[1], f[2]))
        elif f[0] == "road":
            v = [float(x) for x in f[1:]]
            roads.append(list(zip(v[0::2], v[1::2])))
        elif f[0] == "main":
            main_ends = (f[1], f[2])
        elif f[0] == "reserve":
            reserve = [float(x) for x in f[1:]]

    decoded = {}
    for name, text in grids.items():
        try:
            decoded[name] = decode(text, w, h)
            print("ok %s decodes" % name)
        except Exception as e:  # noqa: BLE001
            print("FAIL %s decodes: %s" % (name, e))
            return

    tiles, nav = decoded["after"], decoded["nav"]
    bad = 0
    for (t, _), (s, d) in zip(tiles, nav):
        if t in SHORE:
            bad += (s, d) != (255, 127)
        elif t in WATER:
            bad += (s, d) != (255, 255)
        elif s != 255:
            bad += not (land(t) and d & 0x80 and s < len(adj))
        else:
            bad += (s, d) != (255, 255)
    print(("ok" if bad == 0 else "FAIL") + " navigation bits (%d wrong)" % bad)
    used = {s for s, _ in nav if s != 255}
    ok = len(adj) > 0 and used <= set(range(len(adj))) and all(0 < j <= len(adj) for a in adj for j in a)
    print(("ok" if ok else "FAIL") + " one adjacency entry per site (%d entries, %d sites on tiles)" % (len(adj), len(used)))

    ring = [tiles[y * w + x][0] for y in range(h) for x in range(w) if x in (0, w - 1) or y in (0, h - 1)]
    inner = sum(1 for y in range(1, h - 1) for x in range(1, w - 1) if land(tiles[y * w + x][0]))
    ok = all(t == 1 for t in ring) and inner > 0
    print(("ok" if ok else "FAIL") + " land inside a frame of impassable tiles (%d land tiles)" % inner)

    sx, sy = int(sites["START"][0]), int(sites["START"][1])
    missed_before = flood_missed(decoded["before"], w, h, sx, sy)
    missed_after = flood_missed(tiles, w, h, sx, sy)
    ok = missed_before == cut and missed_after == 0
    print(("ok" if ok else "FAIL") + " connectivity (answered %d, missed before %d, after %d)" % (cut, missed_before, missed_after))

    # Islands: every site index of the islands' navigation grid named
    # through the polygons, then no two 8-adjacent land tiles of different
    # islands.
    isl_nav, isl_tiles = decoded["islandnav"], decoded["islands"]
    votes = collections.defaultdict(collections.Counter)
    for i, (s, _) in enumerate(isl_nav):
        if s != 255:
            for name, (_, _, _, poly) in sites.items():
                if inside(i % w, i // w, poly):
                    votes[s][name] += 1
    island_of = {s: sites[c.most_common(1)[0][0]][2] for s, c in votes.items()}
    mixed = 0
    for i, (s, _) in enumerate(isl_nav):
        if s not in island_of or not land(isl_tiles[i][0]):
            continue
        x, y = i % w, i // w
        for nx in (x - 1, x, x + 1):
            for ny in (y - 1, y, y + 1):
                if 0 <= nx < w and 0 <= ny < h:
                    j = ny * w + nx
                    s2 = isl_nav[j][0]
                    if s2 in island_of and land(isl_tiles[j][0]) and island_of[s2] != island_of[s]:
                        mixed += 1
    seen = set(island_of.values())
    ok = mixed == 0 and len(seen) >= 2
    print(("ok" if ok else "FAIL") + " islands apart (%d touching pairs, islands %s)" % (mixed, sorted(seen)))

    # Roads: consecutive points are positions of linked sites; the main road
    # takes as many steps as a breadth-first search.
    position = {(x, y): n for n, (x, y, _, _) in sites.items()}
    graph = collections.defaultdict(set)
    for a, b in links:
        graph[a].add(b)
        graph[b].add(a)
    bad = 0
    for r in roads:
        for p, q in zip(r, r[1:]):
            a, b = position.get(p), position.get(q)
            bad += not (a and b and b in graph[a])
    print(("ok" if bad == 0 and roads else "FAIL") + " road steps follow links (%d roads, %d bad)" % (len(roads), bad))
    start, goal = main_ends
    depth, queue = {start: 0}, collections.deque([start])
    while queue:
        n = queue.popleft()
        for m in graph[n]:
            if m not in depth:
                depth[m] = depth[n] + 1
                queue.append(m)
    s_pos, g_pos = sites[start][:2], sites[goal][:2]
    mains = [r for r in roads if r and {r[0], r[-1]} == {s_pos, g_pos}]
    ok = len(mains) == 1 and len(mains[0]) - 1 == depth.get(goal)
    print(("ok" if ok else "FAIL") + " main road in %s steps (search %s)" % (len(mains[0]) - 1 if mains else None, depth.get(goal)))

    # Reserved: the square of the radius from the answered corner, with the
    # tile list written x outer, and no reserved tile anywhere else.
    x0, y0, radius = int(reserve[0]), int(reserve[1]), reserve[2]
    listed = [int(v) for v in reserve[3:]]
    side = math.floor(radius + 0.5) - math.floor(0.5 - radius)
    before = decoded["before"]
    square, k, bad = set(), 0, 0
    for x in range(x0, x0 + side):
        for y in range(y0, y0 + side):
            square.add((x, y))
            t, d = before[y * w + x]
            bad += not d & 0x40
            if k < len(listed) and listed[k] != 0:
                bad += t != (listed[k] & 255)
            k += 1
    outside = sum(1 for i, (_, d) in enumerate(before) if d & 0x40 and (i % w, i // w) not in square)
    ok = bad == 0 and outside == 0 and 0 < x0 and x0 + side < w and 0 < y0 and y0 + side < h
    print(("ok" if ok else "FAIL") + " reserved square %dx%d at %d %d (%d wrong, %d outside)" % (side, side, x0, y0, bad, outside))


if __name__ == "__main__":
    main()
