"""The engine's 15-bit generator and its single-precision rounding, shared by
the Python references that draw from the generator as the engine does."""
import struct


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


class Rand:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def __call__(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF
