#!/usr/bin/env bash
# Writes the water's refraction map "textures/special/refractionmap.png": 128x128 RGBA whose red
# and green channels hold a smooth offset field around 0.5 (two crossing ripples that tile), blue
# 0.5 and alpha opaque. Written without time stamps, so the output is the same on every build.
# Usage: makeRefractionMap.sh CONVERT OUTPUT.png
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: makeRefractionMap.sh CONVERT OUTPUT.png" >&2
    exit 2
fi
convert="$1"
out="$2"
tmp="$out.tmp.png"
"$convert" -size 128x128 xc:gray50 \
    -channel R -fx '0.5 + 0.22*sin(2*pi*(i/64 + j/128)) + 0.12*sin(2*pi*j/32)' \
    -channel G -fx '0.5 + 0.22*cos(2*pi*(j/64 - i/128)) + 0.12*cos(2*pi*i/32)' \
    +channel -alpha opaque -depth 8 -define png:exclude-chunks=date,time "PNG32:$tmp"
mv -f "$tmp" "$out"
