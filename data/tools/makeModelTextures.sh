#!/usr/bin/env bash
# Writes the textures of the models: small PNGs drawn by ImageMagick, one per NAME:COLOUR pair
# (a tile of the colour with a lighter border). PNGs are written without time stamps, so the output
# is the same on every build with the same ImageMagick.
# Usage: makeModelTextures.sh CONVERT OUTPUT_DIR NAME:COLOUR...
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: makeModelTextures.sh CONVERT OUTPUT_DIR NAME:COLOUR..." >&2
    exit 2
fi
convert="$1"
out="$2"
shift 2
mkdir -p "$out"
for pair in "$@"; do
    name="${pair%%:*}"
    colour="${pair#*:}"
    "$convert" -size 32x32 "xc:#$colour" -fill none -stroke '#ffffff80' -strokewidth 2 \
        -draw 'rectangle 1,1 30,30' -strip -define png:exclude-chunks=date,time "PNG32:$out/$name.png.tmp"
    mv -f "$out/$name.png.tmp" "$out/$name.png"
done
