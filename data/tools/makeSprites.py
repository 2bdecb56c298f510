#!/usr/bin/env python3
"""Draws the texture of a sprite sheet from its sprite list.

Usage: makeSprites.py STYLE LIST_sprite.txt OUTPUT.tga

The list is the sheet's own file (the one the game reads): its "sprite number x y width height"
lines say where each sprite goes. The texture is the smallest power-of-two picture that holds
every rectangle, written as an uncompressed 32-bit TGA (bottom row first), transparent outside
the sprites. STYLE says what a sprite looks like:

  segments  the digital clock: sprites 0 to 6 are seven-segment bars (a rectangle wider than
            tall is a horizontal bar, else a vertical one) with bevelled ends, sprite 7 a round
            dot; white, the shape in the alpha channel.
  thermo    the thermometer: frame k of n shows a quarter ring around the frame's bottom-left
            corner, filled from the horizontal towards the vertical by k / (n - 1), blue to red.
  glow      particle light: a white disc whose alpha falls from the centre to the rim (a hot
            core and a soft halo); every sprite alike.
  smoke     particle smoke: a white puff, lumpy at the rim (a fixed pattern of bumps), its
            alpha falling softly outwards; every sprite alike.
  laser     a beam's frames: a white core across the width of each frame (the beam's length
            runs along its height) whose breadth pulses from frame to frame, fading to the sides.
  flare     lens-flare pieces by number: 0 a soft round glow, 1 a ring, 2 a six-sided disc,
            3 a star of four thin rays; white, the shape in the alpha channel.
  fireball  an explosion's frames: frame k of n is a ball that grows and thins from a white
            core to a ring, its alpha fading as k / (n - 1) goes to 1.

Only the standard library is used and nothing varies between runs, so the output is
byte-identical on every build.
"""
import math
import re
import struct
import sys

SAMPLES = 4  # per axis, for the coverage of each pixel


def read_list(path):
    sprites = []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.split("//", 1)[0].strip()
            m = re.match(r"sprite\s+(-?\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)$", line)
            if m:
                sprites.append(tuple(int(v) for v in m.groups()))
    if not sprites:
        raise SystemExit("makeSprites.py: %s lists no sprites" % path)
    return sprites


def power_of_two(n):
    p = 1
    while p < n:
        p *= 2
    return p


def coverage(inside, px, py):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def bar(width, height):
    """A bar filling width x height with 45-degree points at both ends."""
    horizontal = width > height
    length, thickness = (width, height) if horizontal else (height, width)
    half = thickness / 2.0

    def inside(x, y):
        u, v = (x, y) if horizontal else (y, x)
        across = abs(v - half)
        return across <= half and min(u, length - u) >= across

    return inside


def dot(width, height):
    r = min(width, height) / 2.0

    def inside(x, y):
        return (x - width / 2.0) ** 2 + (y - height / 2.0) ** 2 <= r * r

    return inside


def draw_segments(pixels, stride, sprite):
    number, x0, y0, w, h = sprite
    inside = dot(w, h) if number == 7 else bar(w, h)
    for y in range(h):
        for x in range(w):
            a = round(255 * coverage(inside, x, y))
            pixels[(y0 + y) * stride + x0 + x] = (255, 255, 255, a)


def draw_thermo(pixels, stride, sprite, index, count):
    _, x0, y0, w, h = sprite
    fill = index / (count - 1) if count > 1 else 1.0
    outer = min(w, h) - 3.0
    inner = outer - 10.0

    def ring(px, py):
        r = math.hypot(px, h - py)
        return inner <= r <= outer

    def filled(px, py):
        return ring(px, py) and math.atan2(h - py, px) <= fill * math.pi / 2 + 1e-9

    def rim(px, py):
        r = math.hypot(px, h - py)
        return inner <= r <= inner + 1.0 or outer - 1.0 <= r <= outer

    for y in range(h):
        for x in range(w):
            lit = coverage(filled, x, y)
            edge = coverage(rim, x, y)
            body = coverage(ring, x, y)
            # The lit part runs from blue at the horizontal to red at the vertical.
            t = math.atan2(h - (y + 0.5), x + 0.5) / (math.pi / 2)
            hot = (round(60 + 195 * t), round(140 - 80 * t), round(255 - 225 * t))
            dim = (90, 110, 140)
            a = max(lit, 0.25 * body, 0.6 * edge)
            if a <= 0:
                continue
            mix = lit / a if a > 0 else 0.0
            colour = tuple(round(dim[i] + (hot[i] - dim[i]) * mix) for i in range(3))
            pixels[(y0 + y) * stride + x0 + x] = colour + (round(255 * a),)


def draw_glow(pixels, stride, sprite):
    _, x0, y0, w, h = sprite
    for y in range(h):
        for x in range(w):
            dx = (x + 0.5 - w / 2.0) / (w / 2.0)
            dy = (y + 0.5 - h / 2.0) / (h / 2.0)
            r = math.hypot(dx, dy)
            if r >= 1.0:
                continue
            a = (1.0 - r) ** 2 * 0.75 + max(0.0, 1.0 - r * 3.0) * 0.25
            pixels[(y0 + y) * stride + x0 + x] = (255, 255, 255, round(255 * min(1.0, a)))


