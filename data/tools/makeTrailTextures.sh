#!/usr/bin/env bash
# Writes the trail textures into a folder: "ribbon.png", white whose alpha rises from the two
# long edges to the middle (across v), and "smoke.png", soft grey puffs that tile along u with
# the same falloff across v. 64x64 RGBA, drawn by formulas only and written without time stamps,
# so the output is the same on every build.
# Usage: makeTrailTextures.sh CONVERT OUTPUT_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: makeTrailTextures.sh CONVERT OUTPUT_DIR" >&2
    exit 2
fi
convert="$1"
out="$2"
mkdir -p "$out"
"$convert" -size 64x64 xc:white -alpha set \
    -channel A -fx '4*(j+0.5)/64*(1-(j+0.5)/64)' +channel \
    -depth 8 -define png:exclude-chunks=date,time "PNG32:$out/ribbon.png.tmp.png"
mv -f "$out/ribbon.png.tmp.png" "$out/ribbon.png"
"$convert" -size 64x64 xc:white -alpha set \
    -channel RGB -fx '0.75 + 0.15*sin(2*pi*i/32)*cos(2*pi*j/21) + 0.1*sin(2*pi*(i+j)/16)' \
    -channel A -fx '4*(j+0.5)/64*(1-(j+0.5)/64)*(0.7 + 0.3*sin(2*pi*i/64)*sin(2*pi*j/32))' +channel \
    -depth 8 -define png:exclude-chunks=date,time "PNG32:$out/smoke.png.tmp.png"
mv -f "$out/smoke.png.tmp.png" "$out/smoke.png"
