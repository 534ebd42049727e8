#!/usr/bin/env python3
"""Writes the sample game's ground data: the mask atlas of the ground
layers' soft-edge shapes (an XML of regions beside a VTEX texture), the
noise texture the layers blend with, and the waterfall mesh file.

    groundgen.py OUT_DATA_DIR

writes levels/ground/masks.xml and masks.tex (and the same shapes coloured
for the sample's grass, dirt, pond, cliffs and creep: masks_<name>.tex),
the road strips' shapes and detail (road_solid.tex, road_fade.tex,
road_detail.tex), levels/ground/noise.tex, the canopy's shade
(levels/ground/canopy.tex),
levels/models/waterfalls.bin, and under levels/textures the waterfall's
texture (water_fall_mangrove_opaque.tex) and the hut room's walls and floor
(hut_walls.tex, hut_floor.tex) under the data folder.

Shapes: 0 is the fill; 1 to 15 fade in from the sides their bits name (1
up, 2 right, 4 down, 8 left); 16 to 30 from the corners 15 + r names (1
up-right, 2 down-right, 4 down-left, 8 up-left); 31 to 46 from one or two
sides and the corners across from them. Shape k is the element named k + 1
(k < 16) or k + 2 (the name 17 is not used); the fill has a second variant.
The texture is an 8 x 6 grid of 32-texel cells, alpha the shape's mask.

The waterfall file: an i64 mesh count, the u64 offset of the mesh table,
per mesh an i64 vertex count and the u64 offset of its vertices (position
and texture coordinate, five floats). Mesh 0 is a straight fall (a curtain
of four quads), mesh 1 a corner fall (a quarter turn of four quads).
"""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atlasgen  # noqa: E402
import fontgen  # noqa: E402

CELL, COLUMNS, ROWS = 32, 8, 6
# The sample camp's ground layers, by name.
# The creep is a dark purple that no ground of the camp comes near.
GROUND_COLOURS = {"grass": (96, 150, 64), "dirt": (140, 104, 70), "pond": (52, 110, 170), "cliff": (110, 96, 84),
                  "creep": (150, 60, 190)}
# Shapes 31 to 46: (orthogonal sides, corners).
COMBINED = {34: (1, 2), 42: (1, 4), 38: (1, 6), 31: (2, 4), 39: (2, 8), 35: (2, 12), 40: (4, 1), 32: (4, 8),
            36: (4, 9), 33: (8, 1), 41: (8, 2), 37: (8, 3), 43: (3, 4), 44: (6, 8), 45: (9, 2), 46: (12, 1)}


def sides_and_corners(shape):
    if shape < 16:
        return shape, 0
    if shape <= 30:
        return 0, shape - 15
    return COMBINED.get(shape, (0, 0))


def mask_alpha(shape, fx, fy):
    """The mask at (fx, fy) in the cell, 0..1, y down: 1 at a named side or
    corner fading to 0 half a cell in; the fill is solid."""
    if shape == 0 or shape >= 47:
        return 1.0
    sides, corners = sides_and_corners(shape)
    a = 0.0
    for bit, d in ((1, fy), (2, 1 - fx), (4, 1 - fy), (8, fx)):
        if sides & bit:
            a = max(a, 1 - d * 2)
    for bit, (cx, cy) in ((1, (1, 0)), (2, (1, 1)), (4, (0, 1)), (8, (0, 0))):
        if corners & bit:
            a = max(a, 1 - math.hypot(fx - cx, fy - cy) * 2)
    return max(0.0, min(1.0, a))


