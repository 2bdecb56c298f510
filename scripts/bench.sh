#!/usr/bin/env bash
# Builds the benchmark programs in Release and runs them (ours and the peer side by side).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="${ZAD_JOBS:-$(nproc)}"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAD_BUILD_TESTS=OFF -DZAD_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs"
for exe in build/bench/bench/bench_*; do
    if [ $# -gt 0 ] && [[ "$(basename "$exe")" != *"$1"* ]]; then continue; fi
    echo "== $exe"
    "$exe" --benchmark_min_time=0.2
done
