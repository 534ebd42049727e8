#!/usr/bin/env python3
"""Writes the engine's animation packages: zip archives holding "anim.bin"
(animations), "build.bin" (one build: symbols cut from atlas textures) and
the build's atlas textures (VTEX files made with vtex.py).

Little-endian throughout; a string is a u32 byte count and the bytes; names
are stored as the engine's name hash.

anim.bin: "ANIM", u32 version, u32 element total, u32 frame total, u32 event
total (version 3 and later), u32 animation count; per animation: string
name, u8 facing mask (version 2 and later), u32 bank hash, f32 frame rate,
u32 frame count; per frame: f32 x, y, w, h (centre and size of its box),
u32 event count and the event hashes (version 3 and later), u32 element
count and 40-byte elements {u32 symbol, u32 symbol frame, u32 layer,
f32 a, b, c, d, tx, ty, u32 0}, top-most first.

build.bin: "BILD", u32 version, u32 symbol count, u32 frame total, string
build name, u32 atlas count and the atlas entry names; the symbols sorted by
hash, each u32 hash, u32 frame count and per frame u32 number, u32
duration, f32 x, y, w, h (version 4 and later), u32 first vertex, u32 count,
and (version 4 and earlier) u32 first vertex and count in the second array;
then u32 V and V vertices {f32 x, y, z, u, v, w}, and (version 4 and
earlier) the second array likewise.

Animation space is y-down (the top of a symbol has the smaller y); texels
are premultiplied RGBA, bottom row first as GL stores them.

Used as a module by the tests, or from the command line:
    animpkg.py suite OUT_DIR       the packages of every version and OUT_DIR/manifest.json
    animpkg.py character OUT.zip   the sample game's animated character, in eight facings
"""
import json
import math
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vtex  # noqa: E402

ALL_FACINGS = 0xFF
DEFAULT_BOX = [-50.0, -50.0, 50.0, 50.0]
NO_RANGE = [0xFFFFFFFF, 0]


def string_hash(text):
    """The engine's name hash: h*65599 + c over the bytes as signed 8-bit
    values, only 'A' to 'Z' folded, modulo 2^32."""
    if isinstance(text, int):
        return text & 0xFFFFFFFF
    h = 0
    for b in text.encode():
        v = b - 256 if b >= 0x80 else b
        if ord("A") <= v <= ord("Z"):
            v += 32
        h = (h * 65599 + v) & 0xFFFFFFFF
    return h


def f32(value):
    """The value as the engine reads it: rounded to a 32-bit float."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def _string(text):
    data = text.encode()
    return struct.pack("<I", len(data)) + data


# Records. An animation is a dict {name, bank, rate, facings, frames}; a frame
# {box: (x, y, w, h), events: [names], elements: [element]}; an element
# {symbol, frame, layer, m: (a, b, c, d, tx, ty)}. A build is a dict {name,
# atlases: [entry names], symbols: [{name, frames: [{number, duration, box,
# range: (first, count), range2: (first, count)}]}], vertices: [(x, y, z, u,
# v, w)], vertices2: [...]}.

def element(symbol, frame=0, layer=None, m=(1.0, 0.0, 0.0, 1.0, 0.0, 0.0)):
    return {"symbol": symbol, "frame": frame, "layer": symbol if layer is None else layer, "m": tuple(m)}


def animation(name, bank, frames, rate=30.0, facings=ALL_FACINGS):
    return {"name": name, "bank": bank, "rate": rate, "facings": facings, "frames": frames}


def anim_bin(animations, version=3, totals=None):
    """The bytes of an anim.bin. totals, (elements, frames, events), replaces
    the header's totals (to make malformed files)."""
    elements = sum(len(f["elements"]) for a in animations for f in a["frames"])
    frames = sum(len(a["frames"]) for a in animations)
    events = sum(len(f.get("events", [])) for a in animations for f in a["frames"])
    if totals is not None:
        elements, frames, events = totals
    out = bytearray(b"ANIM")
    out += struct.pack("<III", version, elements, frames)
    if version >= 3:
        out += struct.pack("<I", events)
    out += struct.pack("<I", len(animations))
    for a in animations:
        out += _string(a["name"])
        if version >= 2:
            out += struct.pack("<B", a["facings"])
        out += struct.pack("<IfI", string_hash(a["bank"]), a["rate"], len(a["frames"]))
        for f in a["frames"]:
            out += struct.pack("<ffff", *f["box"])
            if version >= 3:
                evs = f.get("events", [])
                out += struct.pack("<I", len(evs)) + b"".join(struct.pack("<I", string_hash(e)) for e in evs)
            out += struct.pack("<I", len(f["elements"]))
            for e in f["elements"]:
                out += struct.pack("<III", string_hash(e["symbol"]), e["frame"], string_hash(e["layer"]))
                out += struct.pack("<ffffff", *e["m"]) + struct.pack("<I", 0)
    return bytes(out)


