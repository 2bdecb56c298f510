#!/usr/bin/env python3
"""Writes the four 16x16 RGBA PNG power-up icons the HUD shows beside the timers.

Usage: makePowerupIcons.py OUTPUT_DIR

Makes OUTPUT_DIR/p_stealth.png (a pale blue ring), p_gpod.png (a gold disc), p_invul.png (a
green diamond) and p_scatter.png (a magenta cross), each with a dark outline so it reads on any
background. Only the standard library is used and nothing varies between runs, so the files are
byte-identical on every build.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makeCursor import chunk  # noqa: E402

SIZE = 16
SAMPLES = 4  # per axis, for the coverage of each pixel
OUTLINE = (16, 16, 16)


def ring(x, y):
    d = ((x - 8) ** 2 + (y - 8) ** 2) ** 0.5
    return 4.0 <= d <= 7.0


def disc(x, y):
    return (x - 8) ** 2 + (y - 8) ** 2 <= 6.5 ** 2


def diamond(x, y):
    return abs(x - 8) + abs(y - 8) <= 7.0


def cross(x, y):
    u, v = abs((x - 8) + (y - 8)), abs((x - 8) - (y - 8))
    return (u <= 2.2 or v <= 2.2) and abs(x - 8) <= 7.0 and abs(y - 8) <= 7.0


ICONS = [
    ("p_stealth.png", ring, (150, 190, 255)),
    ("p_gpod.png", disc, (255, 200, 40)),
    ("p_invul.png", diamond, (60, 230, 90)),
    ("p_scatter.png", cross, (235, 60, 220)),
]


def coverage(shape, px, py, grow):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            if any(shape(x + dx, y + dy) for dx, dy in grow):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def pixel(shape, colour, px, py):
    """The shape in its colour over a one-pixel dark outline, anti-aliased by supersampling."""
    body = coverage(shape, px, py, [(0, 0)])
    edge = coverage(shape, px, py, [(dx, dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)])
    if edge == 0:
        return (0, 0, 0, 0)
    mix = body / edge
    rgb = tuple(int(round(c * mix + o * (1 - mix))) for c, o in zip(colour, OUTLINE))
    return rgb + (int(round(255 * edge)),)


def write_png(path, shape, colour):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            rows.extend(pixel(shape, colour, x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: makePowerupIcons.py OUTPUT_DIR\n")
        return 2
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, shape, colour in ICONS:
        write_png(os.path.join(sys.argv[1], name), shape, colour)
    return 0


if __name__ == "__main__":
    sys.exit(main())
