#!/usr/bin/env python3
"""Writes the two lookup textures of the morphological anti-aliasing pass (SMAA) as a C++ source.

Usage: makeSMAATextures.py OUTPUT.cpp

The output defines g_smaaLookupTexels: the area texture (160 x 560, two bytes per texel, red
then green) immediately followed by the search texture (64 x 16, one byte per texel), each stored
first row first. Only the standard library is used and nothing varies between runs, so the file
is byte-identical on every build.

Search texture
--------------
The blending-weight pass walks along a horizontal edge two pixels at a time, reading the edges
texture with one bilinear fetch placed a quarter pixel towards the walk and an eighth of a pixel
towards the row above the edge. Each channel of that fetch mixes four edge bits with the weights
21/32 (the pixel itself), 7/32 (the next pixel of the walk), 3/32 (the pixel itself, one row up)
and 1/32 (the next pixel, one row up), so 32 x value is an integer that names the four bits
whenever it is a sum of distinct weights. The texture turns the last fetch of a walk into the
number of pixels (0, 1 or 2) by which the edge still continues past the fetch position, stored as
127 x count: the left walk in columns 0 to 32, the right walk in columns 33 to 65, indexed by
32 x the red (crossing edges) value; rows are indexed by 32 - 32 x the green (edge) value. Only
rows 0 to 15 and columns 0 to 63 are kept: every value outside reads as 0 through clamping, and
every value that names no bit combination is 0.

Area texture
------------
For an edge segment of length d = left + right + 1 pixels, the silhouette is rebuilt as a line
from the middle of the crossing edge at each end that has one (half a pixel below or above the
edge line) to the middle of the segment (an L shape with one crossing edge, a U shape with two
on the same side, smoothed towards half its area for short segments) or straight to the other
end (a Z shape, crossings on opposite sides). An end with crossing edges on both sides is treated
as an end with none. The texel stores the area between that line and the edge line over the
pixel at distance `left` from the segment's left end: red for the part below the edge line (the
pixel below blends upwards), green for the part above (the pixel above blends downwards).

The orthogonal part (the left 80 columns) holds a 5 x 5 grid of 16 x 16 cells indexed by
round(4 x crossing value) at the left (columns) and right (rows) end, with 0 none, 1 above,
3 below and 4 both (cells 2 are never read); inside a cell, texel (i, j) is the area for the
distances left = i * i and right = j * j (the pass looks the texture up with square roots of
the distances). The seven 80-row bands hold the subsample offsets 0, -0.25, 0.25, -0.125,
0.125, -0.375 and 0.375, which shift both end heights; the single-sample pass reads band 0.

The right 80 columns hold the diagonal patterns in the same seven bands: a 4 x 4 grid of 20 x 20
cells indexed by the code of the edge's end towards -x (columns) and of its end towards +x
(rows); inside a cell, texel (i, j) is the area for the distances i and j (not squared). The
diagonal is the staircase of pixels (k, -k) (rows grow downwards) each with an edge on its left
and on its top side: the pixel at distance i from the end towards (-x, +y) and j from the end
towards (+x, -y). Along the staircase (t = (x - y) / 2, across it s = x + y, both in pixels, the
pixel's top left corner at 0) the edge zigzags between s = 0 and s = 1, and the line rebuilt
through it runs at s = 0.5, from the segment's end at t = -i - 0.5 through its middle to its end
at t = j + 0.5. The code of an end says how the edge goes on past it: 0 not at all, 1 as a
vertical edge (a left edge beyond the end), 2 as a horizontal edge (a top edge beyond the end),
3 both, treated as 0. An end that goes on moves the line's end to the corner it turns at: at
the -x end s = 0 for a horizontal and s = 1 for a vertical edge, at the +x end s = 1 and s = 0;
the line then runs straight to the middle. Red holds the part of the pixel on the near side of
the line (s below it), green the part of the pixel above it on the far side; beyond the
segment's ends the line keeps its end height. The band's subsample offset moves the line by
that much towards the pixel above (s decreases), as in the orthogonal part. The other diagonal
(pixels (k, k)) reads the same texels mirrored. The blending-weight pass of this engine walks
orthogonal edges only and does not read this part yet.
"""
import math
import sys

AREA_WIDTH = 160
AREA_HEIGHT = 560
SEARCH_WIDTH = 64
SEARCH_HEIGHT = 16

ORTHO_CELL = 16
SMOOTH_MAX_DISTANCE = 32.0

ORTHO_OFFSETS = [0.0, -0.25, 0.25, -0.125, 0.125, -0.375, 0.375]

# ---- search texture ------------------------------------------------------------------------------

# The weights of the four edge bits in one bilinear fetch, times 32:
# [next pixel one row up, this pixel one row up, next pixel, this pixel].
FETCH_WEIGHTS = [1, 3, 7, 21]


def decode_fetch(value32):
    """The four edge bits whose weighted sum is value32, or None when no combination gives it."""
    for mask in range(16):
        bits = [(mask >> k) & 1 for k in range(4)]
        if sum(w * b for w, b in zip(FETCH_WEIGHTS, bits)) == value32:
            return bits
    return None


