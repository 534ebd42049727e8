#!/usr/bin/env python3
"""Writes the engine's bitmap fonts: zip packages holding "font.fnt" (the
glyph table, XML) and "font.tex" (the glyph texture, VTEX).

font.fnt: <font><info outline=".."/><common lineHeight base scaleW scaleH
packed/><pages><page id="0" file="font.tex"/></pages><chars><char id x y
width height xoffset yoffset xadvance chnl/>...</chars><kernings><kerning
first second amount/>...</kernings></font>. Glyph y counts from the top of
the texture; the texture's rows are stored bottom row first, as GL reads
them. Texels are premultiplied RGBA.

Used as a module by the tests, or from the command line:
    fontgen.py render OUT.zip --ttf FILE.ttf --size PX     glyphs 32-126 of a TrueType font (needs Pillow)
    fontgen.py blocks OUT.zip                              a synthetic font of solid coloured blocks
"""
import argparse
import io
import os
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vtex  # noqa: E402


def font_xml(glyphs, line_height, base, scale_w, scale_h, packed=0, outline=None, kernings=(), pages=True):
    """The bytes of a glyph table. glyphs: list of dicts with id, x, y, width,
    height, xoffset, yoffset, xadvance, chnl; kernings: (first, second, amount)."""
    root = ET.Element("font")
    if outline is not None:
        ET.SubElement(root, "info", outline=str(outline))
    ET.SubElement(root, "common", lineHeight=str(line_height), base=str(base), scaleW=str(scale_w),
                  scaleH=str(scale_h), packed=str(packed))
    if pages:
        ET.SubElement(ET.SubElement(root, "pages"), "page", id="0", file="font.tex")
    chars = ET.SubElement(root, "chars", count=str(len(glyphs)))
    for g in glyphs:
        ET.SubElement(chars, "char", {k: str(g[k]) for k in
                                      ("id", "x", "y", "width", "height", "xoffset", "yoffset", "xadvance", "chnl")})
    if kernings:
        k = ET.SubElement(root, "kernings", count=str(len(kernings)))
        for first, second, amount in kernings:
            ET.SubElement(k, "kerning", first=str(first), second=str(second), amount=str(amount))
    return ET.tostring(root)


def texture_rgba(width, height, texel):
    """A one-mip RGBA VTEX whose texel (x, y), y counted from the top, is
    texel(x, y); stored bottom row first."""
    data = bytearray()
    for row in range(height - 1, -1, -1):
        for x in range(width):
            data += bytes(texel(x, row))
    return vtex.texture("rgba", [(width, height, bytes(data))])


def package_bytes(entries):
    """A zip package (deflated, written by Python's zipfile) of (name, bytes)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return out.getvalue()


def write_atomic(path, data):
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, temp = tempfile.mkstemp(dir=folder, prefix=".fontgen")
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.chmod(temp, 0o644)
    os.replace(temp, path)


def blocks(cells, cell_w=10, cell_h=16, advance=10, line_height=20, base=16, size=64, kernings=()):
    """A synthetic font: cells is a list of (code, (r, g, b, a)); each glyph is
    a solid block of cell_w x cell_h texels in its colour (premultiplied),
    advance wide, at offset (0, 0). The space (32) gets a glyph without
    texels. Returns (font.fnt bytes, font.tex bytes)."""
    per_row = size // (cell_w + 2)
    glyphs, rects = [], []
    for i, (code, colour) in enumerate(cells):
        x = 1 + (i % per_row) * (cell_w + 2)
        y = 1 + (i // per_row) * (cell_h + 2)
        glyphs.append(dict(id=code, x=x, y=y, width=cell_w, height=cell_h, xoffset=0, yoffset=0, xadvance=advance,
                           chnl=15))
        rects.append((x, y, colour))
    if 32 not in [c for c, _ in cells]:
        glyphs.append(dict(id=32, x=0, y=0, width=0, height=0, xoffset=0, yoffset=0, xadvance=advance, chnl=15))

    def texel(x, y):
        for rx, ry, colour in rects:
            if rx <= x < rx + cell_w and ry <= y < ry + cell_h:
                return colour
        return (0, 0, 0, 0)

    return font_xml(glyphs, line_height, base, size, size, kernings=kernings), texture_rgba(size, size, texel)


def render(ttf, pixels, first=32, last=126, size=256):
    """Glyphs first..last of a TrueType font at pixels per em, white and
    premultiplied, packed in rows into a size x size texture. Returns
    (font.fnt bytes, font.tex bytes)."""
    from PIL import Image, ImageDraw, ImageFont

    font = ImageFont.truetype(ttf, pixels, layout_engine=ImageFont.Layout.BASIC)
    ascent, descent = font.getmetrics()
    atlas = Image.new("L", (size, size), 0)
    glyphs = []
    x, y, row_h = 1, 1, 0
    for code in range(first, last + 1):
        ch = chr(code)
        left, top, right, bottom = font.getbbox(ch)
        w, h = max(0, right - left), max(0, bottom - top)
        if x + w + 1 > size:
            x, y, row_h = 1, y + row_h + 1, 0
        if y + h + 1 > size:
            raise ValueError("the glyphs do not fit a %dx%d texture at %d pixels" % (size, size, pixels))
        if w and h:
            cell = Image.new("L", (w, h), 0)
            ImageDraw.Draw(cell).text((-left, -top), ch, font=font, fill=255)
            atlas.paste(cell, (x, y))
        glyphs.append(dict(id=code, x=x, y=y, width=w, height=h, xoffset=left, yoffset=top,
                           xadvance=int(round(font.getlength(ch))), chnl=15))
        x += w + 1
        row_h = max(row_h, h)
    pixels_l = atlas.load()
    tex = texture_rgba(size, size, lambda tx, ty: (pixels_l[tx, ty],) * 4)
    return font_xml(glyphs, ascent + descent, ascent, size, size), tex


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("render")
    r.add_argument("out")
    r.add_argument("--ttf", required=True)
    r.add_argument("--size", type=int, default=20)
    b = sub.add_parser("blocks")
    b.add_argument("out")
    args = parser.parse_args(argv)
    if args.command == "render":
        fnt, tex = render(args.ttf, args.size)
    else:
        fnt, tex = blocks([(65, (255, 0, 0, 255)), (66, (0, 255, 0, 255)), (63, (255, 255, 255, 255))])
    write_atomic(args.out, package_bytes([("font.fnt", fnt), ("font.tex", tex)]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
