# A plain-Python model of the canopy's layout, written from the rules: grid
# points round the centre snapped down to multiples of the spacing, a quad
# added on each canopy tile point that has none, its random state drawn from
# the engine's 15-bit generator in the rules' order, then every quad culled
# or advanced. The tile type at a point is 7 where (|trunc x| + |trunc z|)
# mod 3 is not 0, else 3. Input lines: "seed S", "set NAME VALUE" (radius,
# spacing, cull, rot, trans, maxrot, maxtrans), "types T...", "update DT CX
# CY CZ". After each update: one line per quad in key order, "KX KZ x z
# rotation from to drift dxfrom dxto dzfrom dzto", then "end".
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vornrand import Rand, f32  # noqa: E402


def snap(p, s):
    r = f32(math.fmod(p, s))
    if r < 0:
        r = f32(r + s)
    if r >= s:
        r = 0.0
    return f32(p - r)


def tile_type(x, z):
    return 7 if (abs(math.trunc(x)) + abs(math.trunc(z))) % 3 != 0 else 3


def main():
    rand = Rand(1)
    frac = lambda: f32((rand() % 32767) / 32767.0)
    cfg = {"radius": 7, "spacing": 7.0, "cull": 40.0, "rot": f32(0.6666667), "trans": 0.5, "maxrot": 20.0,
           "maxtrans": 1.0}
    types = set()
    quads = {}
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if f[0] == "seed":
            rand = Rand(int(f[1]))
        elif f[0] == "set":
            cfg[f[1]] = int(f[2]) if f[1] == "radius" else f32(float(f[2]))
        elif f[0] == "types":
            types = set(int(v) for v in f[1:])
        elif f[0] == "update":
            dt, cx, cy, cz = (f32(float(v)) for v in f[1:5])
            s, r = cfg["spacing"], cfg["radius"]
            mr, mt = float(math.trunc(cfg["maxrot"])), float(math.trunc(cfg["maxtrans"]))
            for gy in range(-r, r + 1):
                for gx in range(-r, r + 1):
                    x = snap(f32(cx + f32(gx * s)), s)
                    z = snap(f32(cz + f32(gy * s)), s)
                    key = (math.trunc(x), math.trunc(z))
                    if tile_type(x, z) not in types or key in quads:
                        continue
                    q = {"x": x, "z": z}
                    q["from"] = f32(frac() * 360.0)
                    q["to"] = f32(q["from"] + f32(mr * frac()))
                    q["rot"] = 1.0
                    q["drift"] = frac()
                    q["dxf"], q["dxt"] = 0.0, f32(frac() * mt)
                    q["dzf"], q["dzt"] = 0.0, f32(frac() * mt)
                    quads[key] = q
            for key in sorted(quads):
                q = quads[key]
                dx, dz = f32(cx - q["x"]), f32(cz - q["z"])
                d2 = f32(f32(f32(dx * dx) + f32(cy * cy)) + f32(dz * dz))
                if d2 > f32(cfg["cull"] * cfg["cull"]):
                    del quads[key]
                    continue
                q["rot"] = f32(q["rot"] - f32(dt * cfg["rot"]))
                if q["rot"] < 0:
                    q["rot"] = 1.0
                    old_from, old_to = q["from"], q["to"]
                    q["from"] = old_to
                    rr = frac()
                    q["to"] = f32(old_to - f32(rr * mr)) if old_to > old_from else f32(old_to + f32(rr * mr))
                q["drift"] = f32(q["drift"] - f32(dt * cfg["trans"]))
                if q["drift"] < 0:
                    q["drift"] = 1.0
                    for a, b in (("dxf", "dxt"), ("dzf", "dzt")):
                        old_from, old_to = q[a], q[b]
                        q[a] = old_to
                        nxt = f32(frac() * mt)
                        q[b] = -nxt if old_to > old_from else nxt
            for key in sorted(quads):
                q = quads[key]
                print(key[0], key[1], " ".join("%.9g" % q[k] for k in
                                               ("x", "z", "rot", "from", "to", "drift", "dxf", "dxt", "dzf", "dzt")))
            print("end")


main()