def sorted_symbols(build):
    return sorted(build["symbols"], key=lambda s: string_hash(s["name"]))


def vertex_bytes(vertices):
    return b"".join(struct.pack("<ffffff", *v) for v in vertices)


def build_bin(build, version=6, symbol_count=None, frame_total=None):
    """The bytes of a build.bin; the symbols are written sorted by hash."""
    symbols = sorted_symbols(build)
    frames = sum(len(s["frames"]) for s in symbols)
    out = bytearray(b"BILD")
    out += struct.pack("<III", version, len(symbols) if symbol_count is None else symbol_count,
                       frames if frame_total is None else frame_total)
    out += _string(build["name"])
    out += struct.pack("<I", len(build["atlases"])) + b"".join(_string(a) for a in build["atlases"])
    for s in symbols:
        out += struct.pack("<II", string_hash(s["name"]), len(s["frames"]))
        for f in s["frames"]:
            out += struct.pack("<II", f["number"], f["duration"])
            if version >= 4:
                out += struct.pack("<ffff", *f["box"])
            out += struct.pack("<II", *f["range"])
            if version <= 4:
                out += struct.pack("<II", *f.get("range2", (0, 0)))
    out += struct.pack("<I", len(build["vertices"])) + vertex_bytes(build["vertices"])
    if version <= 4:
        v2 = build.get("vertices2", [])
        out += struct.pack("<I", len(v2)) + vertex_bytes(v2)
    return bytes(out)


def quad(cx, cy, w, h, uv, atlas=0):
    """Six vertices (two triangles) of a w x h rectangle centred on (cx, cy)
    in y-down space, showing the uv rectangle (u1, v1, u2, v2; v1 at the
    bottom of the image) of atlas number `atlas`."""
    u1, v1, u2, v2 = uv
    x0, x1, y0, y1 = cx - w / 2, cx + w / 2, cy - h / 2, cy + h / 2
    a = float(atlas)
    tl, bl, br, tr = (x0, y0, 0.0, u1, v2, a), (x0, y1, 0.0, u1, v1, a), (x1, y1, 0.0, u2, v1, a), \
        (x1, y0, 0.0, u2, v2, a)
    return [tl, bl, br, tl, br, tr]


def write_package(path, anim=None, build=None, textures=(), compression=zipfile.ZIP_DEFLATED):
    """A package from entry bytes: anim.bin and build.bin when given, then the
    (name, bytes) textures."""
    entries = []
    if anim is not None:
        entries.append(("anim.bin", anim))
    if build is not None:
        entries.append(("build.bin", build))
    entries += list(textures)
    vtex.package(path, entries, compression)


# The sample character: a body, a head and two legs cut from one 64x64 atlas
# drawn from simple shapes; the sample game's character also has a hand and
# a lantern to carry in it.

ATLAS_SIZE = 64
# Pixel rectangles (x, y from the top, w, h) of the atlas regions.
REGIONS = {"body": (0, 0, 32, 32), "head": (32, 0, 32, 32), "leg": (0, 32, 16, 32), "hand": (16, 32, 16, 16),
           "lantern": (32, 32, 16, 32)}
COLOURS = {"body": (60, 120, 220), "head": (240, 200, 150), "leg": (90, 60, 40), "hand": (230, 185, 140),
           "lantern": (250, 200, 70)}
