#!/usr/bin/env python3
"""Draws the application icons (a dark rounded square with a light ring) and
writes the files the build configuration names under icons/. Run by hand
when the design changes; the results are committed."""
import struct
import zlib
from pathlib import Path

DARK = (0x1F, 0x29, 0x37, 0xFF)
LIGHT = (0xF9, 0xFA, 0xFB, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(x, y, size):
    # Sample the centre of the pixel in a 0..1 square.
    u, v = (x + 0.5) / size, (y + 0.5) / size
    radius = 0.22
    cu, cv = min(max(u, radius), 1 - radius), min(max(v, radius), 1 - radius)
    if (u - cu) ** 2 + (v - cv) ** 2 > radius**2:
        return CLEAR
    d = ((u - 0.5) ** 2 + (v - 0.5) ** 2) ** 0.5
    return LIGHT if 0.2 <= d <= 0.31 else DARK


def png(size):
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y, size)) for x in range(size)) for y in range(size)
    )

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def ico(sizes):
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def icns():
    entries = [(b"ic07", png(128)), (b"ic08", png(256)), (b"ic09", png(512))]
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


icons = Path(__file__).resolve().parent.parent / "icons"
icons.mkdir(exist_ok=True)
(icons / "32x32.png").write_bytes(png(32))
(icons / "128x128.png").write_bytes(png(128))
(icons / "128x128@2x.png").write_bytes(png(256))
(icons / "icon.ico").write_bytes(ico([16, 32, 48, 64, 128, 256]))
(icons / "icon.icns").write_bytes(icns())
