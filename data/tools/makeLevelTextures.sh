#!/usr/bin/env bash
# Writes the textures of a level: small PNGs drawn by ImageMagick, one per name.
# Usage: makeLevelTextures.sh CONVERT OUTPUT_DIR NAME...
# Known names get their own pattern; any other name a plain grey tile. PNGs are written without
# time stamps, so the output is the same on every build with the same ImageMagick.
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: makeLevelTextures.sh CONVERT OUTPUT_DIR NAME..." >&2
    exit 2
fi
convert="$1"
out="$2"
shift 2
mkdir -p "$out"
for name in "$@"; do
    case "$name" in
    wall) args=(-size 64x64 'pattern:bricks' +level-colors '#3a2a20,#9a7a5a') ;;
    floor) args=(-size 64x64 'pattern:checkerboard' -fill '#55606a' -colorize 50) ;;
    ceiling) args=(-size 64x64 'plasma:fractal' -seed 7 -colorspace Gray) ;;
    banner) args=(-size 64x64 'xc:#b02020' -fill '#f0d040' -draw 'rectangle 8,8 55,55' -fill '#b02020' -draw 'rectangle 16,16 47,47') ;;
    glass) args=(-size 64x64 'gradient:#a0d8ff-#e0f4ff') ;;
    signal) args=(-size 256x64 'xc:#d02020' -fill '#20c040' -draw 'rectangle 64,0 127,63' -fill '#2050e0' -draw 'rectangle 128,0 191,63' -fill '#f0d020' -draw 'rectangle 192,0 255,63') ;;
    water) args=(-size 64x64 'xc:#2050a0' -fill '#4080d0' -draw 'line 0,16 63,20' -draw 'line 0,40 63,44') ;;
    *) args=(-size 64x64 'xc:#808080') ;;
    esac
    # -seed before the plasma makes it the same every time.
    "$convert" -seed 7 "${args[@]}" -strip -define png:exclude-chunks=date,time "PNG24:$out/$name.png.tmp"
    mv -f "$out/$name.png.tmp" "$out/$name.png"
done
