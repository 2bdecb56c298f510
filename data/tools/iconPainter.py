"""Paints small RGBA PNG icons from shape functions: each pixel's coverage by supersampling, the
shape in its colour over a dark outline grown around it. Only the standard library is used and
nothing varies between runs, so the files are byte-identical on every build.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makeCursor import chunk  # noqa: E402


def coverage(shape, px, py, grow, samples):
    """The share of the pixel's samples* samples points where the shape, moved by any offset of
    grow, covers the point."""
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            x = px + (sx + 0.5) / samples
            y = py + (sy + 0.5) / samples
            if any(shape(x + dx, y + dy) for dx, dy in grow):
                hits += 1
    return hits / (samples * samples)


def pixel(shape, colour, outline, grow, samples, px, py):
    """The shape in its colour over the outline it grows by grow, anti-aliased."""
    edge = coverage(shape, px, py, grow, samples)
    if edge == 0:
        return (0, 0, 0, 0)
    body = coverage(shape, px, py, [(0, 0)], samples)
    mix = body / edge
    rgb = tuple(int(round(c * mix + o * (1 - mix))) for c, o in zip(colour, outline))
    return rgb + (int(round(255 * edge)),)


def write_png(path, size, paint):
    """A size x size RGBA PNG whose pixel (x, y) is paint(x, y)."""
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter: none
        for x in range(size):
            rows.extend(paint(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def write_icons(argv, script, icons, size, samples, outline, grow):
    """The command line of an icon script: writes OUTPUT_DIR/<file> for each (file, shape, colour)."""
    if len(argv) != 2:
        sys.stderr.write("usage: %s OUTPUT_DIR\n" % script)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, shape, colour in icons:
        write_png(os.path.join(argv[1], name), size,
                  lambda x, y: pixel(shape, colour, outline, grow, samples, x, y))
    return 0
