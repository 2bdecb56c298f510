#!/usr/bin/env bash
# Installs what is needed, builds the engine with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs the fuzz targets briefly, runs the threaded tests (ctest label "threads", marked in the test
# file with "// ctest-labels: threads") under ThreadSanitizer and then every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

jobs="${ZAD_JOBS:-$(nproc)}"
fuzz_seconds="${ZAD_FUZZ_SECONDS:-10}"
export ZAD_NONINTERACTIVE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

echo "== building the test configuration"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
    -DZAD_SANITIZE=ON -DZAD_BUILD_TESTS=ON >/dev/null
cmake --build build/test -j "$jobs"

echo "== building the fuzz targets (clang, libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZAD_BUILD_FUZZ=ON -DZAD_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"

echo "== running each fuzz target for ${fuzz_seconds}s"
for exe in build/fuzz/fuzz/fuzz_*; do
    [ -x "$exe" ] || continue
    name="$(basename "$exe")"
    name="${name#fuzz_}"
    work="$(mktemp -d)"
    seeds="fuzz/corpus/$name"
    if [ -d "$seeds" ]; then
        "$exe" -max_total_time="$fuzz_seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=0 \
            "$work" "$seeds" 2>"$work.log" || { tail -50 "$work.log"; echo "fuzz target $name failed"; exit 1; }
    else
        "$exe" -max_total_time="$fuzz_seconds" -timeout=60 -rss_limit_mb=2048 "$work" 2>"$work.log" \
            || { tail -50 "$work.log"; echo "fuzz target $name failed"; exit 1; }
    fi
    echo "fuzz $name: $(grep -E '^#[0-9]+.*DONE' "$work.log" | tail -1)"
    rm -rf "$work" "$work.log"
done

echo "== building the threaded tests with ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
    -DZAD_TSAN=ON -DZAD_SANITIZE=OFF -DZAD_BUILD_TESTS=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target zad_threads_tests

echo "== running them under ThreadSanitizer"
# Only those executables are built here; ctest lists the others as not built.
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}" \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 900 -L '^threads$' -E '_NOT_BUILT$'

echo "== running the tests"
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 900
