#!/usr/bin/env bash
# Makes the start-up movies with ffmpeg (Theora video, Vorbis sound) from sources of our own:
# colour bars with a square gliding across them and a title, over a tone or a chord.
# Usage: makeMovies.sh FFMPEG FONT OUT_DIR
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: makeMovies.sh FFMPEG FONT OUT_DIR" >&2
    exit 2
fi
ffmpeg="$1"
font="$2"
out="$3"
export LC_ALL=C
mkdir -p "$out/movies"

# movie <file> <seconds> <title> <audio source>
movie() {
    local file="$1" seconds="$2" title="$3" audio="$4"
    "$ffmpeg" -v error -y -bitexact \
        -f lavfi -i "smptehdbars=size=640x360:rate=25:duration=$seconds" \
        -f lavfi -i "color=c=white:size=48x48:rate=25:duration=$seconds" \
        -f lavfi -i "$audio" \
        -filter_complex "[0:v][1:v]overlay=x='40+mod(t*80,520)':y=20[s];[s]drawtext=fontfile=$font:text='$title':fontsize=28:fontcolor=white:box=1:boxcolor=black:x=(w-tw)/2:y=h-60[v]" \
        -map "[v]" -map 2:a -c:v libtheora -q:v 7 -g 25 -c:a libvorbis -q:a 3 -ac 2 -ar 44100 \
        -t "$seconds" -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out/movies/$file.tmp.ogv"
    mv -f "$out/movies/$file.tmp.ogv" "$out/movies/$file"
}

movie Oxbeam.ogv 5 "OXBEAM STUDIOS" "sine=frequency=330:sample_rate=44100:duration=5"
movie intro.ogv 7 "CORVATH TQ" "sine=frequency=440:sample_rate=44100:duration=7"
