#!/usr/bin/env bash
# Writes a level's preview picture for the level selects and the level description: a 1280x720
# view down a lit corridor (the level's wall and floor colours) with the level's name across the
# bottom. Written without time stamps, so the output is the same on every build with the same
# ImageMagick and font.
# Usage: makeLevelPreview.sh CONVERT FONT.ttf NAME OUT.png
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: makeLevelPreview.sh CONVERT FONT.ttf NAME OUT.png" >&2
    exit 2
fi
convert="$1"
font="$2"
name="$3"
out="$4"
"$convert" -size 1280x720 'gradient:#1c2430-#06080c' \
    -fill '#2a3442' -draw 'polygon 0,0 1280,0 820,250 460,250' \
    -fill '#3a3026' -draw 'polygon 0,720 1280,720 820,470 460,470' \
    -fill '#202a36' -draw 'polygon 0,0 460,250 460,470 0,720' \
    -fill '#202a36' -draw 'polygon 1280,0 820,250 820,470 1280,720' \
    -fill '#0c1a24' -draw 'rectangle 460,250 820,470' \
    -fill '#40e0ff' -draw 'rectangle 600,330 680,390' \
    -stroke '#5ac8ff' -strokewidth 4 -draw 'line 0,0 460,250' -draw 'line 1280,0 820,250' \
    -draw 'line 0,720 460,470' -draw 'line 1280,720 820,470' \
    -stroke '#ffb040' -strokewidth 3 -draw 'line 160,632 460,470' -draw 'line 1120,632 820,470' \
    -stroke none -fill '#00000090' -draw 'rectangle 0,610 1280,720' \
    -font "$font" -pointsize 72 -fill '#ffd24a' -gravity south -annotate +0+22 "${name^^}" \
    -alpha on -depth 8 -define png:exclude-chunks=date,time "PNG32:$out.tmp.png"
mv -f "$out.tmp.png" "$out"
