#!/usr/bin/env python3
"""Writes the four 16x16 RGBA PNG power-up icons the HUD shows beside the timers.

Usage: makePowerupIcons.py OUTPUT_DIR

Makes OUTPUT_DIR/p_stealth.png (a pale blue ring), p_gpod.png (a gold disc), p_invul.png (a
green diamond) and p_scatter.png (a magenta cross), each with a dark outline so it reads on any
background. Only the standard library is used and nothing varies between runs, so the files are
byte-identical on every build.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from iconPainter import write_icons  # noqa: E402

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


GROW = [(dx, dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]  # a one-pixel outline


if __name__ == "__main__":
    sys.exit(write_icons(sys.argv, "makePowerupIcons.py", ICONS, SIZE, SAMPLES, OUTLINE, GROW))
