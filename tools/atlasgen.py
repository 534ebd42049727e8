#!/usr/bin/env python3
"""Writes the engine's atlases: an XML file naming its texture (relative to
the XML's folder) and its regions as texture-coordinate rectangles, beside
a VTEX texture.

    <Atlas><Texture filename="ui.tex"/><Elements>
      <Element name="panel" u1="0" v1="0.5" u2="0.5" v2="1"/>...</Elements></Atlas>

v runs upwards (GL's convention): a region drawn from the top half of the
image has v from 0.5 to 1.

Used as a module by the tests, or from the command line:
    atlasgen.py sample OUT_DIR NAME     NAME.xml and NAME.tex: a 4x4 grid of coloured cells
"""
import argparse
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fontgen  # noqa: E402


def atlas_xml(texture, regions, texture_element=True, elements=True):
    """The bytes of an atlas. regions: (name, u1, v1, u2, v2), written in the
    given order; a region may leave out attributes by giving None."""
    root = ET.Element("Atlas")
    if texture_element:
        ET.SubElement(root, "Texture", filename=texture)
    if elements:
        el = ET.SubElement(root, "Elements")
        for name, *uvs in regions:
            attrs = {} if name is None else {"name": name}
            for key, value in zip(("u1", "v1", "u2", "v2"), uvs):
                if value is not None:
                    attrs[key] = repr(float(value))
            ET.SubElement(el, "Element", attrs)
    return ET.tostring(root)


# The sample atlas: a 4x4 grid of cells, each a colour with a lighter frame.
SAMPLE_COLOURS = [
    ("red", (200, 40, 40)), ("green", (40, 170, 60)), ("blue", (40, 80, 200)), ("yellow", (230, 200, 40)),
    ("purple", (140, 60, 170)), ("orange", (230, 130, 30)), ("teal", (30, 150, 150)), ("grey", (120, 120, 120)),
    ("pink", (230, 120, 170)), ("brown", (120, 80, 40)), ("navy", (20, 30, 90)), ("lime", (150, 220, 50)),
    ("white", (240, 240, 240)), ("black", (20, 20, 20)), ("sky", (120, 180, 240)), ("sand", (220, 200, 150)),
]


def sample(cell=32, grid=4):
    """(xml bytes with the texture name left to the caller, texture bytes, regions)."""
    size = cell * grid
    regions = []
    for i, (name, _) in enumerate(SAMPLE_COLOURS[:grid * grid]):
        cx, cy = i % grid, i // grid
        # Rows count from the top of the image; v from its bottom.
        regions.append((name, cx / grid, 1 - (cy + 1) / grid, (cx + 1) / grid, 1 - cy / grid))

    def texel(x, y):
        name, (r, g, b) = SAMPLE_COLOURS[(y // cell) * grid + x // cell]
        lx, ly = x % cell, y % cell
        if lx < 2 or ly < 2 or lx >= cell - 2 or ly >= cell - 2:
            r, g, b = (min(255, c + 60) for c in (r, g, b))
        return (r, g, b, 255)

    return fontgen.texture_rgba(size, size, texel), regions


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("sample")
    s.add_argument("out_dir")
    s.add_argument("name")
    args = parser.parse_args(argv)
    tex, regions = sample()
    fontgen.write_atomic(os.path.join(args.out_dir, args.name + ".tex"), tex)
    fontgen.write_atomic(os.path.join(args.out_dir, args.name + ".xml"), atlas_xml(args.name + ".tex", regions))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
