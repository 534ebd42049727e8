#!/usr/bin/env python3
"""Writes the sample game's colour-grading cubes (VTEX, RGBA, one mip): a
32 x 32 x 32 table laid out as a 1024 x 32 texture whose texel
(r + 32 b, g) holds the graded colour of (r, g, b) / 31, as the post
processor samples it.
    cube_day.tex   the identity: the picture as it is drawn
    cube_dusk.tex  dusk: a little greyer, dimmer and warmer in the light,
                   with violet in the shadows

    colourcube.py OUT_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vtex  # noqa: E402

SIZE = 32


def identity(r, g, b):
    return r, g, b


def dusk(r, g, b):
    grey = 0.3 * r + 0.59 * g + 0.11 * b
    r, g, b = (c + (grey - c) * 0.35 for c in (r, g, b))
    return r * 0.95 + 0.05, g * 0.7 + 0.02, b * 0.6 + 0.09


def cube(grade):
    """The VTEX bytes of the cube of grade, a function of r, g, b in 0..1."""
    def texel(m, x, y):
        colour = grade((x % SIZE) / (SIZE - 1.0), y / (SIZE - 1.0), (x // SIZE) / (SIZE - 1.0))
        return tuple(max(0, min(255, round(c * 255))) for c in colour) + (255,)
    return vtex.texture("rgba", vtex.levels_from("rgba", [(SIZE * SIZE, SIZE)], texel))


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    os.makedirs(argv[0], exist_ok=True)
    for name, grade in (("cube_day.tex", identity), ("cube_dusk.tex", dusk)):
        with open(os.path.join(argv[0], name), "wb") as f:
            f.write(cube(grade))


if __name__ == "__main__":
    main(sys.argv[1:])
