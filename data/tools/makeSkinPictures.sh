#!/usr/bin/env bash
# Writes the pilot selection's pictures into OUTDIR ("textures/chars/" of the package): the blank
# portrait "skin_blank.png" and one portrait for every picture a skin of the skin definitions
# names ("picture ... textures/chars/<file>.png"), 128x160 RGBA: a helmeted head over a backdrop
# whose colours come from the skin's name, with the name below. Written without time stamps, so
# the output is the same on every build with the same ImageMagick and font.
# Usage: makeSkinPictures.sh CONVERT FONT.ttf playerSkins.txt OUTDIR
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: makeSkinPictures.sh CONVERT FONT.ttf playerSkins.txt OUTDIR" >&2
    exit 2
fi
convert="$1"
font="$2"
defs="$3"
outdir="$4"
mkdir -p "$outdir"

# portrait OUT NAME TOP BOTTOM VISOR
portrait() {
    local out="$1" name="$2" top="$3" bottom="$4" visor="$5"
    "$convert" -size 128x160 "gradient:${top}-${bottom}" \
        -fill '#1a1a22' -draw 'ellipse 64,74 36,42 0,360' \
        -fill '#2c2c38' -draw 'rectangle 34,108 94,132' \
        -fill "$visor" -draw 'roundrectangle 38,58 90,82 8,8' \
        -fill '#ffffff60' -draw 'line 44,62 60,62' \
        -font "$font" -pointsize 14 -fill '#f0f0f0' -gravity south -annotate +0+6 "$name" \
        -alpha on -depth 8 -define png:exclude-chunks=date,time "PNG32:$out.tmp.png"
    mv -f "$out.tmp.png" "$out"
}

portrait "$outdir/skin_blank.png" "?" '#303038' '#101014' '#505060'

# Each skin's picture, in the file's order: its name and picture line.
skin=""
while IFS= read -r line; do
    if [[ "$line" =~ ^(Skin_[A-Za-z0-9_]+) ]]; then
        skin="${BASH_REMATCH[1]}"
    elif [[ "$line" =~ picture[[:space:]]+\"textures/chars/([A-Za-z0-9_]+\.png)\" ]]; then
        file="${BASH_REMATCH[1]}"
        hash=$(printf '%s' "$skin" | md5sum | cut -c1-12)
        portrait "$outdir/$file" "${skin#Skin_}" "#${hash:0:6}" '#101018' "#${hash:6:6}"
    fi
done < "$defs"
