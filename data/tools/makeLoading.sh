#!/usr/bin/env bash
# Writes the loading-screen picture "gfx/loading.png": 512x256 RGBA, a dark vertical gradient
# with "Loading" in the given TrueType font. Written without time stamps, so the output is the
# same on every build with the same ImageMagick and font.
# Usage: makeLoading.sh CONVERT FONT.ttf OUTPUT.png
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: makeLoading.sh CONVERT FONT.ttf OUTPUT.png" >&2
    exit 2
fi
convert="$1"
font="$2"
out="$3"
tmp="$out.tmp.png"
"$convert" -size 512x256 'gradient:#05080f-#1c3550' \
    -font "$font" -pointsize 40 -fill '#e8eef4' -gravity center -annotate +0+0 'Loading' \
    -alpha on -depth 8 -define png:exclude-chunks=date,time "PNG32:$tmp"
mv -f "$tmp" "$out"
