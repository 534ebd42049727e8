#!/usr/bin/env python3
"""Writes the sample game's effect textures (VTEX, RGBA, one mip):
    smoke.tex   64 x 64 soft white puff, alpha falling off from the centre
    spark.tex   32 x 32 hot dot for additive drawing (colour = brightness)
    shadow.tex  64 x 64 black blob, alpha at most 0.85 in the middle

    fxtex.py OUT_DIR
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vtex  # noqa: E402


def radial(size, profile):
    """Levels of one mip whose texel is profile(r), r the distance from the
    centre in radii (0 at the centre, 1 at the edge)."""
    half = size / 2.0

    def texel(m, x, y):
        r = math.hypot(x + 0.5 - half, y + 0.5 - half) / half
        return profile(min(r, 1.0))
    return vtex.levels_from("rgba", [(size, size)], texel)


def smooth(r):
    """1 at the centre easing to 0 at the edge."""
    k = 1.0 - r
    return k * k * (3.0 - 2.0 * k)


def byte(v):
    return max(0, min(255, int(round(v * 255.0))))


def smoke(r):
    return (255, 255, 255, byte(smooth(r) * 0.9))


def spark(r):
    k = smooth(r) ** 2
    return (byte(k), byte(k * 0.8), byte(k * 0.45), byte(k))


def shadow(r):
    return (0, 0, 0, byte(smooth(r) * 0.85))


TEXTURES = {"smoke.tex": (64, smoke), "spark.tex": (32, spark), "shadow.tex": (64, shadow)}


def main(argv):
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(argv[0], exist_ok=True)
    for name, (size, profile) in TEXTURES.items():
        with open(os.path.join(argv[0], name), "wb") as f:
            f.write(vtex.texture("rgba", radial(size, profile)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
