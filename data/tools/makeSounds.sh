#!/usr/bin/env bash
# Makes the game's sound waves with sox from a recipe list: one line per wave,
# "<member path>|<sox effects>", lines starting with '#' ignored. Every wave is 16-bit PCM, mono,
# 22050 Hz, made in sox's repeatable mode (-R), so the same sox makes the same bytes.
# Usage: makeSounds.sh SOX LIST STAGE_DIR
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: makeSounds.sh SOX LIST STAGE_DIR" >&2
    exit 2
fi
sox="$1"
list="$2"
stage="$3"
export LC_ALL=C
while IFS='|' read -r member effects; do
    case "$member" in
    '' | '#'*) continue ;;
    esac
    out="$stage/$member"
    mkdir -p "$(dirname "$out")"
    # The effects are words of the recipe, never run through a shell.
    read -r -a words <<<"$effects"
    "$sox" -R -n -r 22050 -b 16 -c 1 -e signed-integer "$out.tmp.wav" "${words[@]}"
    mv -f "$out.tmp.wav" "$out"
done <"$list"