def delta_left(crossing, edge):
    """Pixels the edge goes on past a left-walk fetch: this pixel when it has the edge, then the
    next pixel when it has it too and no crossing edge separates the two."""
    d = 0
    if edge[3] == 1:
        d += 1
    if d == 1 and edge[2] == 1 and crossing[1] != 1 and crossing[3] != 1:
        d += 1
    return d


def delta_right(crossing, edge):
    """The same for the right walk: a crossing edge of this pixel's own left side stops the walk
    before it, one of the next pixel's left side before that one."""
    d = 0
    if edge[3] == 1 and crossing[1] != 1 and crossing[3] != 1:
        d += 1
    if d == 1 and edge[2] == 1 and crossing[0] != 1 and crossing[2] != 1:
        d += 1
    return d


def search_texture():
    full_width = 66
    full_height = 33
    texels = [[0] * full_width for _ in range(full_height)]
    for row in range(full_height):
        edge = decode_fetch(32 - row)
        if edge is None:
            continue
        for column in range(full_width):
            half, x = (0, column) if column < 33 else (1, column - 33)
            crossing = decode_fetch(x)
            if crossing is None:
                continue
            delta = delta_left(crossing, edge) if half == 0 else delta_right(crossing, edge)
            texels[row][column] = 127 * delta
    out = bytearray()
    for row in range(SEARCH_HEIGHT):
        out.extend(texels[row][:SEARCH_WIDTH])
    return out


# ---- area texture ----------------------------------------------------------------------------------


def split_integral(x0, y0, x1, y1, a, b):
    """The integrals of max(-y, 0) and max(y, 0) over [a, b] of the line through (x0, y0) and
    (x1, y1), restricted to [x0, x1]."""
    lo = max(a, x0)
    hi = min(b, x1)
    if hi <= lo or x1 <= x0:
        return 0.0, 0.0

    def y_at(x):
        return y0 + (y1 - y0) * (x - x0) / (x1 - x0)

    ya = y_at(lo)
    yb = y_at(hi)
    if (ya >= 0.0) == (yb >= 0.0):
        area = (ya + yb) * 0.5 * (hi - lo)
        return (-area, 0.0) if area < 0.0 else (0.0, area)
    # The line crosses zero inside: two triangles.
    xz = lo + (hi - lo) * ya / (ya - yb)
    first = ya * (xz - lo) * 0.5
    second = yb * (hi - xz) * 0.5
    below = -first if first < 0.0 else -second
    above = first if first > 0.0 else second
    return below, above


def polyline_area(points, a, b):
    below = 0.0
    above = 0.0
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        lb, la = split_integral(x0, y0, x1, y1, a, b)
        below += lb
        above += la
    return below, above


# Crossing codes of the orthogonal grid: round(4 x value) of a fetch a quarter pixel above the
# edge line's lower row: 3 / 4 of the edge below the line plus 1 / 4 of the one above it.
NONE, ABOVE, BELOW, BOTH = 0, 1, 3, 4


def end_height(code, offset):
    if code == BELOW:
        return -0.5 + offset
    if code == ABOVE:
        return 0.5 + offset
    return None


def ortho_area(left_code, right_code, left, right, offset):
    d = float(left + right + 1)
    hl = end_height(left_code, offset)
    hr = end_height(right_code, offset)
    a, b = float(left), float(left + 1)
    if hl is None and hr is None:
        return 0.0, 0.0
    if hl is not None and hr is None:
        # L shape: the line runs from the crossing edge to the middle of the segment.
        return polyline_area([(0.0, hl), (d * 0.5, 0.0)], a, b)
    if hl is None:
        return polyline_area([(d * 0.5, 0.0), (d, hr)], a, b)
    if (hl > offset) != (hr > offset):
        # Z shape: one line from end to end.
        return polyline_area([(0.0, hl), (d, hr)], a, b)
    # U shape: two halves, smoothed for short segments.
    b1, a1 = polyline_area([(0.0, hl), (d * 0.5, 0.0)], a, b)
    b2, a2 = polyline_area([(d * 0.5, 0.0), (d, hr)], a, b)
    p = min(max(d / SMOOTH_MAX_DISTANCE, 0.0), 1.0)

    def smooth(v):
        return v * 0.5 + (v - v * 0.5) * p

    return smooth(b1) + smooth(b2), smooth(a1) + smooth(a2)


# ---- diagonal part --------------------------------------------------------------------------------

DIAG_CELL = 20
DIAG_NONE, DIAG_VERTICAL, DIAG_HORIZONTAL, DIAG_BOTH = 0, 1, 2, 3


def clip(polygon, a, b, c):
    """The part of a convex polygon where a * x + b * y + c <= 0 (Sutherland-Hodgman)."""
    out = []
    n = len(polygon)
    for k in range(n):
        p = polygon[k]
        q = polygon[(k + 1) % n]
        fp = a * p[0] + b * p[1] + c
        fq = a * q[0] + b * q[1] + c
        if fp <= 0.0:
            out.append(p)
        if (fp < 0.0 < fq) or (fq < 0.0 < fp):
            r = fp / (fp - fq)
            out.append((p[0] + (q[0] - p[0]) * r, p[1] + (q[1] - p[1]) * r))
    return out


