#!/usr/bin/env bash
# Makes the media fixtures of the music and movie tests and benchmarks into OUT_DIR: small Theora
# movies of our own (ffmpeg lavfi sources), the malformed copies the readers must refuse, a
# short Ogg music loop (sox, oggenc) and a 3 MiB file of known bytes for the stream tests.
# Usage: makeMediaFixtures.sh FFMPEG SOX OGGENC OUT_DIR
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: makeMediaFixtures.sh FFMPEG SOX OGGENC OUT_DIR" >&2
    exit 2
fi
ffmpeg="$1"
sox="$2"
oggenc="$3"
out="$4"
export LC_ALL=C
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

ff() { "$ffmpeg" -v error -y -bitexact "$@"; }
theora=(-c:v libtheora -q:v 6 -g 12)
vorbis=(-c:a libvorbis -q:a 2 -ar 44100)

# 160x120 bars with a 440 Hz sine, 2 s.
ff -f lavfi -i "smptebars=size=160x120:rate=24:duration=2" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" \
    "${theora[@]}" "${vorbis[@]}" -ac 2 -t 2 "$tmp/bars.ogv"
# The same picture without sound.
ff -f lavfi -i "smptebars=size=160x120:rate=24:duration=2" "${theora[@]}" -an "$tmp/videoonly.ogv"
# 170x100: the coded frame is larger than the picture (a picture offset).
ff -f lavfi -i "smptebars=size=170x100:rate=24:duration=1" "${theora[@]}" -an "$tmp/offset.ogv"
# 4:4:4 sampling, which the player refuses.
ff -f lavfi -i "smptebars=size=160x120:rate=24:duration=1" -pix_fmt yuv444p "${theora[@]}" -an "$tmp/yuv444.ogv"
# Six channels of sound.
ff -f lavfi -i "smptebars=size=160x120:rate=24:duration=1" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" \
    "${theora[@]}" -filter_complex "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]" -map 0:v -map "[a]" \
    "${vorbis[@]}" -t 1 "$tmp/sixchannels.ogv"
# Sound louder than full scale: a 440 Hz sine of amplitude 1.25 in both channels, whose Vorbis
# samples decode to about +-1.28.
ff -f lavfi -i "smptebars=size=160x120:rate=24:duration=1" \
    -f lavfi -i "aevalsrc=1.25*sin(2*PI*440*t)|1.25*sin(2*PI*440*t):s=44100:d=1" \
    "${theora[@]}" "${vorbis[@]}" -t 1 "$tmp/loud.ogv"
# 1280x720 at 30 pictures a second, 10 s, for the benchmark.
ff -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=10" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=10" \
    "${theora[@]}" "${vorbis[@]}" -ac 2 -t 10 "$tmp/hd720.ogv"
# 320x240, 4 s, for the decode benchmark.
ff -f lavfi -i "testsrc2=size=320x240:rate=30:duration=4" "${theora[@]}" -an "$tmp/sd240.ogv"

# Malformed copies: empty, cut at 60 %, and the header pages followed by garbage.
: >"$tmp/empty.ogv"
size=$(stat -c %s "$tmp/bars.ogv")
head -c $((size * 60 / 100)) "$tmp/bars.ogv" >"$tmp/truncated.ogv"
python3 - "$tmp/bars.ogv" "$tmp/garbage.ogv" <<'PY'
import random, struct, sys
data = open(sys.argv[1], "rb").read()
# Keep the pages up to the last one whose granule position is 0 (the header pages).
pos = 0
end = 0
while pos + 27 <= len(data) and data[pos:pos + 4] == b"OggS":
    granule = struct.unpack_from("<q", data, pos + 6)[0]
    nseg = data[pos + 26]
    body = sum(data[pos + 27:pos + 27 + nseg])
    nxt = pos + 27 + nseg + body
    if granule not in (0, -1):
        break
    end = nxt
    pos = nxt
rng = random.Random(69)
open(sys.argv[2], "wb").write(data[:end] + bytes(rng.getrandbits(8) for _ in range(20000)))
PY

# A 3 s music loop.
"$sox" -R -n -r 44100 -b 16 -c 2 "$tmp/loop.wav" synth 3 sine 220 vol 0.5
"$oggenc" -Q -q 3 --serial 2 -o "$tmp/loop.ogg" "$tmp/loop.wav"
# 3 MiB of known bytes: byte i is (i * 7 + i / 4096) & 255.
python3 -c "
import sys
n = 3 * 1024 * 1024
sys.stdout.buffer.write(bytes(((i * 7 + i // 4096) & 255) for i in range(n)))" >"$tmp/stream3mib.bin"

for f in bars videoonly offset yuv444 sixchannels loud hd720 sd240 empty truncated garbage; do
    mv -f "$tmp/$f.ogv" "$out/$f.ogv"
done
mv -f "$tmp/loop.ogg" "$out/loop.ogg"
mv -f "$tmp/stream3mib.bin" "$out/stream3mib.bin"
