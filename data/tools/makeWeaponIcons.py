#!/usr/bin/env python3
"""Writes the weapon quick-select wheel's icons, one 64x64 RGBA PNG per weapon definition.

Usage: makeWeaponIcons.py OUTPUT_DIR

Makes OUTPUT_DIR/<name>.png for Pulse (an orange disc with a bright core), Vulcan (three grey
barrels), Fusion (a yellow-green four-pointed star), OrbitPulsar (a violet ring with two moons),
Seeker (a red arrow) and ProxMine (a dark teal spiked ball). Each shape stands inside a
transparent border of the power-of-two picture, over a dark outline so that it reads on the
wheel's green ring. Only the standard library is used and nothing varies between runs.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from iconPainter import write_icons  # noqa: E402

SIZE = 64
C = SIZE / 2
SAMPLES = 3  # per axis, for the coverage of each pixel
OUTLINE = (12, 12, 12)


def pulse(x, y):
    return (x - C) ** 2 + (y - C) ** 2 <= 20.0 ** 2


def vulcan(x, y):
    for cx in (C - 12, C, C + 12):
        if abs(x - cx) <= 4.0 and 8.0 <= y <= 52.0:
            return True
    return abs(y - 46.0) <= 5.0 and abs(x - C) <= 18.0


def fusion(x, y):
    u, v = abs(x - C), abs(y - C)
    return (u / 26.0) ** 0.5 + (v / 26.0) ** 0.5 <= 1.0 or u * u + v * v <= 49.0


def orbitpulsar(x, y):
    d = math.hypot(x - C, y - C)
    if 12.0 <= d <= 18.0:
        return True
    return math.hypot(x - (C + 20), y - (C - 16)) <= 6.0 or math.hypot(x - (C - 20), y - (C + 16)) <= 6.0


def seeker(x, y):
    # A head pointing up, a body, and two fins.
    if y >= 8.0 and y <= 24.0 and abs(x - C) <= (y - 8.0) * 0.75:
        return True
    if abs(x - C) <= 5.0 and 24.0 <= y <= 50.0:
        return True
    return 38.0 <= y <= 54.0 and abs(x - C) <= 5.0 + (y - 38.0) * 0.8


def proxmine(x, y):
    dx, dy = x - C, y - C
    d = math.hypot(dx, dy)
    if d <= 14.0:
        return True
    a = math.atan2(dy, dx)
    spike = abs(((a / (2 * math.pi) * 8.0) % 1.0) - 0.5)  # 0.5 at a spike's axis
    return d <= 14.0 + 12.0 * max(0.0, spike * 2.0 - 0.6) / 0.4


ICONS = [
    ("Pulse", pulse, (255, 140, 30)),
    ("Vulcan", vulcan, (170, 178, 190)),
    ("Fusion", fusion, (190, 240, 50)),
    ("OrbitPulsar", orbitpulsar, (170, 90, 255)),
    ("Seeker", seeker, (235, 40, 40)),
    ("ProxMine", proxmine, (40, 190, 170)),
]

GROW = [(dx, dy) for dx in (-2, 0, 2) for dy in (-2, 0, 2)]  # a two-pixel outline


if __name__ == "__main__":
    FILES = [(name + ".png", shape, colour) for name, shape, colour in ICONS]
    sys.exit(write_icons(sys.argv, "makeWeaponIcons.py", FILES, SIZE, SAMPLES, OUTLINE, GROW))
