#!/usr/bin/env python3
"""Prints the colours of pixels of an X window dump (the xwd format) as
rrggbb hex, one word per requested "x,y", on one line.

Usage: xwdpixel.py FILE|- X,Y [X,Y ...]
Only true-colour dumps of 24 or 32 bits per pixel are read, as Xvfb and
desktops at depth 24 write them."""
import struct
import sys


def read_dump(data):
    fields = struct.unpack('>25I', data[:100])
    (header_size, version, _format, _depth, width, height, _xoffset, byte_order, _unit, _bit_order, _pad,
     bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_rgb, _entries, ncolors,
     *_rest) = fields
    if version != 7 or bits_per_pixel not in (24, 32):
        raise SystemExit('xwdpixel: unsupported dump (version %d, %d bits per pixel)' % (version, bits_per_pixel))
    start = header_size + 12 * ncolors
    return (data[start:], width, height, bytes_per_line, bits_per_pixel // 8, byte_order,
            (red_mask, green_mask, blue_mask))


def channel(value, mask):
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return ((value & mask) >> shift) * 255 // top


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    data = sys.stdin.buffer.read() if argv[1] == '-' else open(argv[1], 'rb').read()
    pixels, width, height, stride, size, byte_order, masks = read_dump(data)
    words = []
    for point in argv[2:]:
        x, y = (int(v) for v in point.split(','))
        if not (0 <= x < width and 0 <= y < height):
            raise SystemExit('xwdpixel: %d,%d lies outside the %dx%d dump' % (x, y, width, height))
        raw = pixels[y * stride + x * size:y * stride + x * size + size]
        value = int.from_bytes(raw, 'little' if byte_order == 0 else 'big')
        words.append('%02x%02x%02x' % tuple(channel(value, m) for m in masks))
    print(' '.join(words))


if __name__ == '__main__':
    main(sys.argv)
