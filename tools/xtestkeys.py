#!/usr/bin/env python3
"""Sends exact key presses and releases to an X server through XTEST.

Each key is sent as the one keycode of its keysym, with nothing added: a
right modifier goes without the left one, and a keypad key goes as it is
whatever the Num Lock state (tap Num_Lock to change that state). The
events go where the server sends the keyboard: the window with the input
focus. DISPLAY names the server.

Usage: xtestkeys.py [--delay MS] ACTION KEYSYM [ACTION KEYSYM ...]
  ACTION is down, up or tap (down, then up); KEYSYM an X keysym name such
  as Control_R, KP_1, Num_Lock or w, or #N for the key of keycode N
  whatever the layout puts on it.
Example: xtestkeys.py down Control_R tap l up Control_R
"""
import ctypes
import os
import sys
import time


def fail(message):
    print(f"xtestkeys: {message}", file=sys.stderr)
    sys.exit(2)


def load(name):
    try:
        return ctypes.CDLL(name)
    except OSError:
        fail(f"cannot load {name} (install libxtst6 and libx11-6)")


def main(argv):
    if not argv or argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if argv else 2
    delay = 0.02
    if argv[0] == "--delay":
        if len(argv) < 2 or not argv[1].isdigit():
            fail("--delay takes a number of milliseconds")
        delay = int(argv[1]) / 1000.0
        argv = argv[2:]
    if not argv or len(argv) % 2:
        fail("give pairs of ACTION KEYSYM (see --help)")

    x11 = load("libX11.so.6")
    xtst = load("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 4
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

    # Every pair is checked before anything is sent: a typo sends nothing.
    display = x11.XOpenDisplay(None)
    if not display:
        fail(f"cannot open the display {os.environ.get('DISPLAY', '(DISPLAY is not set)')}")
    numbers = [ctypes.c_int() for _ in range(4)]
    if not xtst.XTestQueryExtension(display, *[ctypes.byref(n) for n in numbers]):
        fail("the X server has no XTEST extension")
    steps = []
    for action, name in zip(argv[0::2], argv[1::2]):
        if action not in ("down", "up", "tap"):
            fail(f"unknown action '{action}' (down, up or tap)")
        if name.startswith("#"):
            if not name[1:].isdigit() or not 8 <= int(name[1:]) <= 255:
                fail(f"'{name}' is not a keycode from #8 to #255")
            keycode = int(name[1:])
        else:
            keysym = x11.XStringToKeysym(name.encode())
            if keysym == 0:
                fail(f"unknown keysym '{name}'")
            keycode = x11.XKeysymToKeycode(display, keysym)
            if keycode == 0:
                fail(f"the keyboard has no key for '{name}'")
        if action in ("down", "tap"):
            steps.append((keycode, 1))
        if action in ("up", "tap"):
            steps.append((keycode, 0))
    for keycode, press in steps:
        xtst.XTestFakeKeyEvent(display, keycode, press, 0)
        x11.XSync(display, 0)
        time.sleep(delay)
    x11.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
