#!/usr/bin/env bash
# Writes the four blood-decal textures into a folder: "decal_blood_splat07.png",
# "decal_blood_splat10.png", "decal_blood_splat11.png" and "decal_blood_spray04.png", dark red
# splashes on white (the decal pass multiplies them into the scene, so white leaves it as it is).
# 128x128 RGB, drawn from fixed shapes and written without time stamps, so the output is the same
# on every build.
# Usage: makeDecalTextures.sh CONVERT OUTPUT_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: makeDecalTextures.sh CONVERT OUTPUT_DIR" >&2
    exit 2
fi
convert="$1"
out="$2"
mkdir -p "$out"
red='#5c0a0a'
# draw NAME BLUR DRAW...: the shapes in dark red on white, softened by the blur.
draw() {
    local name="$1" blur="$2"
    shift 2
    local args=()
    for shape in "$@"; do
        args+=(-draw "$shape")
    done
    "$convert" -size 128x128 xc:white -fill "$red" -stroke none "${args[@]}" -blur "0x$blur" \
        -depth 8 -define png:exclude-chunks=date,time "PNG24:$out/$name.tmp.png"
    mv -f "$out/$name.tmp.png" "$out/$name.png"
}
draw decal_blood_splat07 2 'circle 64,64 64,34' 'circle 92,48 92,38' 'circle 38,88 38,80' 'circle 80,94 80,88' \
    'circle 30,44 30,39' 'circle 100,84 100,80'
draw decal_blood_splat10 2.5 'ellipse 64,64 36,24 0,360' 'circle 30,60 30,52' 'circle 104,70 104,64' \
    'circle 60,30 60,25' 'circle 70,100 70,94'
draw decal_blood_splat11 1.5 'circle 58,66 58,40' 'circle 84,58 84,40' 'circle 24,24 24,20' 'circle 108,104 108,99' \
    'circle 20,100 20,96'
draw decal_blood_spray04 1 'circle 64,64 64,52' 'circle 40,40 40,35' 'circle 90,36 90,32' 'circle 30,80 30,76' \
    'circle 96,90 96,85' 'circle 64,100 64,96' 'circle 110,60 110,57' 'circle 18,58 18,55' 'circle 74,18 74,15'
