"""The room plan's layout, written from its rules: a breadth-first walk from
the player room placing each room beside its first placed neighbour (north,
south, east, west links in that order, 18 units apart), then the column and
row grid for rooms the walk left. Reads commands on standard input, one per
line, and prints "name x y" for each room in the order added ("name none"
for one left unplaced):

    room NAME WIDTH HEIGHT [COLUMN ROW]
    player NAME
    ns A B            (A's link 1 and B's link 0)
    ew A B            (A's link 3 and B's link 2)
    dims WIDTH HEIGHT (one grid step, before the scale)
    scale S           (multiplies the sizes of rooms added after it)
"""
import sys
from collections import deque

GAP = 18.0
NONE = 0x7FFFFFFF


def main():
    rooms, order, player = {}, [], None
    dims, scale = (15.0, 10.0), 1.0
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "room":
            col, row = (int(w[4]), int(w[5])) if len(w) > 5 else (NONE, NONE)
            rooms[w[1]] = {"w": float(w[2]) * scale, "h": float(w[3]) * scale, "col": col, "row": row,
                           "links": [None] * 4, "pos": None}
            order.append(w[1])
        elif w[0] == "player":
            player = w[1]
        elif w[0] in ("ns", "ew"):
            a, b = w[1], w[2]
            sa, sb = (1, 0) if w[0] == "ns" else (3, 2)
            link = (a, b)
            rooms[a]["links"][sa] = link
            rooms[b]["links"][sb] = link
        elif w[0] == "dims":
            dims = (float(w[1]), float(w[2]))
        elif w[0] == "scale":
            scale = float(w[1])
    queue = deque([player])
    while queue:
        name = queue.popleft()
        r = rooms[name]
        links = r["links"]
        n = [links[0][0] if links[0] else None, links[1][1] if links[1] else None,
             links[2][0] if links[2] else None, links[3][1] if links[3] else None]
        pos = (0.0, 0.0)
        for k, m in enumerate(n):
            if m is None or rooms[m]["pos"] is None:
                continue
            o = rooms[m]
            ox, oy = o["pos"]
            if k == 0:
                pos = (ox + (o["w"] + r["w"]) / 2 + GAP, oy)
            elif k == 1:
                pos = (ox - (o["w"] + r["w"]) / 2 - GAP, oy)
            elif k == 2:
                pos = (ox, oy - (o["h"] + r["h"]) / 2 - GAP)
            else:
                pos = (ox, oy + (o["h"] + r["h"]) / 2 + GAP)
            break
        if r["pos"] is None:
            r["pos"] = pos
        for m in n:
            if m is not None and rooms[m]["pos"] is None:
                queue.append(m)
    for name in order:
        r = rooms[name]
        if r["pos"] is None and r["col"] != NONE and r["row"] != NONE:
            r["pos"] = (-r["row"] * (scale * dims[1] + GAP), r["col"] * (scale * dims[0] + GAP))
    for name in order:
        p = rooms[name]["pos"]
        print(name, "none" if p is None else "%g %g" % p)


if __name__ == "__main__":
    main()
