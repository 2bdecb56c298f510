#!/usr/bin/env bash
# Writes the splash picture: a 480x270 24-bit BMP (no alpha, no colour-space header) with a
# vertical gradient and the game's name in the given TrueType font.
# Usage: makeSplash.sh CONVERT FONT.ttf OUTPUT.bmp
# CONVERT is ImageMagick's convert. A BMP3 file carries no date, so the output is the same on
# every build with the same ImageMagick and font.
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: makeSplash.sh CONVERT FONT.ttf OUTPUT.bmp" >&2
    exit 2
fi
convert="$1"
font="$2"
out="$3"
tmp="$out.tmp.bmp"
"$convert" -size 480x270 'gradient:#0b1a33-#2e6f8f' \
    -font "$font" -pointsize 56 -fill '#f2f2f2' -gravity center -annotate +0+0 'Corvath TQ' \
    -alpha off -type TrueColor -depth 8 -compress None "BMP3:$tmp"
mv -f "$tmp" "$out"
