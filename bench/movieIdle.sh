#!/usr/bin/env bash
# The movie player's deciding figures, to be run on an otherwise idle machine from a Release
# benchmark build (build/bench): the 320 x 240 and 1280 x 720 decode + copy beside bare libtheora
# (wall and CPU medians and fastest runs of interleaved repetitions), then the 1280 x 720 file
# played in real time on llvmpipe, 2 playbacks a repetition (pictures shown against due, how late
# they were presented, each dropped picture, the loop's CPU share overall and while it waits).
#   bash bench/movieIdle.sh [build dir] [repetitions] [playback repetitions]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
reps="${2:-9}"
playbackReps="${3:-3}"
exe="$build/bench/bench_movie"
[ -x "$exe" ] || { echo "movieIdle: $exe not built" >&2; exit 2; }
uptime
"$exe" --benchmark_filter='BM_MoviePlayer|BM_BareLibtheora' --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null | python3 -c '
import csv, statistics, sys, collections
runs = collections.defaultdict(list)
for row in csv.reader(l for l in sys.stdin if l.startswith("\"BM_")):
    if not row[0].endswith(("_mean", "_median", "_stddev", "_cv")):
        runs[row[0]].append((float(row[2]), float(row[3])))
for name in sorted(runs):
    v = runs[name]
    print("%-40s wall median %8.2f fastest %8.2f  cpu median %8.2f fastest %8.2f ms (n=%d)" % (
        name, statistics.median(w for w, _ in v), min(w for w, _ in v),
        statistics.median(c for _, c in v), min(c for _, c in v), len(v)))
'
LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1280x720x24" "$exe" --benchmark_filter=BM_MoviePlaybackGL \
    --benchmark_repetitions="$playbackReps" 2>&1 | grep -E "^BM_|^Benchmark|dropped"
uptime
