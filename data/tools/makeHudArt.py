#!/usr/bin/env python3
"""Writes the HUD's pictures: the reticle, the trackers' bracket and the Vintra-style bars.

Usage: makeHudArt.py OUTPUT_DIR

Makes in OUTPUT_DIR, each RGBA PNG distinct in shape and colour:
  hud_crosshair_large.png   128x128  a green ring with four inward ticks and a centre dot
  hud_crosshair_simple.png   64x64   a yellow cross with an open centre
  hud_crosshair_bar.png     320x32   ten square frames of a gauge, full (frame 0) to nearly empty,
                                     in white (the reticle colours it by its vertices)
  hud_orbital.png            32x32   an orange disc with a dark core
  hud_powerpod.png           32x32   a violet diamond
  hud_target.png             32x32   the upper-left corner of a bracket frame, white
  hud_vintra_shield_bar.png 128x16   a blue bar with a lighter top edge
  hud_vintra_hull_bar.png   128x16   a red bar with a lighter top edge
  hud_vintra_nitro_bar.png  128x16   a green bar with a lighter top edge
  hud_vintra_tlback.png     256x64   a translucent dark panel with a teal border
  hud_vintra_player_barframe.png 128x16  a grey frame around an empty bar
  hud_vintra_boss_barframe.png   256x16  an amber frame around an empty bar
Only the standard library is used and nothing varies between runs, so the files are
byte-identical on every build.
"""
import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makeCursor import chunk  # noqa: E402

SAMPLES = 3  # per axis, for the coverage of each pixel


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def shaped(shape, colour):
    """A pixel function: the shape's coverage (supersampled) as the alpha of one colour."""

    def pixel(px, py):
        hits = 0
        for sy in range(SAMPLES):
            for sx in range(SAMPLES):
                if shape(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                    hits += 1
        a = int(round(255 * hits / (SAMPLES * SAMPLES)))
        return colour + (a,) if a else (0, 0, 0, 0)

    return pixel


def large_crosshair(x, y):
    dx, dy = x - 64, y - 64
    d = math.hypot(dx, dy)
    ring = 44 <= d <= 50
    ticks = (abs(dx) <= 2.5 and 24 <= abs(dy) <= 44) or (abs(dy) <= 2.5 and 24 <= abs(dx) <= 44)
    return ring or ticks or d <= 3


def simple_crosshair(x, y):
    dx, dy = abs(x - 32), abs(y - 32)
    return (dx <= 2 and 8 <= dy <= 28) or (dy <= 2 and 8 <= dx <= 28)


def gauge_strip(px, py):
    frame, x = divmod(px, 32)
    level = 10 - frame  # tenths still full
    inside = 3 <= x <= 28 and 3 <= py <= 28
    border = (1 <= x <= 30 and 1 <= py <= 30) and not inside
    filled = inside and py >= 28 - level * 2.5
    if filled:
        return (255, 255, 255, 255)
    if border:
        return (255, 255, 255, 160)
    return (0, 0, 0, 0)


def orbital(px, py):
    d = math.hypot(px + 0.5 - 16, py + 0.5 - 16)
    if d <= 5:
        return (90, 30, 0, 255)
    if d <= 13:
        return (255, 140, 20, 255)
    if d <= 14:
        return (255, 140, 20, 128)
    return (0, 0, 0, 0)


def powerpod(x, y):
    return abs(x - 16) + abs(y - 16) <= 13


def target_corner(x, y):
    return (4 <= x <= 28 and 4 <= y <= 9) or (4 <= x <= 9 and 4 <= y <= 28)


def bar(colour):
    light = tuple(min(255, c + 90) for c in colour)

    def pixel(px, py):
        if py < 2 or py > 13:
            return (0, 0, 0, 0)
        return (light if py < 5 else colour) + (255,)

    return pixel


def frame(colour, width):
    def pixel(px, py):
        edge = px < 2 or px >= width - 2 or py < 2 or py >= 14
        return colour + (255,) if edge else (0, 0, 0, 0)

    return pixel


def panel(px, py):
    if px < 2 or px >= 254 or py < 2 or py >= 62:
        return (40, 200, 190, 255)
    return (10, 24, 30, 170)


PICTURES = [
    ("hud_crosshair_large.png", 128, 128, shaped(large_crosshair, (80, 255, 120))),
    ("hud_crosshair_simple.png", 64, 64, shaped(simple_crosshair, (255, 230, 60))),
    ("hud_crosshair_bar.png", 320, 32, gauge_strip),
    ("hud_orbital.png", 32, 32, orbital),
    ("hud_powerpod.png", 32, 32, shaped(powerpod, (190, 90, 255))),
    ("hud_target.png", 32, 32, shaped(target_corner, (255, 255, 255))),
    ("hud_vintra_shield_bar.png", 128, 16, bar((40, 110, 255))),
    ("hud_vintra_hull_bar.png", 128, 16, bar((220, 40, 50))),
    ("hud_vintra_nitro_bar.png", 128, 16, bar((40, 200, 60))),
    ("hud_vintra_tlback.png", 256, 64, panel),
    ("hud_vintra_player_barframe.png", 128, 16, frame((170, 170, 170), 128)),
    ("hud_vintra_boss_barframe.png", 256, 16, frame((255, 170, 30), 256)),
]


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: makeHudArt.py OUTPUT_DIR\n")
        return 2
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, width, height, pixel in PICTURES:
        write_png(os.path.join(sys.argv[1], name), width, height, pixel)
    return 0


if __name__ == "__main__":
    sys.exit(main())
