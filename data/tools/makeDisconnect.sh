#!/usr/bin/env bash
# Writes the disconnect icon "gfx/zad/zad_disconnect.png": 64x64 RGBA, a red-ringed dark disc
# with a broken white link across it, on a transparent ground. Written without time stamps, so the
# output is the same on every build with the same ImageMagick.
# Usage: makeDisconnect.sh CONVERT OUTPUT.png
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: makeDisconnect.sh CONVERT OUTPUT.png" >&2
    exit 2
fi
convert="$1"
out="$2"
tmp="$out.tmp.png"
"$convert" -size 64x64 xc:none \
    -fill '#101820e0' -stroke '#d02020' -strokewidth 4 -draw 'circle 32,32 32,4' \
    -fill none -stroke '#f0f0f0' -strokewidth 5 -draw 'line 14,32 26,32' -draw 'line 38,32 50,32' \
    -stroke '#f0f0f0' -strokewidth 3 -draw 'line 28,22 36,42' \
    -depth 8 -define png:exclude-chunks=date,time "PNG32:$tmp"
mv -f "$tmp" "$out"
