# Plain-Python checks of the mazes. Input: "meta" or "tree", then one
# "cell x y outside walls type" line per coarse cell. Prints one line.
#   meta: "mirrored M openings O rooms R" - M open sides between inside rooms
#     not matched by their neighbour, O openings, R rooms they join (a
#     perfect maze has M = 0, O = R - 1 and one part).
#   tree: "cycles C parts P" over the passage blocks (type 18) of the
#     region joined side by side (passages that hold no loop have C = 0).
import sys


def find(parent, a):
    while parent[a] != a:
        parent[a] = parent[parent[a]]
        a = parent[a]
    return a


def main():
    lines = [l.split() for l in sys.stdin if l.strip()]
    kind = lines[0][0]
    cells = {}
    for f in lines[1:]:
        x, y, outside, walls, t = map(int, f[1:])
        cells[(x, y)] = (outside, walls, t)
    if kind == "meta":
        sides = {1: (0, 1, 4), 2: (1, 0, 8), 4: (0, -1, 1), 8: (-1, 0, 2)}
        mirrored = 0
        edges = set()
        for (x, y), (outside, walls, t) in cells.items():
            if outside:
                continue
            for bit, (dx, dy, back) in sides.items():
                other = cells.get((x + dx, y + dy))
                if other is None or other[0]:
                    continue
                here_open = not (walls & bit)
                there_open = not (other[1] & back)
                if here_open != there_open:
                    mirrored += 1
                if here_open and there_open:
                    edges.add(tuple(sorted(((x, y), (x + dx, y + dy)))))
        rooms = {c for e in edges for c in e}
        parent = {c: c for c in rooms}
        for a, b in edges:
            parent[find(parent, a)] = find(parent, b)
        parts = len({find(parent, c) for c in rooms})
        print(f"mirrored {mirrored} openings {len(edges)} rooms {len(rooms)} parts {parts}")
    else:
        passages = {c for c, v in cells.items() if v[2] == 18 and not v[0]}
        parent = {c: c for c in passages}
        cycles = 0
        for (x, y) in passages:
            for n in ((x + 1, y), (x, y + 1)):
                if n in passages:
                    a, b = find(parent, (x, y)), find(parent, n)
                    if a == b:
                        cycles += 1
                    else:
                        parent[a] = b
        parts = len({find(parent, c) for c in passages})
        print(f"cycles {cycles} parts {parts}")


main()
