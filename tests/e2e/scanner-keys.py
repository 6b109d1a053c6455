#!/usr/bin/env python3
# Types X key names as a barcode scanner does: every press and release goes to
# the X server in one write (XTEST, through the system's libX11 and libXtst),
# so the server takes them back to back and stamps them within a millisecond
# or two, however busy the machine. A tool that sends key by key (xdotool)
# lets a loaded X server take the first key alone and the rest tens of
# milliseconds later, which no scanner does.
#
# usage: scanner-keys.py [--code-gap-ms N] KEYNAME...
#   (X key names: 8, a, Return, minus, asterisk). With --code-gap-ms, each
#   code (its keys up to Return) goes in a write of its own, N ms after the
#   last: a scanner that sends stored codes one after another takes that long
#   to type each.
#
# Prints "sent {ns}" for each write: CLOCK_MONOTONIC (the X server's clock
# for its key times) as the write left, so a caller can time from the
# scanner's act.
import ctypes
import ctypes.util
import sys
import time


def library(name, fallback):
    return ctypes.CDLL(ctypes.util.find_library(name) or fallback)


x11 = library("X11", "libX11.so.6")
xtst = library("Xtst", "libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XKeycodeToKeysym.restype = ctypes.c_ulong
x11.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def main(args):
    gap_ms = 0
    if args[:1] == ["--code-gap-ms"]:
        gap_ms = float(args[1])
        args = args[2:]
    names = args
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("scanner-keys: no X display")
    shift = x11.XKeysymToKeycode(display, x11.XStringToKeysym(b"Shift_L"))
    strokes = []
    for name in names:
        keysym = x11.XStringToKeysym(name.encode())
        code = x11.XKeysymToKeycode(display, keysym) if keysym else 0
        if not code:
            sys.exit(f"scanner-keys: no key types {name!r}")
        # A character on a key's second level (asterisk, underscore) needs Shift.
        shifted = x11.XKeycodeToKeysym(display, code, 0) != keysym
        strokes.append((code, shifted))
    enter = x11.XKeysymToKeycode(display, x11.XStringToKeysym(b"Return"))

    def write():
        print(f"sent {time.clock_gettime_ns(time.CLOCK_MONOTONIC)}", flush=True)
        x11.XSync(display, 0)

    # Queued by Xlib, written at once by the sync after them.
    for index, (code, shifted) in enumerate(strokes):
        if shifted:
            xtst.XTestFakeKeyEvent(display, shift, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        if shifted:
            xtst.XTestFakeKeyEvent(display, shift, 0, 0)
        if gap_ms > 0 and code == enter and index < len(strokes) - 1:
            write()
            time.sleep(gap_ms / 1000)
    write()
    x11.XCloseDisplay(display)


if __name__ == "__main__":
    main(sys.argv[1:])
