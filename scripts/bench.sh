#!/usr/bin/env bash
# Builds the benchmark programs in Release and runs them (ours and the peer side by side).
#
#     bash scripts/bench.sh [program] [Google Benchmark options...]
#     bash scripts/bench.sh --callgrind <program> [benchmark filter]
#
# The first form runs every program (build/bench/bench/bench_<name>), or those whose name contains
# <program>, with the options given (each --benchmark_<option>=<value>, as the programs take them;
# --benchmark_min_time is 0.2 unless given). With --benchmark_filter=<regex> only the programs that
# have a benchmark it matches run, and only those benchmarks. A program name or a filter that
# matches nothing is an error. For example:
#     bash scripts/bench.sh lexer
#     bash scripts/bench.sh --benchmark_filter='BM_Lexer.*'
#
# The second form counts instructions instead of timing: each benchmark of the program
# (build/bench/bench/bench_<program>) that the filter selects runs alone in a process of its own
# under callgrind, which counts only the timed tics (zadTest::TimedTic, support/ticBenchmark.h),
# and prints the instructions a tic. The tic benchmarks play a fixed number of tics
# (ZAD_BENCH_TICS, here 2000 unless set) of a world with fixed clocks, so two runs of one binary
# give the same count; the machine's load does not change it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="${ZAD_JOBS:-$(nproc)}"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAD_BUILD_TESTS=OFF -DZAD_BUILD_BENCH=ON >/dev/null

if [ "${1:-}" = --callgrind ]; then
    if [ $# -lt 2 ]; then
        echo "usage: bash scripts/bench.sh --callgrind <program> [benchmark filter]" >&2
        exit 2
    fi
    program="${2#bench_}"
    filter="${3:-.}"
    cmake --build build/bench -j "$jobs" --target "bench_$program"
    exe="build/bench/bench/bench_$program"
    tics="${ZAD_BENCH_TICS:-2000}"
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
    names="$(ZAD_BENCH_TICS="$tics" "$exe" --benchmark_list_tests=true --benchmark_filter="$filter")"
    if [ -z "$names" ]; then
        echo "no benchmark of $exe matches '$filter'" >&2
        exit 1
    fi
    printf '%-60s %14s %16s\n' benchmark tics instructions/tic
    while IFS= read -r name; do
        # The name as a regular expression that matches it alone.
        exact="^$(printf '%s' "$name" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$"
        ZAD_BENCH_TICS="$tics" LP_NUM_THREADS="${LP_NUM_THREADS:-2}" \
            valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*TimedTic*' \
            --callgrind-out-file="$out/callgrind.out" "$exe" --benchmark_filter="$exact" \
            >"$out/run.txt" 2>&1 || { cat "$out/run.txt" >&2; exit 1; }
        total="$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out/callgrind.out" | head -n 1)"
        if [ -z "$total" ]; then
            total="$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/callgrind.out" | head -n 1)"
        fi
        if [ -z "$total" ] || [ "$total" = 0 ]; then
            echo "$name: callgrind counted nothing (does it time zadTest::TimedTic?)" >&2
            exit 1
        fi
        printf '%-60s %14s %16s\n' "$name" "$tics" "$((total / tics))"
    done <<<"$names"
    exit 0
fi

program=""
options=()
filter=""
min_time="--benchmark_min_time=0.2"
for arg in "$@"; do
    case "$arg" in
    --benchmark_filter=*) filter="${arg#--benchmark_filter=}"; options+=("$arg") ;;
    --benchmark_min_time=*) min_time="$arg" ;;
    --benchmark_*) options+=("$arg") ;;
    -h | --help) sed -n '2,17p' "$0"; exit 0 ;;
    -*)
        echo "bench.sh: unknown option $arg (the programs take --benchmark_<option>=<value>)" >&2
        exit 2
        ;;
    *)
        if [ -n "$program" ]; then
            echo "usage: bash scripts/bench.sh [program] [Google Benchmark options...]" >&2
            exit 2
        fi
        program="${arg#bench_}"
        ;;
    esac
done
cmake --build build/bench -j "$jobs" --target zad_bench
selected=()
for exe in build/bench/bench/bench_*; do
    [ -x "$exe" ] && [ -f "$exe" ] || continue
    if [ -n "$program" ] && [[ "$(basename "$exe")" != *"$program"* ]]; then continue; fi
    selected+=("$exe")
done
if [ ${#selected[@]} -eq 0 ]; then
    echo "bench.sh: no benchmark program's name contains '$program' (they are build/bench/bench/bench_*)" >&2
    exit 1
fi
ran=0
for exe in "${selected[@]}"; do
    if [ -n "$filter" ]; then
        # The listing names the matching benchmarks, among the engine's log lines ("hh:mm:ss: ...").
        listing="$("$exe" --benchmark_list_tests=true --benchmark_filter="$filter" 2>/dev/null || true)"
        grep -qvE '^([0-9]{2}:[0-9]{2}:[0-9]{2}: |$)' <<<"$listing" || continue
    fi
    echo "== $exe"
    "$exe" "$min_time" "${options[@]}"
    ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
    echo "bench.sh: no benchmark of ${#selected[@]} program(s) matches the filter '$filter'" >&2
    exit 1
fi