def draw_smoke(pixels, stride, sprite):
    _, x0, y0, w, h = sprite
    for y in range(h):
        for x in range(w):
            dx = (x + 0.5 - w / 2.0) / (w / 2.0)
            dy = (y + 0.5 - h / 2.0) / (h / 2.0)
            r = math.hypot(dx, dy)
            angle = math.atan2(dy, dx)
            rim = 0.85 + 0.1 * math.sin(angle * 5.0) + 0.05 * math.sin(angle * 11.0 + 1.0)
            if r >= rim:
                continue
            a = (1.0 - r / rim) ** 1.5 * 0.8
            shade = round(200 + 55 * (1.0 - r / rim))
            pixels[(y0 + y) * stride + x0 + x] = (shade, shade, shade, round(255 * a))


def draw_fireball(pixels, stride, sprite, index, count):
    _, x0, y0, w, h = sprite
    k = index / (count - 1) if count > 1 else 0.0
    outer = 0.45 + 0.5 * k
    inner = max(0.0, outer - 0.9 + 0.6 * k)
    fade = 1.0 - 0.8 * k
    for y in range(h):
        for x in range(w):
            dx = (x + 0.5 - w / 2.0) / (w / 2.0)
            dy = (y + 0.5 - h / 2.0) / (h / 2.0)
            r = math.hypot(dx, dy)
            if r >= outer or r < inner * 0.5:
                continue
            body = (1.0 - r / outer) ** 0.7
            hot = max(0.0, 1.0 - r / outer * 1.6) * (1.0 - k)
            colour = (255, round(140 + 115 * hot), round(40 + 215 * hot))
            pixels[(y0 + y) * stride + x0 + x] = colour + (round(255 * min(1.0, body * fade)),)


def draw_laser(pixels, stride, sprite, index, count):
    _, x0, y0, w, h = sprite
    breadth = 0.18 + 0.08 * math.sin(2.0 * math.pi * index / max(count, 1))
    for y in range(h):
        for x in range(w):
            u = (x + 0.5) / w - 0.5
            a = math.exp(-(u / breadth) ** 2)
            core = math.exp(-(u / (breadth * 0.35)) ** 2)
            colour = (round(120 + 135 * core), round(180 + 75 * core), 255)
            pixels[(y0 + y) * stride + x0 + x] = colour + (round(255 * a),)


def draw_flare(pixels, stride, sprite):
    number, x0, y0, w, h = sprite
    for y in range(h):
        for x in range(w):
            dx = (x + 0.5 - w / 2.0) / (w / 2.0)
            dy = (y + 0.5 - h / 2.0) / (h / 2.0)
            r = math.hypot(dx, dy)
            if number == 0:
                a = max(0.0, 1.0 - r) ** 2
            elif number == 1:
                a = max(0.0, 1.0 - abs(r - 0.8) / 0.12) * 0.8
            elif number == 2:
                angle = math.atan2(dy, dx)
                edge = math.cos(math.pi / 6) / math.cos((angle % (math.pi / 3)) - math.pi / 6)
                a = 0.5 if r <= 0.85 * edge else 0.0
            else:
                a = max(0.0, 1.0 - r) * max(math.exp(-(dx / 0.06) ** 2), math.exp(-(dy / 0.06) ** 2))
            if a > 0.0:
                pixels[(y0 + y) * stride + x0 + x] = (255, 255, 255, round(255 * min(1.0, a)))


def write_tga(path, width, height, pixels):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8)
    body = bytearray()
    for y in range(height - 1, -1, -1):
        for x in range(width):
            r, g, b, a = pixels[y * width + x]
            body.extend((b, g, r, a))
    with open(path, "wb") as out:
        out.write(header + bytes(body))


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("segments", "thermo", "glow", "smoke", "fireball", "laser", "flare"):
        sys.stderr.write("usage: makeSprites.py segments|thermo|glow|smoke|fireball|laser|flare LIST_sprite.txt OUTPUT.tga\n")
        return 2
    style, list_path, out = sys.argv[1:]
    sprites = read_list(list_path)
    width = power_of_two(max(x + w for _, x, _, w, _ in sprites))
    height = power_of_two(max(y + h for _, _, y, _, h in sprites))
    pixels = [(0, 0, 0, 0)] * (width * height)
    for index, sprite in enumerate(sprites):
        if style == "segments":
            draw_segments(pixels, width, sprite)
        elif style == "thermo":
            draw_thermo(pixels, width, sprite, index, len(sprites))
        elif style == "glow":
            draw_glow(pixels, width, sprite)
        elif style == "smoke":
            draw_smoke(pixels, width, sprite)
        elif style == "flare":
            draw_flare(pixels, width, sprite)
        elif style == "laser":
            draw_laser(pixels, width, sprite, index, len(sprites))
        else:
            draw_fireball(pixels, width, sprite, index, len(sprites))
    write_tga(out, width, height, pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
