#!/usr/bin/env python3
"""Writes textures in the engine's VTEX format and texture packages (zip).

A VTEX file is the magic "VTEX", a little-endian header word (bits 0-3
platform, 4-8 pixel format, 9-12 type, 13-17 mip count, 18-19 flags), a mip
table (largest first: u16 width, u16 height, u16 pitch, u32 data size) and
the mips' data in table order. Rows are stored bottom row first, as GL
uploads them: row 0 is v = 0.

Used as a module by the tests and the sample-data generators, or from the
command line:
    vtex.py solid OUT --format rgba --size 4x4 --colour 255,0,0,255 [--mips full]
    vtex.py disc OUT --size 32
    vtex.py frame OUT --size 32 --border 2 --colour 255,255,255,255
    vtex.py package OUT.zip ENTRY=FILE...
"""
import argparse
import struct
import sys
import zipfile

FORMATS = {"dxt1": 0, "dxt3": 1, "dxt5": 2, "rgba": 4, "rgb": 5, "bgra": 6, "alpha": 8}
BYTES_PER_TEXEL = {4: 4, 5: 3, 6: 4, 8: 1}
BLOCK_BYTES = {0: 8, 1: 16, 2: 16}


def format_number(fmt):
    return FORMATS[fmt] if isinstance(fmt, str) else fmt


def mip_size(fmt, width, height):
    """The data size of one mip of the format."""
    fmt = format_number(fmt)
    if fmt in BLOCK_BYTES:
        return ((width + 3) // 4) * ((height + 3) // 4) * BLOCK_BYTES[fmt]
    return width * height * BYTES_PER_TEXEL[fmt]


def pitch(fmt, width):
    """The bytes of one row (of blocks); 0 for formats this writer does not know."""
    fmt = format_number(fmt)
    if fmt in BLOCK_BYTES:
        return ((width + 3) // 4) * BLOCK_BYTES[fmt]
    return width * BYTES_PER_TEXEL.get(fmt, 0)


def header_word(fmt, mips, texture_type=1, platform=0, flags=0):
    return (platform & 0xF) | (format_number(fmt) & 0x1F) << 4 | (texture_type & 0xF) << 9 \
        | (mips & 0x1F) << 13 | (flags & 0x3) << 18


def texture(fmt, levels, texture_type=1, platform=0, flags=0, sizes=None):
    """A VTEX file from levels, a list of (width, height, data). sizes may
    replace the data sizes written in the table (to make malformed files)."""
    fmt = format_number(fmt)
    out = bytearray(b"VTEX")
    out += struct.pack("<I", header_word(fmt, len(levels), texture_type, platform, flags))
    for i, (w, h, data) in enumerate(levels):
        size = len(data) if sizes is None else sizes[i]
        out += struct.pack("<HHHI", w, h, pitch(fmt, w) & 0xFFFF, size)
    for _, _, data in levels:
        out += data
    return bytes(out)


def chain_sizes(width, height, count=None):
    """Mip sizes from (width, height) halving down to 1x1, or count of them."""
    sizes = [(width, height)]
    while (sizes[-1] != (1, 1)) and (count is None or len(sizes) < count):
        w, h = sizes[-1]
        sizes.append((max(1, w // 2), max(1, h // 2)))
    return sizes[:count] if count else sizes


def levels_from(fmt, sizes, texel):
    """Levels whose texel (x, y) of mip m is texel(m, x, y), a tuple of bytes
    in the format's order (rgba: R, G, B, A; bgra: B, G, R, A; alpha: A)."""
    out = []
    for m, (w, h) in enumerate(sizes):
        data = bytearray()
        for y in range(h):
            for x in range(w):
                data += bytes(texel(m, x, y))
        assert len(data) == mip_size(fmt, w, h)
        out.append((w, h, bytes(data)))
    return out


def solid(fmt, width, height, colour, mips=1):
    """A texture of one colour; mips is a count or "full"."""
    sizes = chain_sizes(width, height, None if mips == "full" else mips)
    return texture(fmt, levels_from(fmt, sizes, lambda m, x, y: colour))


def disc(fmt, size):
    """A white disc on a transparent square of size x size texels (the
    debug renderer's circle): texels whose centre lies inside the circle
    are opaque white, the rest are clear."""
    r = size / 2.0

    def texel(m, x, y):
        inside = (x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2 <= r * r
        return (255, 255, 255, 255) if inside else (0, 0, 0, 0)
    return texture(fmt, levels_from(fmt, [(size, size)], texel))


def frame(fmt, size, colour, border):
    """A square of size x size texels, clear inside a border of the colour
    border texels wide (the room plan's frames)."""
    def texel(m, x, y):
        edge = min(x, y, size - 1 - x, size - 1 - y) < border
        return colour if edge else (0, 0, 0, 0)
    return texture(fmt, levels_from(fmt, [(size, size)], texel))


def dxt1_block(rgb565):
    """A 4x4 DXT1 block of one colour: both end colours equal, every index 0."""
    return struct.pack("<HHI", rgb565, rgb565, 0)


def package(path, entries, compression=zipfile.ZIP_DEFLATED):
    """A zip package of entries, a dict or list of (name, bytes)."""
    items = entries.items() if isinstance(entries, dict) else entries
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, data in items:
            z.writestr(name, data)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("solid")
    s.add_argument("out")
    s.add_argument("--format", default="rgba", choices=sorted(FORMATS))
    s.add_argument("--size", default="4x4")
    s.add_argument("--colour", default="255,255,255,255")
    s.add_argument("--mips", default="1")
    d = sub.add_parser("disc")
    d.add_argument("out")
    d.add_argument("--size", type=int, default=32)
    fr = sub.add_parser("frame")
    fr.add_argument("out")
    fr.add_argument("--size", type=int, default=32)
    fr.add_argument("--border", type=int, default=2)
    fr.add_argument("--colour", default="255,255,255,255")
    p = sub.add_parser("package")
    p.add_argument("out")
    p.add_argument("entries", nargs="+", help="NAME=FILE")
    args = parser.parse_args(argv)
    if args.command == "solid":
        w, h = (int(v) for v in args.size.split("x"))
        colour = tuple(int(v) for v in args.colour.split(","))
        mips = args.mips if args.mips == "full" else int(args.mips)
        with open(args.out, "wb") as f:
            f.write(solid(args.format, w, h, colour, mips))
    elif args.command == "disc":
        with open(args.out, "wb") as f:
            f.write(disc("rgba", args.size))
    elif args.command == "frame":
        colour = tuple(int(v) for v in args.colour.split(","))
        with open(args.out, "wb") as f:
            f.write(frame("rgba", args.size, colour, args.border))
    else:
        entries = []
        for item in args.entries:
            name, _, file = item.partition("=")
            with open(file, "rb") as f:
                entries.append((name, f.read()))
        package(args.out, entries)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
