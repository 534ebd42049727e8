#!/usr/bin/env python3
"""Reference values of the engine's two noise functions, computed without any
engine code: improved 3-D gradient noise in doubles mapped to [0, 1], and 1-D
simplex noise with its derivative in single precision (every operation rounded
to float32). tests/mathlib/noise_test.cpp holds the values this prints."""
import math
import struct

PERM = [
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142, 8, 99,
    37, 240, 21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11,
    32, 57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139,
    48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122, 60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245,
    40, 244, 102, 143, 54, 65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200,
    196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64, 52, 217, 226, 250, 124, 123,
    5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42,
    223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9, 129, 22,
    39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97, 228, 251, 34, 242,
    193, 238, 210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31,
    181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93, 222,
    114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180,
]
assert sorted(PERM) == list(range(256))
P = PERM + PERM


def fade(t):
    return t * t * t * (t * (t * 6 - 15) + 10)


def lerp(t, a, b):
    return a + t * (b - a)


def grad(h, x, y, z):
    h &= 15
    u = x if h < 8 else y
    v = y if h < 4 else (x if h in (12, 14) else z)
    return (-u if h & 1 else u) + (-v if h & 2 else v)


def perlin(x, y, z):
    X, Y, Z = (int(math.floor(c)) & 255 for c in (x, y, z))
    x, y, z = x - math.floor(x), y - math.floor(y), z - math.floor(z)
    u, v, w = fade(x), fade(y), fade(z)
    A = P[X] + Y; AA = P[A] + Z; AB = P[A + 1] + Z
    B = P[X + 1] + Y; BA = P[B] + Z; BB = P[B + 1] + Z
    n = lerp(w, lerp(v, lerp(u, grad(P[AA], x, y, z), grad(P[BA], x - 1, y, z)),
                     lerp(u, grad(P[AB], x, y - 1, z), grad(P[BB], x - 1, y - 1, z))),
             lerp(v, lerp(u, grad(P[AA + 1], x, y, z - 1), grad(P[BA + 1], x - 1, y, z - 1)),
                  lerp(u, grad(P[AB + 1], x, y - 1, z - 1), grad(P[BB + 1], x - 1, y - 1, z - 1))))
    return (n + 1.0) * 0.5


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def simplex(x):
    x = f32(x)
    i0 = int(x) if x > 0 else int(x) - 1
    x0 = f32(x - f32(float(i0)))
    x1 = f32(x0 - 1.0)

    def g(i):
        h = PERM[i & 255] & 15
        v = f32(1.0 + (h & 7))
        return -v if h & 8 else v

    g0, g1 = g(i0), g(i0 + 1)
    x20 = f32(x0 * x0); t0 = f32(1 - x20); t20 = f32(t0 * t0); t40 = f32(t20 * t20)
    x21 = f32(x1 * x1); t1 = f32(1 - x21); t21 = f32(t1 * t1); t41 = f32(t21 * t21)
    n0 = f32(f32(t40 * g0) * x0)
    n1 = f32(f32(t41 * g1) * x1)
    d = f32(f32(f32(t20 * t0) * g0) * x20)
    d = f32(d + f32(f32(f32(t21 * t1) * g1) * x21))
    d = f32(d * -8.0)
    d = f32(d + f32(f32(t40 * g0) + f32(t41 * g1)))
    return f32(0.25 * f32(n0 + n1)), f32(d * 0.25)


if __name__ == '__main__':
    for p in [(3.14, 42, 7), (0.5, 0.5, 0.5), (-1.25, 2.75, 0.3), (10.1, -20.2, 30.3),
              (123.456, 0.001, -77.7), (0.1, 0.2, 0.3), (-0.7, -0.8, -0.9)]:
        print('perlin', p, repr(perlin(*p)))
    for x in ['0.5', '0.25', '1.75', '-0.5', '-3.3', '12.625', '100.1', '-77.77', '1000.001']:
        v, d = simplex(float(x))
        print('simplex %sf %.9gf %.9gf' % (x, v, d))
