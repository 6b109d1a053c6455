#!/usr/bin/env python3
"""Draws the application icons (a dark rounded square with a light ring) and
writes the files the build configuration names under icons/, and the page's
logo (the same square with the light Q of the page icon) into the page's
assets. Run by hand when the design changes; the results are committed."""
import struct
import zlib
from pathlib import Path

DARK = (0x1F, 0x29, 0x37, 0xFF)
LIGHT = (0xF9, 0xFA, 0xFB, 0xFF)
CLEAR = (0, 0, 0, 0)


def inside_square(u, v):
    # The rounded square that every mark sits on, in a 0..1 square.
    radius = 0.22
    cu, cv = min(max(u, radius), 1 - radius), min(max(v, radius), 1 - radius)
    return (u - cu) ** 2 + (v - cv) ** 2 <= radius**2


def pixel(x, y, size):
    # Sample the centre of the pixel in a 0..1 square.
    u, v = (x + 0.5) / size, (y + 0.5) / size
    if not inside_square(u, v):
        return CLEAR
    d = ((u - 0.5) ** 2 + (v - 0.5) ** 2) ** 0.5
    return LIGHT if 0.2 <= d <= 0.31 else DARK


def logo_colour(u, v):
    # The page icon's mark on a 32-unit grid: a ring of radii 7 and 10 about
    # the centre and a tail at 45 degrees to the lower right.
    if not inside_square(u, v):
        return CLEAR
    x, y = u * 32, v * 32
    d = ((x - 16) ** 2 + (y - 16) ** 2) ** 0.5
    if 7 <= d <= 10:
        return LIGHT
    along = ((x - 21) + (y - 21)) / 2**0.5
    across = abs((x - 21) - (y - 21)) / 2**0.5
    if 0 <= along <= 7.8 and across <= 1.5:
        return LIGHT
    return DARK


def logo_pixel(x, y, size, samples=4):
    # Averaged over samples x samples points, so the edges are smooth.
    total = [0, 0, 0, 0]
    for i in range(samples):
        for j in range(samples):
            colour = logo_colour((x + (i + 0.5) / samples) / size, (y + (j + 0.5) / samples) / size)
            for k in range(4):
                total[k] += colour[k] * colour[3] if k < 3 else colour[3]
    alpha = total[3]
    if alpha == 0:
        return CLEAR
    # Colours are averaged by weight of alpha (not premultiplied in the file).
    return tuple(round(total[k] / alpha) for k in range(3)) + (round(alpha / samples**2),)


def png(size, draw=pixel):
    rows = b"".join(
        b"\x00" + b"".join(bytes(draw(x, y, size)) for x in range(size)) for y in range(size)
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

# The page imports the logo; its build gives it a content-hashed name.
page_assets = icons.parent / "ui" / "src" / "assets"
page_assets.mkdir(exist_ok=True)
(page_assets / "quorvanta-logo.png").write_bytes(png(256, logo_pixel))
