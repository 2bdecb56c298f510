#!/usr/bin/env bash
# Writes the title pictures "gfx/title.png" (the sign-in screen: the game's name large over a
# dusky sky with a horizon glow) and "gfx/title2.png" (the credits' background: the same sky with
# the name small at the top), 1024x768 RGBA. Written without time stamps, so the output is the
# same on every build with the same ImageMagick and font.
# Usage: makeTitle.sh CONVERT FONT.ttf TITLE.png TITLE2.png
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: makeTitle.sh CONVERT FONT.ttf TITLE.png TITLE2.png" >&2
    exit 2
fi
convert="$1"
font="$2"
out1="$3"
out2="$4"
sky=( -size 1024x768 'gradient:#0a0d24-#3a1f3c' \
      \( -size 1024x260 'radial-gradient:#e0803080-#00000000' \) -geometry +0+420 -compose over -composite \
      -fill '#10131c' -draw 'polygon 0,600 180,540 330,575 520,510 700,560 860,520 1024,560 1024,768 0,768' )
"$convert" "${sky[@]}" \
    -font "$font" -pointsize 120 -fill '#ffd24a' -stroke '#5a2a00' -strokewidth 3 \
    -gravity north -annotate +0+170 'CORVATH' \
    -pointsize 64 -fill '#f0f4ff' -stroke none -annotate +0+310 'T Q' \
    -alpha on -depth 8 -define png:exclude-chunks=date,time "PNG32:$out1.tmp.png"
mv -f "$out1.tmp.png" "$out1"
"$convert" "${sky[@]}" \
    -font "$font" -pointsize 56 -fill '#ffd24a' -gravity north -annotate +0+40 'CORVATH TQ' \
    -alpha on -depth 8 -define png:exclude-chunks=date,time "PNG32:$out2.tmp.png"
mv -f "$out2.tmp.png" "$out2"