def polygon_area(polygon):
    total = 0.0
    for k in range(len(polygon)):
        x0, y0 = polygon[k]
        x1, y1 = polygon[(k + 1) % len(polygon)]
        total += x0 * y1 - x1 * y0
    return abs(total) * 0.5


def area_below_line(square, points):
    """The area of the part of the square (pixel corners, x right, y down) whose s = x + y lies
    below the polyline s(t) through the points (t, s), t = (x - y) / 2, kept level beyond its
    ends."""
    pieces = []
    (t0, s0), (t1, s1) = points[0], points[-1]
    pieces.append((None, t0, 0.0, s0))
    for (ta, sa), (tb, sb) in zip(points, points[1:]):
        slope = (sb - sa) / (tb - ta)
        pieces.append((ta, tb, slope, sa - slope * ta))
    pieces.append((t1, None, 0.0, s1))
    total = 0.0
    for lo, hi, slope, offset in pieces:
        polygon = list(square)
        # t >= lo:  lo - (x - y) / 2 <= 0
        if lo is not None:
            polygon = clip(polygon, -0.5, 0.5, lo)
        # t <= hi:  (x - y) / 2 - hi <= 0
        if hi is not None and polygon:
            polygon = clip(polygon, 0.5, -0.5, -hi)
        # s <= slope * t + offset:  (x + y) - slope * (x - y) / 2 - offset <= 0
        if polygon:
            polygon = clip(polygon, 1.0 - slope * 0.5, 1.0 + slope * 0.5, -offset)
        if len(polygon) >= 3:
            total += polygon_area(polygon)
    return total


def diag_end_height(code, towards_plus_x):
    if code == DIAG_HORIZONTAL:
        return 1.0 if towards_plus_x else 0.0
    if code == DIAG_VERTICAL:
        return 0.0 if towards_plus_x else 1.0
    return 0.5


PIXEL = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
PIXEL_ABOVE = [(0.0, -1.0), (1.0, -1.0), (1.0, 0.0), (0.0, 0.0)]


def diag_area(code1, code2, left, right, offset):
    t_start = -left - 0.5
    t_end = right + 0.5
    points = [
        (t_start, diag_end_height(code1, False) - offset),
        ((t_start + t_end) * 0.5, 0.5 - offset),
        (t_end, diag_end_height(code2, True) - offset),
    ]
    near = area_below_line(PIXEL, points)
    far = 1.0 - area_below_line(PIXEL_ABOVE, points)
    # Mirror-image patterns reach the same areas by different sums: drop the last bits, so that
    # an area of exactly half a step becomes the same byte in both.
    return round(near, 12), round(far, 12)


def to_byte(v):
    v = min(max(v, 0.0), 1.0)
    return int(math.floor(v * 255.0 + 0.5))


def area_texture():
    texels = bytearray(AREA_WIDTH * AREA_HEIGHT * 2)

    def put(x, y, rg):
        i = (y * AREA_WIDTH + x) * 2
        texels[i] = to_byte(rg[0])
        texels[i + 1] = to_byte(rg[1])

    codes = [NONE, ABOVE, 2, BELOW, BOTH]
    for band, offset in enumerate(ORTHO_OFFSETS):
        for cy, right_code in enumerate(codes):
            for cx, left_code in enumerate(codes):
                if left_code == 2 or right_code == 2:
                    continue
                for j in range(ORTHO_CELL):
                    for i in range(ORTHO_CELL):
                        rg = ortho_area(left_code, right_code, i * i, j * j, offset)
                        put(cx * ORTHO_CELL + i, band * 80 + cy * ORTHO_CELL + j, rg)
        for code2 in range(4):
            for code1 in range(4):
                for j in range(DIAG_CELL):
                    for i in range(DIAG_CELL):
                        rg = diag_area(code1, code2, i, j, offset)
                        put(80 + code1 * DIAG_CELL + i, band * 80 + code2 * DIAG_CELL + j, rg)
    return texels


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: makeSMAATextures.py OUTPUT.cpp\n")
        return 2
    area = area_texture()
    search = search_texture()
    assert len(area) == AREA_WIDTH * AREA_HEIGHT * 2
    assert len(search) == SEARCH_WIDTH * SEARCH_HEIGHT
    data = bytes(area) + bytes(search)
    lines = [
        "// Made by source/renderer/makeSMAATextures.py at build time; do not edit.",
        '#include "renderer/smaaTextures.h"',
        "",
        "const uint8 g_smaaLookupTexels[SMAA_AREATEX_BYTES + SMAA_SEARCHTEX_BYTES] = {",
    ]
    for start in range(0, len(data), 24):
        chunk = data[start:start + 24]
        lines.append("    " + ",".join("0x%02X" % v for v in chunk) + ",")
    lines.append("};")
    with open(sys.argv[1] + ".tmp", "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    import os

    os.replace(sys.argv[1] + ".tmp", sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
