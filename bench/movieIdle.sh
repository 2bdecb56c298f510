#!/usr/bin/env bash
# The movie player's deciding figures, to be run on an otherwise idle machine from a Release
# benchmark build (build/bench): the 320 x 240 and 1280 x 720 decode + copy beside bare libtheora
# (wall and CPU medians and fastest runs of interleaved repetitions; the playing thread's own CPU
# and the process's voluntary context switches, medians, where the build reports them), then the 1280 x 720 file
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
rows = list(csv.reader(l for l in sys.stdin if l.startswith(("\"BM_", "name,"))))
header = rows[0]
extra = [header.index(c) if c in header else None for c in ("playing_cpu_ms", "waits")]
runs = collections.defaultdict(list)
for row in rows[1:]:
    if not row[0].endswith(("_mean", "_median", "_stddev", "_cv")):
        runs[row[0]].append([float(row[2]), float(row[3])] + [float(row[i]) if i is not None and row[i] else None for i in extra])
for name in sorted(runs):
    v = runs[name]
    line = "%-40s wall median %8.2f fastest %8.2f  cpu median %8.2f fastest %8.2f ms" % (
        name, statistics.median(r[0] for r in v), min(r[0] for r in v),
        statistics.median(r[1] for r in v), min(r[1] for r in v))
    if v[0][2] is not None:
        line += "  playing thread cpu median %8.2f  waits %6.0f" % (
            statistics.median(r[2] for r in v), statistics.median(r[3] for r in v))
    print(line + " (n=%d)" % len(v))
'
LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1280x720x24" "$exe" --benchmark_filter=BM_MoviePlaybackGL \
    --benchmark_repetitions="$playbackReps" 2>&1 | grep -E "^BM_|^Benchmark|dropped"
uptime
