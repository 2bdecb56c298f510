#!/usr/bin/env bash
# Writes the menus' pictures into OUTDIR: the check mark "gfx/check.png" (64x64 RGBA, a yellow
# tick on transparent ground), the menu box background "gfx/menuback.bmp" (256x256, 24-bit,
# uncompressed: a dark blue-grey gradient with a faint grid) and the thirteen controller glyphs
# "gfx/xboxone/xb1btn-*.png" (64x64 RGBA: a coloured disc with the button's letter or symbol,
# listed in menuGlyphs.txt). Written without time stamps, so the output is the same on every
# build with the same ImageMagick and font.
# Usage: makeMenuArt.sh CONVERT FONT.ttf GLYPHS.txt OUTDIR
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: makeMenuArt.sh CONVERT FONT.ttf GLYPHS.txt OUTDIR" >&2
    exit 2
fi
convert="$1"
font="$2"
list="$3"
out="$4"
mkdir -p "$out/gfx/xboxone"
png=(-depth 8 -define png:exclude-chunks=date,time)

"$convert" -size 64x64 xc:none -stroke '#ffd200' -strokewidth 9 -fill none \
    -draw 'polyline 10,34 26,50 54,14' "${png[@]}" "PNG32:$out/gfx/check.png.tmp"
mv -f "$out/gfx/check.png.tmp" "$out/gfx/check.png"

"$convert" -size 256x256 'gradient:#202a38-#0a0e16' \
    -stroke '#28344a' -strokewidth 1 \
    -draw 'line 0,64 255,64' -draw 'line 0,128 255,128' -draw 'line 0,192 255,192' \
    -draw 'line 64,0 64,255' -draw 'line 128,0 128,255' -draw 'line 192,0 192,255' \
    -alpha off -type TrueColor -compress None "BMP3:$out/gfx/menuback.bmp.tmp"
mv -f "$out/gfx/menuback.bmp.tmp" "$out/gfx/menuback.bmp"

while read -r name colour symbol; do
    case "$name" in '' | '#'*) continue ;; esac
    size=34
    [ "${#symbol}" -gt 1 ] && size=24
    "$convert" -size 64x64 xc:none -fill "$colour" -stroke '#e8e8e8' -strokewidth 3 \
        -draw 'circle 32,32 32,3' -stroke none -fill '#ffffff' -font "$font" -pointsize "$size" \
        -gravity center -annotate +0+1 "$symbol" "${png[@]}" "PNG32:$out/gfx/xboxone/$name.png.tmp"
    mv -f "$out/gfx/xboxone/$name.png.tmp" "$out/gfx/xboxone/$name.png"
done < "$list"
