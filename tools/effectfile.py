#!/usr/bin/env python3
"""Writes and reads the engine's effect files (".vsh").

An effect file holds a vertex and a pixel shader in GLSL ES 1.00 and the
parameters (uniforms) they read, little-endian, strings as a u32 length and
the bytes:
    string effect name; u32 parameter count N;
    N x {string name; string second name; u32 type; u32 array count K;
         unless a sampler: u32 value count M; M x f32 default};
    vertex {string name; u32 length; source bytes ending in a NUL}; pixel likewise;
    vertex list {u32 count; u32 parameter indices}; pixel list likewise.
The parameters are taken from the sources' uniform declarations, so a file
lists exactly the uniforms its shaders declare. Sampler elements j sample
texture unit j, so each effect declares its samplers as one array.

    effectfile.py build SRC_DIR OUT_DIR    every NAME.vert with NAME.frag -> OUT_DIR/NAME.vsh,
                                           and every NAME.effect -> OUT_DIR/NAME.vsh
    effectfile.py check FILE.vsh...         runs glslangValidator on every stage

A NAME.effect file makes a variant of shared sources: one directive a line,
"vertex FILE.vert", "pixel FILE.frag" and any number of "define WITH_X".
Blocks under "#ifdef WITH_X" / "#ifndef WITH_X" (with "#else" and "#endif")
are resolved by the defines before the stage is stored, so each variant's
file holds only the code and the uniforms it uses; other preprocessor lines
stay for the GLSL compiler.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

TYPES = {"float": 0, "vec2": 2, "vec3": 3, "vec4": 4, "mat2": 10, "mat3": 15, "mat4": 20,
         "sampler2D": 42, "samplerCube": 45}
# Rows x columns of each type's default values.
SHAPES = {0: 1, 2: 2, 3: 3, 4: 4, 10: 2, 15: 9, 20: 16}
UNIFORM = re.compile(r"\buniform\s+(?:(?:lowp|mediump|highp)\s+)?(\w+)\s+(\w+)\s*(?:\[\s*(\d+)\s*\])?\s*;")


def is_sampler(type_number):
    return 42 <= type_number <= 45


def uniforms(source):
    """(name, type number, array count) of each uniform the source declares."""
    out = []
    for glsl_type, name, count in UNIFORM.findall(source):
        if glsl_type not in TYPES:
            raise ValueError("uniform %s has the type %s, which effect files cannot carry" % (name, glsl_type))
        out.append((name, TYPES[glsl_type], int(count) if count else 1))
    return out


def _string(data):
    return struct.pack("<I", len(data)) + data


def effect(name, vertex_source, pixel_source, vertex_name=None, pixel_name=None):
    """The bytes of an effect file for the two sources."""
    parameters = []
    index = {}
    lists = []
    for source in (vertex_source, pixel_source):
        stage = []
        for uname, utype, count in uniforms(source):
            if uname not in index:
                index[uname] = len(parameters)
                parameters.append((uname, utype, count))
            elif parameters[index[uname]][1:] != (utype, count):
                raise ValueError("uniform %s is declared differently in the two stages" % uname)
            stage.append(index[uname])
        lists.append(stage)
    out = bytearray(_string(name.encode()))
    out += struct.pack("<I", len(parameters))
    for uname, utype, count in parameters:
        out += _string(uname.encode()) + _string(b"") + struct.pack("<II", utype, count)
        if not is_sampler(utype):
            values = SHAPES[utype] * count
            out += struct.pack("<I", values) + struct.pack("<%df" % values, *([0.0] * values))
    for stage_name, source in ((vertex_name or name + ".vert", vertex_source),
                               (pixel_name or name + ".frag", pixel_source)):
        out += _string(stage_name.encode()) + _string(source.encode() + b"\0")
    for stage in lists:
        out += struct.pack("<I", len(stage)) + struct.pack("<%dI" % len(stage), *stage)
    return bytes(out)


def read(data):
    """The parts of an effect file: name, parameters, and the two stages."""
    pos = 0

    def u32():
        nonlocal pos
        (value,) = struct.unpack_from("<I", data, pos)
        pos += 4
        return value

    def string():
        nonlocal pos
        n = u32()
        text = data[pos:pos + n]
        if len(text) != n:
            raise ValueError("cut short")
        pos += n
        return text

    name = string().decode()
    parameters = []
    for _ in range(u32()):
        pname, _second, ptype, count = string().decode(), string(), u32(), u32()
        if not is_sampler(ptype):
            values = u32()
            pos += 4 * values
        parameters.append((pname, ptype, count))
    stages = []
    for _ in range(2):
        stage_name = string().decode()
        source = string().split(b"\0")[0].decode()
        stages.append((stage_name, source))
    lists = [[u32() for _ in range(u32())] for _ in range(2)]
    return {"name": name, "parameters": parameters, "vertex": stages[0], "pixel": stages[1], "lists": lists}


VARIANT = re.compile(r"^\s*#\s*(ifdef|ifndef|else|endif)\b\s*(\w*)")


def resolve(source, defines):
    """The source with its WITH_ blocks resolved by the set of defines."""
    out = []
    stack = []  # (keeping, resolved here) per open conditional
    for line in source.splitlines(keepends=True):
        m = VARIANT.match(line)
        keeping = all(k for k, _ in stack)
        if m:
            word, symbol = m.groups()
            if word in ("ifdef", "ifndef"):
                if symbol.startswith("WITH_"):
                    stack.append(((symbol in defines) == (word == "ifdef"), True))
                    continue
                stack.append((True, False))
            elif not stack:
                raise ValueError("#%s without #ifdef" % word)
            elif word == "else" and stack[-1][1]:
                stack[-1] = (not stack[-1][0], True)
                continue
            elif word == "endif":
                if stack.pop()[1]:
                    continue
        if keeping:
            out.append(line)
    if stack:
        raise ValueError("#ifdef without #endif")
    return "".join(out)


def variant(src_dir, manifest):
    """(vertex name, vertex source, pixel name, pixel source) of an .effect file."""
    stages = {}
    defines = set()
    with open(manifest) as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if len(words) == 2 and words[0] in ("vertex", "pixel"):
                stages[words[0]] = words[1]
            elif len(words) == 2 and words[0] == "define" and words[1].startswith("WITH_"):
                defines.add(words[1])
            else:
                raise ValueError("%s:%d: not a directive: %s" % (manifest, number, line.strip()))
    if set(stages) != {"vertex", "pixel"}:
        raise ValueError("%s names no vertex or no pixel source" % manifest)
    sources = []
    for key in ("vertex", "pixel"):
        with open(os.path.join(src_dir, stages[key])) as f:
            sources += [stages[key], resolve(f.read(), defines)]
    return sources


def build(src_dir, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for entry in sorted(os.listdir(src_dir)):
        base, ext = os.path.splitext(entry)
        if ext == ".vert":
            if os.path.exists(os.path.join(src_dir, base + ".effect")):
                raise ValueError("%s is made both from %s and from %s.effect" % (base, entry, base))
            with open(os.path.join(src_dir, base + ".vert")) as f:
                vertex = resolve(f.read(), set())
            with open(os.path.join(src_dir, base + ".frag")) as f:
                pixel = resolve(f.read(), set())
            data = effect(base, vertex, pixel)
        elif ext == ".effect":
            vertex_name, vertex, pixel_name, pixel = variant(src_dir, os.path.join(src_dir, entry))
            data = effect(base, vertex, pixel, vertex_name, pixel_name)
        else:
            continue
        target = os.path.join(out_dir, base + ".vsh")
        # Written aside and renamed, so two builds never leave half a file.
        fd, temp = tempfile.mkstemp(dir=out_dir, prefix="." + base)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(temp, target)


def check(paths):
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for path in paths:
            with open(path, "rb") as f:
                parts = read(f.read())
            for key, ext in (("vertex", ".vert"), ("pixel", ".frag")):
                stage_file = os.path.join(scratch, os.path.basename(path) + ext)
                with open(stage_file, "w") as f:
                    f.write(parts[key][1])
                result = subprocess.run(["glslangValidator", stage_file], capture_output=True, text=True)
                if result.returncode != 0:
                    failures += 1
                    print("%s (%s): %s" % (path, parts[key][0], result.stdout.strip()))
                else:
                    print("%s (%s): ok" % (path, parts[key][0]))
    return 1 if failures or not paths else 0


def main(argv):
    if len(argv) == 3 and argv[0] == "build":
        build(argv[1], argv[2])
        return 0
    if len(argv) >= 1 and argv[0] == "check":
        return check(argv[1:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