ROUND = ("head", "hand")


def region_uv(name, size=ATLAS_SIZE):
    x, y, w, h = REGIONS[name]
    return (x / size, 1 - (y + h) / size, (x + w) / size, 1 - y / size)


def atlas_texture(tint=(255, 255, 255), alpha=255):
    """The character's atlas: a body square, a round head and a leg strip,
    premultiplied, on transparent texels."""
    def texel(m, x, y):
        top = ATLAS_SIZE - 1 - y
        for name, (rx, ry, rw, rh) in REGIONS.items():
            if rx <= x < rx + rw and ry <= top < ry + rh:
                inside = True
                if name in ROUND:
                    dx, dy = x - (rx + rw / 2 - 0.5), top - (ry + rh / 2 - 0.5)
                    inside = dx * dx + dy * dy <= (rw / 2 - 1) ** 2
                if not inside:
                    return (0, 0, 0, 0)
                r, g, b = (c * t // 255 for c, t in zip(COLOURS[name], tint))
                return (r * alpha // 255, g * alpha // 255, b * alpha // 255, alpha)
        return (0, 0, 0, 0)
    return vtex.texture("rgba", vtex.levels_from("rgba", [(ATLAS_SIZE, ATLAS_SIZE)], texel))


def character_build(name="hero", atlases=("atlas-0.tex",), second_array=False):
    """Symbols body (one frame), head (two frames: up and down) and leg; with
    second_array the legs' shadow goes to the second vertex array."""
    vertices, vertices2, symbols = [], [], []

    def add(sym, number, duration, cx, cy, w, h, region, atlas=0, shadow=False):
        first = len(vertices)
        vertices.extend(quad(cx, cy, w, h, region_uv(region), atlas))
        frame = {"number": number, "duration": duration, "box": (cx, cy, w, h), "range": (first, 6),
                 "range2": (0, 0)}
        if shadow:
            frame["range2"] = (len(vertices2), 6)
            vertices2.extend(quad(cx + 4, cy + 4, w, h, region_uv(region), atlas))
        return frame

    last_atlas = len(atlases) - 1
    symbols.append({"name": "body", "frames": [add("body", 0, 4, 0, 0, 60, 60, "body")]})
    symbols.append({"name": "head", "frames": [add("head", 0, 2, 0, -20, 40, 40, "head", last_atlas),
                                                add("head", 2, 2, 0, -16, 40, 40, "head", last_atlas)]})
    symbols.append({"name": "leg", "frames": [add("leg", 0, 4, 0, 30, 16, 40, "leg", shadow=second_array)]})
    return {"name": name, "atlases": list(atlases), "symbols": symbols, "vertices": vertices,
            "vertices2": vertices2 if second_array else []}


def character_animations(bank="hero", events=True):
    """idle (4 frames, the head bobbing), walk (4 frames, legs swinging; for
    facings 0 to 3 only) and empty (no frames)."""
    def frame(t, swing):
        leg = math.radians(20 * swing)
        c, s = math.cos(leg), math.sin(leg)
        elements = [element("head", t % 4, m=(1, 0, 0, 1, 0, -40 + (2 if t % 2 else 0))),
                    element("body", t % 4, m=(1, 0, 0, 1, 0, 0)),
                    element("leg", 0, m=(c, s, -s, c, -12, 30)),
                    element("leg", 0, layer="backleg", m=(c, -s, s, c, 12, 30))]
        evs = ["footstep"] if events and swing else []
        return {"box": (0.0, 5.0, 80.0, 130.0), "events": evs, "elements": elements}
    idle = animation("idle", bank, [frame(t, 0) for t in range(4)], rate=8.0)
    walk = animation("walk", bank, [frame(t, (1, 0, -1, 0)[t]) for t in range(4)], rate=12.0, facings=0x0F)
    empty = animation("empty", bank, [], rate=30.0, facings=0x80)
    return [idle, walk, empty]


# The manifest: what the engine must find in each package once loaded.

def _anim_manifest(animations, version):
    out = []
    for a in animations:
        frames = []
        for f in a["frames"]:
            x, y, w, h = (f32(v) for v in f["box"])
            frames.append({
                "box": [f32(x - w / 2), f32(y - h / 2), f32(x + w / 2), f32(y + h / 2)],
                "events": [string_hash(e) for e in f.get("events", [])] if version >= 3 else [],
                "elements": [{"symbol": string_hash(e["symbol"]), "frame": e["frame"],
                              "layer": string_hash(e["layer"]), "m": [f32(v) for v in e["m"]]}
                             for e in f["elements"]]})
        out.append({"name": a["name"], "hash": string_hash(a["name"]), "bank": string_hash(a["bank"]),
                    "facings": a["facings"] if version >= 2 else ALL_FACINGS, "rate": f32(a["rate"]),
                    "frames": frames})
    return out


def _build_manifest(build, version, present):
    symbols = []
    for s in sorted_symbols(build):
        frames = []
        for f in s["frames"]:
            if version >= 4:
                x, y, w, h = (f32(v) for v in f["box"])
                box = [f32(x - w / 2), f32(y - h / 2), f32(x + w / 2), f32(y + h / 2)]
                diagonal = math.sqrt(w * w + h * h)
            else:
                box, diagonal = DEFAULT_BOX, 0.0
            frames.append({"number": f["number"], "duration": f["duration"], "box": box, "diagonal": diagonal,
                           "range": list(f["range"]),
                           "range2": list(f.get("range2", (0, 0))) if version <= 4 else NO_RANGE})
        symbols.append({"hash": string_hash(s["name"]), "frames": frames})
    v2 = build.get("vertices2", []) if version <= 4 else []
    return {"name": build["name"], "hash": string_hash(build["name"]), "atlases": list(build["atlases"]),
            "textures": [a for a in build["atlases"] if a in present], "symbols": symbols,
            "vertices": len(build["vertices"]), "vertices_crc": zipfile.crc32(vertex_bytes(build["vertices"])),
            "vertices2": len(v2), "vertices2_crc": zipfile.crc32(vertex_bytes(v2)), "second_buffer": version <= 4}


def suite(out_dir):
    """Writes one package per version pair the engine reads (anim.bin 1, 2, 3
    and a later number read as 3; build.bin 1 to 3, 4, 5 and later), a few
    with one entry only or a missing atlas, and manifest.json."""
    os.makedirs(out_dir, exist_ok=True)
    cases = [
        # file, anim version, build version, atlases, atlases left out of the zip, compression
        ("anim1_build1.zip", 1, 1, ["atlas-0.tex"], [], zipfile.ZIP_DEFLATED),
        ("anim2_build2.zip", 2, 2, ["atlas-0.tex"], [], zipfile.ZIP_STORED),
        ("anim3_build3.zip", 3, 3, ["atlas-0.tex"], [], zipfile.ZIP_DEFLATED),
        ("anim3_build4.zip", 3, 4, ["atlas-0.tex"], [], zipfile.ZIP_DEFLATED),
        ("anim3_build5.zip", 3, 5, ["atlas-0.tex"], [], zipfile.ZIP_DEFLATED),
        ("anim7_build6.zip", 7, 6, ["atlas-0.tex", "atlas-1.tex"], [], zipfile.ZIP_DEFLATED),
        ("anim_only.zip", 3, None, [], [], zipfile.ZIP_DEFLATED),
        ("build_only.zip", None, 6, ["missing.tex", "atlas-0.tex"], ["missing.tex"], zipfile.ZIP_DEFLATED),
    ]
    manifest = []
    for file, av, bv, atlases, absent, compression in cases:
        stem = file[:-4]
        animations = character_animations(bank="bank_" + stem) if av is not None else []
        build = character_build("build_" + stem, atlases, second_array=bv is not None and bv <= 4) \
            if bv is not None else None
        tint = [(255, 255, 255), (255, 160, 160)]
        textures = [(a, atlas_texture(tint[i % 2])) for i, a in enumerate(atlases) if a not in absent]
        write_package(os.path.join(out_dir, file), anim_bin(animations, av) if av is not None else None,
                      build_bin(build, bv) if build else None, textures, compression)
        entry = {"file": file, "anim_version": av, "build_version": bv, "entries": [], "animations": [],
                 "build": None}
        entry["entries"] = (["anim.bin"] if av is not None else []) + (["build.bin"] if bv is not None else []) \
            + [name for name, _ in textures]
        if av is not None:
            entry["animations"] = _anim_manifest(animations, av)
        if build:
            entry["build"] = _build_manifest(build, bv, {name for name, _ in textures})
        manifest.append(entry)
    with open(os.path.join(out_dir, "manifest.json"), "w") as f:
        json.dump({"packages": manifest}, f, indent=1)
    return manifest


def sample_build(name="hero"):
    """The character's build with two symbols more: "hand" and "lantern"."""
    build = character_build(name)
    for sym, cx, cy, w, h in (("hand", 0, 0, 14, 14), ("lantern", 0, 12, 16, 28)):
        first = len(build["vertices"])
        build["vertices"].extend(quad(cx, cy, w, h, region_uv(sym)))
        build["symbols"].append({"name": sym, "frames": [{"number": 0, "duration": 1, "box": (cx, cy, w, h),
                                                          "range": (first, 6), "range2": (0, 0)}]})
    return build


# The eight facings as the engine numbers them (0 right, 1 away, 2 left, 3
# towards the camera, 4 and 5 away to the right and left, 6 and 7 towards
# the camera to the right and left). The node mirrors 2, 5 and 7, so each
# pair shares one drawing: (facings, hand x, hand drawn before the body, head x).
VIEWS = (((0, 2), 26, True, 6), ((3,), 30, True, 0), ((1,), 30, False, 0), ((6, 7), 28, True, 3),
         ((4, 5), 28, False, 3))


def sample_animations(bank="hero"):
    """idle (4 frames at 8 a second: the head and the hand bob) and walk (4
    frames at 12: the legs and the hand swing) for every facing, each view
    with the hand where that side of the body shows it, and "lantern" (one
    frame of the lantern symbol, for a carried lantern)."""
    def frame(t, swing, hand_x, in_front, head_x):
        leg = math.radians(20 * swing)
        c, s = math.cos(leg), math.sin(leg)
        bob = 2 if t % 2 else 0
        hand = element("hand", 0, m=(1, 0, 0, 1, hand_x - 4 * swing, 4 + bob))
        body = [element("head", t % 4, m=(1, 0, 0, 1, head_x, -40 + bob)), element("body", t % 4)]
        legs = [element("leg", 0, m=(c, s, -s, c, -12, 30)), element("leg", 0, layer="backleg", m=(c, -s, s, c, 12, 30))]
        elements = ([hand] + body if in_front else body + [hand]) + legs
        evs = ["footstep"] if swing else []
        return {"box": (0.0, 5.0, 90.0, 130.0), "events": evs, "elements": elements}
    out = []
    for facings, hand_x, in_front, head_x in VIEWS:
        mask = sum(1 << f for f in facings)
        out.append(animation("idle", bank, [frame(t, 0, hand_x, in_front, head_x) for t in range(4)], rate=8.0,
                             facings=mask))
        out.append(animation("walk", bank, [frame(t, (1, 0, -1, 0)[t], hand_x, in_front, head_x) for t in range(4)],
                             rate=12.0, facings=mask))
    out.append(animation("lantern", bank, [{"box": (0.0, 12.0, 16.0, 28.0), "events": [],
                                            "elements": [element("lantern", 0)]}], rate=1.0))
    return out


def character(path):
    """The sample game's character "hero": the animations of bank "hero" in
    eight facings and the build "hero" with its atlas."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    write_package(path, anim_bin(sample_animations("hero"), 3), build_bin(sample_build("hero"), 6),
                  [("atlas-0.tex", atlas_texture())])


def main(argv):
    if len(argv) == 2 and argv[0] == "suite":
        suite(argv[1])
    elif len(argv) == 2 and argv[0] == "character":
        character(argv[1])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
