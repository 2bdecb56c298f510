#!/usr/bin/env python3
"""Writes the default mouse cursor, a 32x32 RGBA PNG arrow with its tip at (0, 0).

Usage: makeCursor.py OUTPUT.png

Only the standard library is used and nothing varies between runs (no time or text chunks), so
the file is byte-identical on every build.
"""
import struct
import sys
import zlib

SIZE = 32

# The arrow's outline in pixel units, tip at the top-left corner.
ARROW = [(0.0, 0.0), (0.0, 22.0), (5.5, 17.0), (9.5, 26.0), (13.0, 24.5), (9.0, 15.5), (16.0, 15.5)]

FILL = (255, 255, 255, 255)
EDGE = (0, 0, 0, 255)
SAMPLES = 4  # per axis, for the coverage of each pixel


def inside(points, x, y):
    """Even-odd rule point-in-polygon test."""
    result = False
    n = len(points)
    for i in range(n):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % n]
        if (y0 > y) != (y1 > y):
            cross = x0 + (y - y0) * (x1 - x0) / (y1 - y0)
            if x < cross:
                result = not result
    return result


def distance_to_outline(points, x, y):
    best = None
    n = len(points)
    for i in range(n):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % n]
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        d = (px * px + py * py) ** 0.5
        best = d if best is None or d < best else best
    return best


def pixel(px, py):
    """Black outline about 1.2 pixels wide around a white body, anti-aliased by supersampling."""
    body = edge = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            d = distance_to_outline(ARROW, x, y)
            if inside(ARROW, x, y):
                if d < 1.2:
                    edge += 1
                else:
                    body += 1
            elif d < 0.6:
                edge += 1
    total = SAMPLES * SAMPLES
    covered = body + edge
    if covered == 0:
        return (0, 0, 0, 0)
    # Colour: the mix of the covered samples; alpha: the covered share.
    r = (FILL[0] * body + EDGE[0] * edge) // covered
    g = (FILL[1] * body + EDGE[1] * edge) // covered
    b = (FILL[2] * body + EDGE[2] * edge) // covered
    a = (255 * covered + total // 2) // total
    return (r, g, b, a)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: makeCursor.py OUTPUT.png\n")
        return 2
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as out:
        out.write(png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
