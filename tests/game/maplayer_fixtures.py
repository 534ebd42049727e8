#!/usr/bin/env python3
"""Writes the hostile inputs of the ground layer tests into a folder.

    maplayer_fixtures.py TOOLS_DIR OUT_DIR

Atlases (through the atlas writer of tools/atlasgen.py, broken ones by hand)
and waterfall mesh files (through struct): an i64 mesh count, the u64 offset
of the mesh table, per mesh an i64 vertex count and the u64 offset of its
20-byte vertices.
"""
import os
import struct
import sys

sys.path.insert(0, sys.argv[1])
import atlasgen  # noqa: E402

out = sys.argv[2]
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def good(n):
    return (str(n), 0.0, 0.25, 0.5, 0.75)


write("broken.xml", b'<Atlas><Texture filename="m.tex"/><Elements><Element name="1" u1=')
write("noname.xml", atlasgen.atlas_xml("m.tex", [good(1), (None, 0, 0, 1, 1), good(2)]))
write("nonnumeric.xml", atlasgen.atlas_xml("m.tex", [good(1), ("grass", 0, 0, 1, 1)]))
write("names.xml", atlasgen.atlas_xml("m.tex", [good(n) for n in range(1, 17)] +
                                      [good(18), good(0), good(17), good(50), good(1000000000)]))
write("many.xml", atlasgen.atlas_xml("m.tex", [good(n) for n in list(range(1, 17)) + list(range(18, 50))] +
                                     [good(1)] * 12))
write("nan.xml", atlasgen.atlas_xml("m.tex", [("1", float("nan"), 0, 1, 1), ("2", 0, 0, 1, None),
                                              ("3", 0, 0, float("inf"), 1), good(4), good(5),
                                              ("6", 0.125, 0, 1, 1)]).replace(b'u1="0.125"', b'u1="abc"'))
write("noelements.xml", atlasgen.atlas_xml("m.tex", [], elements=False))

NONE = 2 ** 64 - 1


def vertices(n, base):
    return b"".join(struct.pack("<5f", base + k, 0.5, -k, k / 8, 1 - k / 8) for k in range(n))


def mesh_file(meshes, table=16, count=None):
    """meshes: (vertex count, offset or None for right after the table)."""
    count = len(meshes) if count is None else count
    body = b""
    entries = []
    at = table + 16 * len(meshes)
    for n, offset in meshes:
        data = vertices(max(n, 0) if n < 1000 else 0, len(entries) * 100)
        entries.append((n, at if offset is None else offset))
        body += data
        at += len(data)
    head = struct.pack("<qQ", count, table)
    return head + b"".join(struct.pack("<qQ", n, o) for n, o in entries) + body


good_file = mesh_file([(6, None), (3, None)])
write("good.bin", good_file)
write("empty.bin", struct.pack("<qQ", 0, NONE))
write("negative.bin", struct.pack("<qQ", -4, 16))
write("noverts.bin", mesh_file([(-5, None), (3, None)]))
write("short.bin", good_file[:10])
write("truncated.bin", good_file[:100])
write("notable.bin", struct.pack("<qQ", 2, NONE) + good_file[16:])
write("tableout.bin", struct.pack("<qQ", 2, 1 << 40) + good_file[16:])
write("manymeshes.bin", struct.pack("<qQ", 10 ** 12, 16) + good_file[16:])
write("vertsout.bin", mesh_file([(6, None), (3, 1 << 50)]))
write("wrapping.bin", mesh_file([(6, None), (3, 2 ** 64 - 3)]))
write("hugeverts.bin", mesh_file([(6, None), (2 ** 40, None)]))
