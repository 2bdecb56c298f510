#!/usr/bin/env python3
"""Writes a level's goal file (GOL) from a text file of box goals.

Usage: makeGoals.py <goals.txt> <out.gol>

Each line that is not empty or a '#' comment holds 16 numbers: the group, the position, the
extents, the facing direction and the up direction (three each, map axes: z up) and the glow
spread (width, height, depth). The file is little-endian: "TYMO", version 1, an int16 count, then
per goal the group and the kind (0, a box) as uint16 and five vectors of three float32, the first
four in level-file axes (the map's y and z exchanged).
"""
import struct
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    goals = []
    with open(sys.argv[1], encoding="ascii") as text:
        for number, line in enumerate(text, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            values = line.split()
            if len(values) != 16:
                sys.exit("%s:%d: a goal has 16 numbers, not %d" % (sys.argv[1], number, len(values)))
            goals.append((int(values[0]), [float(v) for v in values[1:]]))
    out = bytearray(b"TYMO")
    out += struct.pack("<ih", 1, len(goals))
    for group, v in goals:
        out += struct.pack("<HH", group, 0)
        for k in range(4):  # position, extents, direction, up: y and z exchanged
            x, y, z = v[3 * k : 3 * k + 3]
            out += struct.pack("<3f", x, z, y)
        out += struct.pack("<3f", *v[12:15])
    with open(sys.argv[2], "wb") as gol:
        gol.write(out)


if __name__ == "__main__":
    main()
