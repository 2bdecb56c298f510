#!/usr/bin/env bash
# Makes the game's music tracks: each a drone on its own fundamental under a slowly pulsing
# chord (sox, repeatable mode), looped cleanly (fades at both ends) and encoded to Ogg Vorbis
# with oggenc. One line per track in the list: "<file>|<fundamental Hz>|<seconds>".
# Usage: makeMusic.sh SOX OGGENC LIST OUT_DIR
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: makeMusic.sh SOX OGGENC LIST OUT_DIR" >&2
    exit 2
fi
sox="$1"
oggenc="$2"
list="$3"
out="$4"
export LC_ALL=C
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
while IFS='|' read -r file fundamental seconds; do
    case "$file" in
    '' | '#'*) continue ;;
    esac
    f="$fundamental"
    # The drone (loudest), the fifth and the octave-and-third above, each pulsing at its own rate.
    fifth=$(awk -v f="$f" 'BEGIN { printf "%.3f", f * 1.5 }')
    third=$(awk -v f="$f" 'BEGIN { printf "%.3f", f * 2.5 }')
    "$sox" -R -n -r 44100 -b 16 -c 1 "$tmp/a.wav" synth "$seconds" sine "$f" vol 0.45
    "$sox" -R -n -r 44100 -b 16 -c 1 "$tmp/b.wav" synth "$seconds" sine "$fifth" tremolo 0.5 60 vol 0.18
    "$sox" -R -n -r 44100 -b 16 -c 1 "$tmp/c.wav" synth "$seconds" sine "$third" tremolo 0.75 80 vol 0.12
    "$sox" -R -m "$tmp/a.wav" "$tmp/b.wav" "$tmp/c.wav" -c 2 "$tmp/track.wav" fade t 0.05 "$seconds" 0.05
    "$oggenc" -Q -q 3 --serial 1 -o "$tmp/track.ogg" "$tmp/track.wav"
    mkdir -p "$(dirname "$out/$file")"
    mv -f "$tmp/track.ogg" "$out/$file"
done <"$list"