def masks(colour=(255, 255, 255), opaque=False):
    """(texture bytes, regions): 47 shapes and a second fill variant, in
    the colour given (the shapes are the alpha, or none when opaque)."""
    cells = list(range(47)) + [0]
    width, height = CELL * COLUMNS, CELL * ROWS
    regions = []
    for i, shape in enumerate(cells):
        cx, cy = i % COLUMNS, i // COLUMNS
        name = shape + 1 if shape < 16 else shape + 2
        regions.append((str(name), cx / COLUMNS, 1 - (cy + 1) / ROWS, (cx + 1) / COLUMNS, 1 - cy / ROWS))

    def texel(x, y):
        i = (y // CELL) * COLUMNS + x // CELL
        shape = cells[i] if i < len(cells) else 0
        fx, fy = (x % CELL + 0.5) / CELL, (y % CELL + 0.5) / CELL
        # The fill's second variant is speckled, so the two can be told apart.
        a = mask_alpha(shape, fx, fy) * (0.85 if i == 47 and (x * 7 + y * 3) % 5 == 0 else 1.0)
        return colour + (255 if opaque else int(a * 255 + 0.5),)

    return fontgen.texture_rgba(width, height, texel), regions


def noise(size=64, seed=11):
    rng = random.Random(seed)
    values = [[rng.random() for _ in range(size)] for _ in range(size)]

    def texel(x, y):
        # A little smoothing: the mean of the texel and its four neighbours.
        v = sum(values[(y + dy) % size][(x + dx) % size] for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1)))
        g = int(v / 5 * 255)
        return (g, g, g, 255)

    return fontgen.texture_rgba(size, size, texel)


def canopy(size=64, seed=17):
    """The shade one crown of leaves casts: clusters of leaves (alpha) with
    light between them, fading out towards a round rim so that the crowns,
    turned and overlapping, show no square edge. The colour is near black:
    the shade takes that much of the light away."""
    rng = random.Random(seed)
    clusters = []
    while len(clusters) < 48:
        x, y = rng.uniform(-0.8, 0.8), rng.uniform(-0.8, 0.8)
        if math.hypot(x, y) < 0.8:
            clusters.append((x, y, rng.uniform(0.08, 0.2)))

    def texel(px, py):
        x, y = (px + 0.5) / size * 2 - 1, (py + 0.5) / size * 2 - 1
        leaves = 0.0
        for cx, cy, r in clusters:
            d = math.hypot(x - cx, y - cy) / r
            leaves = max(leaves, min(1.0, max(0.0, (1.0 - d) * 3.0)))
        rim = min(1.0, max(0.0, (1.0 - math.hypot(x, y)) * 4.0))
        return (16, 24, 12, int(255 * leaves * rim + 0.5))

    return fontgen.texture_rgba(size, size, texel)


def falling_water(size=32, seed=5):
    """Streaks of light and dark water running down, tileable both ways."""
    rng = random.Random(seed)
    streaks = [rng.random() for _ in range(size)]

    def texel(x, y):
        wave = 0.5 + 0.5 * math.sin(2 * math.pi * (y / size * 2 + streaks[x]))
        v = 0.55 + 0.35 * wave * streaks[x]
        return (int(70 * v), int(150 * v), int(230 * v), 255)

    return fontgen.texture_rgba(size, size, texel)


