#!/usr/bin/env bash
# Writes the brightness screen's picture "gfx/brightnessSetting.png": 1920x1080 RGB, sixteen grey
# steps from black to white across the top two thirds, and below them two near-black squares
# (levels 8 and 16 of 255) on black, which a well set display just tells apart. Written without
# time stamps, so the output is the same on every build with the same ImageMagick.
# Usage: makeBrightness.sh CONVERT OUTPUT.png
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: makeBrightness.sh CONVERT OUTPUT.png" >&2
    exit 2
fi
convert="$1"
out="$2"
tmp="$out.tmp.png"
draw=()
for i in $(seq 0 15); do
    level=$((i * 17))
    x0=$((i * 120))
    x1=$((x0 + 119))
    draw+=(-fill "rgb($level,$level,$level)" -draw "rectangle $x0,0 $x1,719")
done
"$convert" -size 1920x1080 xc:black "${draw[@]}" \
    -fill 'rgb(8,8,8)' -draw 'rectangle 600,800 899,999' \
    -fill 'rgb(16,16,16)' -draw 'rectangle 1020,800 1319,999' \
    -depth 8 -define png:exclude-chunks=date,time "PNG24:$tmp"
mv -f "$tmp" "$out"
