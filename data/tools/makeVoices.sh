#!/usr/bin/env bash
# Makes the spoken lines (the bike computer's and the pilots') with espeak-ng and sox from a recipe
# list: one line per wave, "<member path>|<espeak-ng voice>|<words>", lines starting with '#'
# ignored. Each line is spoken at 190 words a minute, its leading and trailing silence trimmed,
# and written as 16-bit PCM, mono, 11025 Hz in sox's repeatable mode (-R).
# Usage: makeVoices.sh ESPEAK SOX LIST STAGE_DIR
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: makeVoices.sh ESPEAK SOX LIST STAGE_DIR" >&2
    exit 2
fi
espeak="$1"
sox="$2"
list="$3"
stage="$4"
export LC_ALL=C
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
while IFS='|' read -r member voice words; do
    case "$member" in
    '' | '#'*) continue ;;
    esac
    out="$stage/$member"
    mkdir -p "$(dirname "$out")"
    # The words are one argument, never run through a shell.
    "$espeak" -v "$voice" -s 190 -w "$tmp/spoken.wav" -- "$words"
    "$sox" -R "$tmp/spoken.wav" -r 11025 -b 16 -c 1 -e signed-integer "$out.tmp.wav" \
        silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse
    mv -f "$out.tmp.wav" "$out"
done <"$list"