def planks(size=64, seed=3):
    """The hut's walls: upright planks with dark seams and a little grain."""
    rng = random.Random(seed)
    shades = [0.75 + 0.25 * rng.random() for _ in range(8)]

    def texel(x, y):
        plank = x * 8 // size
        if x % (size // 8) == 0:
            return (60, 38, 22, 255)
        grain = 0.92 + 0.08 * math.sin(y * 0.7 + plank * 1.3)
        k = shades[plank] * grain
        return (int(150 * k), int(100 * k), int(60 * k), 255)

    return fontgen.texture_rgba(size, size, texel)


def packed_earth(size=64, seed=9):
    """The hut's floor: packed earth, mottled."""
    rng = random.Random(seed)
    values = [[rng.random() for _ in range(size)] for _ in range(size)]

    def texel(x, y):
        v = sum(values[(y + dy) % size][(x + dx) % size] for dx, dy in ((0, 0), (1, 0), (0, 1), (1, 1))) / 4
        k = 0.8 + 0.2 * v
        return (int(120 * k), int(95 * k), int(70 * k), 255)

    return fontgen.texture_rgba(size, size, texel)


def road_shape(fade):
    """A road strip's shape across u: solid, or fading out towards u = 0."""
    def texel(x, y):
        return (255, 255, 255, int(255 * min(1.0, (x + 0.5) / 16 * 1.6)) if fade else 255)

    return fontgen.texture_rgba(16, 4, texel)


def road_detail(size=32, seed=13):
    """Trodden sand, lighter than the dirt around the fire."""
    rng = random.Random(seed)
    values = [[rng.random() for _ in range(size)] for _ in range(size)]

    def texel(x, y):
        k = 0.85 + 0.15 * values[y][x]
        return (int(205 * k), int(175 * k), int(120 * k), 255)

    return fontgen.texture_rgba(size, size, texel)


def curtain(points):
    """Quads hanging from a line of (x, z) points down to y = -8: six
    vertices each, u along the line, v down the fall."""
    out = []
    for k in range(len(points) - 1):
        (x0, z0), (x1, z1) = points[k], points[k + 1]
        u0, u1 = k / (len(points) - 1), (k + 1) / (len(points) - 1)
        top0, top1 = (x0, 0.0, z0, u0, 0.0), (x1, 0.0, z1, u1, 0.0)
        bottom0, bottom1 = (x0, -8.0, z0, u0, 1.0), (x1, -8.0, z1, u1, 1.0)
        out += [top0, bottom0, bottom1, top0, bottom1, top1]
    return out


def waterfalls():
    straight = curtain([(-0.5 + k / 4, 0.5) for k in range(5)])
    corner = curtain([(0.5 * math.cos(a), 0.5 * math.sin(a)) for a in (k * math.pi / 8 for k in range(5))])
    meshes = [straight, corner]
    table = 16
    at = table + 16 * len(meshes)
    entries, body = [], b""
    for mesh in meshes:
        data = b"".join(struct.pack("<5f", *v) for v in mesh)
        entries.append(struct.pack("<qQ", len(mesh), at))
        body += data
        at += len(data)
    return struct.pack("<qQ", len(meshes), table) + b"".join(entries) + body


def main(argv):
    out = argv[1]
    ground = os.path.join(out, "levels", "ground")
    tex, regions = masks()
    fontgen.write_atomic(os.path.join(ground, "masks.tex"), tex)
    fontgen.write_atomic(os.path.join(ground, "masks.xml"), atlasgen.atlas_xml("masks.tex", regions))
    # The sample's layers in their colours, with the same atlas.
    # The cliffs' faces take their regions by the tiles' variants, among the
    # soft shapes too: their texture is opaque, so no face shows through.
    for name, colour in GROUND_COLOURS.items():
        fontgen.write_atomic(os.path.join(ground, "masks_%s.tex" % name), masks(colour, name == "cliff")[0])
    fontgen.write_atomic(os.path.join(ground, "noise.tex"), noise())
    fontgen.write_atomic(os.path.join(ground, "canopy.tex"), canopy())
    fontgen.write_atomic(os.path.join(ground, "road_solid.tex"), road_shape(False))
    fontgen.write_atomic(os.path.join(ground, "road_fade.tex"), road_shape(True))
    fontgen.write_atomic(os.path.join(ground, "road_detail.tex"), road_detail())
    fontgen.write_atomic(os.path.join(out, "levels", "models", "waterfalls.bin"), waterfalls())
    textures = os.path.join(out, "levels", "textures")
    fontgen.write_atomic(os.path.join(textures, "water_fall_mangrove_opaque.tex"), falling_water())
    fontgen.write_atomic(os.path.join(textures, "hut_walls.tex"), planks())
    fontgen.write_atomic(os.path.join(textures, "hut_floor.tex"), packed_earth())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
