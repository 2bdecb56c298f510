#!/usr/bin/env bash
# Installs what is needed, builds the engine, its tests and its fuzz targets once with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer (the libraries carry the fuzzer's coverage
# instrumentation, the libFuzzer runtime goes into the fuzz targets only), checks that every header
# compiles alone (without the precompiled headers that build puts in front of every source:
# cmake/ZadHeaderCheck.cmake), builds the benchmark programs against the same libraries and runs
# one of them briefly, runs the fuzz targets briefly, runs the threaded tests (ctest label
# "threads", marked in the test file with "// ctest-labels: threads") under ThreadSanitizer, the
# shared test executables once with their tests shuffled, and then every test.
# Every stage's wall and CPU time is printed at the end and kept in build/ci-cost.txt;
# scripts/ci-cost.sh measures the whole command cold.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/stageCost.sh
zad_cost_finish() {
    local rc=$?
    mkdir -p build
    {
        stage_report
        if [ -f build/test/build-cost.txt ]; then
            echo "the sanitizer build by block (job-seconds: the time of its steps, run ${jobs:-?} at a time):"
            cat build/test/build-cost.txt
        fi
        if [ -f build/tsan/build-cost.txt ]; then
            echo "the ThreadSanitizer build by block:"
            cat build/tsan/build-cost.txt
        fi
    } | tee build/ci-cost.txt
    exit $rc
}
trap zad_cost_finish EXIT
rm -f build/test/build-cost.txt build/tsan/build-cost.txt
stage_begin "dependencies"
bash scripts/install-deps.sh

jobs="${ZAD_JOBS:-$(nproc)}"
# The fuzz stage fuzzes for a fixed time (ZAD_FUZZ_BUDGET seconds, 90), shared out among the
# targets at ZAD_JOBS at a time, at least one second each: every target runs its seed corpus and
# then fuzzes, and the stage grows with the number of targets only once each is down to a second.
# ZAD_FUZZ_SECONDS sets each target's time instead.
fuzz_budget="${ZAD_FUZZ_BUDGET:-90}"
export ZAD_NONINTERACTIVE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Line tables are all a sanitizer report needs to name files and lines.
ci_flags="-O1 -g1"
# On a miss ccache takes the headers from the compiler's dependency file instead of running the
# preprocessor once more.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
# The precompiled headers are made without timestamps; ccache may then reuse them and the objects
# built on them.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"

# configure <build folder> <options...>: a clang Debug configuration with the tests, the test
# sources unoptimised, every test and fuzz executable linked against one shared engine library,
# the tests of a file marked "// ctest-process: shared" run together in one or a few processes,
# the engine's sources compiled ZAD_ENGINE_UNITY_FILES at a time as one unit per library.
engine_unity="${ZAD_ENGINE_UNITY_FILES:-16}"
configure() {
    local dir="$1"
    shift
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="$ci_flags" -DCMAKE_C_FLAGS_DEBUG="$ci_flags" \
        -DZAD_TEST_COMPILE_OPTIONS=-O0 -DZAD_BUILD_TESTS=ON -DZAD_SHARED_ENGINE=ON \
        -DZAD_TEST_SHARED_PROCESSES=ON -DZAD_ENGINE_UNITY_FILES="$engine_unity" "$@" >/dev/null
}

echo "== building the tests and the fuzz targets (clang, AddressSanitizer, UBSan, libFuzzer)"
stage_begin "configure"
configure build/test -DZAD_SANITIZE=ON -DZAD_BUILD_FUZZ=ON -DZAD_HEADER_CHECK=ON -DZAD_BUILD_BENCH=ON
stage_begin "sanitizer build"
log_start=1
[ -f build/test/.ninja_log ] && log_start=$(($(wc -l <build/test/.ninja_log) + 1))
cmake --build build/test -j "$jobs"
stage_begin "header check"
cmake --build build/test -j "$jobs" --target zad_header_check
echo "== building the benchmark programs and running one briefly"
stage_begin "bench build"
cmake --build build/test -j "$jobs" --target zad_bench
# Where the build's time went (the fuzz targets' compiles and links, the header check and the
# benchmarks apart), kept for the report.
python3 scripts/buildCost.py build/test "$log_start" >build/test/build-cost.txt || true
stage_begin "bench run"
# One benchmark of the package file system, briefly, on the sanitizer build's libraries. A filter
# that matches nothing runs nothing and still exits 0, so the benchmark's own line must show.
bench_out="$(build/test/bench/bench_zpf --benchmark_filter='^BM_ZpfReadDeflated$' --benchmark_min_time=0.05 2>&1)" || {
    printf '%s\n' "$bench_out"
    echo "bench_zpf failed"
    exit 1
}
printf '%s\n' "$bench_out"
grep -q '^BM_ZpfReadDeflated ' <<<"$bench_out" || { echo "bench_zpf ran no BM_ZpfReadDeflated"; exit 1; }

stage_begin "fuzz runs"
mapfile -t fuzz_targets < <(find build/test/fuzz -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x | sort)
fuzz_seconds="${ZAD_FUZZ_SECONDS:-$((fuzz_budget * jobs / (${#fuzz_targets[@]} > 0 ? ${#fuzz_targets[@]} : 1)))}"
[ "$fuzz_seconds" -ge 1 ] || fuzz_seconds=1
echo "== running each of the ${#fuzz_targets[@]} fuzz targets for ${fuzz_seconds}s, ${jobs} at a time"
fuzz_one() {
    local exe="$1" name work seeds
    name="$(basename "$exe")"
    name="${name#fuzz_}"
    work="$(mktemp -d)"
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    if ! "$exe" -max_total_time="$fuzz_seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix="$work/" \
        "$work" "${seeds[@]}" 2>"$work.log"; then
        tail -50 "$work.log"
        echo "fuzz target $name failed"
        return 1
    fi
    echo "fuzz $name: $(grep -E '^#[0-9]+.*DONE' "$work.log" | tail -1)"
    rm -rf "$work" "$work.log"
}
export -f fuzz_one
export fuzz_seconds
printf '%s\n' "${fuzz_targets[@]}" \
    | xargs -r -n 1 -P "$jobs" bash -c 'fuzz_one "$1"' fuzz_one

echo "== building the threaded tests with ThreadSanitizer"
stage_begin "configure"
configure build/tsan -DZAD_TSAN=ON -DZAD_SANITIZE=OFF
stage_begin "tsan build"
log_start=1
[ -f build/tsan/.ninja_log ] && log_start=$(($(wc -l <build/tsan/.ninja_log) + 1))
cmake --build build/tsan -j "$jobs" --target zad_threads_tests
python3 scripts/buildCost.py build/tsan "$log_start" >build/tsan/build-cost.txt || true

echo "== running them under ThreadSanitizer"
stage_begin "tsan tests"
# Only those executables are built here; ctest lists the others as not built.
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp}" \
    ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$jobs" --timeout 900 -L '^threads$' -E '_NOT_BUILT$'

# The folder executables (<folder>_tests, the files marked "// ctest-process: shared" linked
# together) run once more whole, their tests in a shuffled order: a test that needs what another
# left behind, or leaves behind what trips another, fails there although every file passes on
# its own. The seed is fixed (1), so that a run's verdict does not change with the day;
# ZAD_SHUFFLE_SEED gives another, and --gtest_shuffle --gtest_random_seed=<seed> repeats an order.
stage_begin "shuffled tests"
shuffle_seed="${ZAD_SHUFFLE_SEED:-1}"
mapfile -t shared_tests < <(find build/test/tests -maxdepth 1 -name '*_tests' -type f -perm -u+x | sort)
echo "== running the ${#shared_tests[@]} shared test executables shuffled (seed $shuffle_seed), ${jobs} at a time"
shuffled_one() {
    local exe="$1" log
    log="$PWD/$exe.shuffled.log"
    # In the executables' folder, as ctest runs them.
    if ! (cd "$(dirname "$exe")" && timeout 900 "./$(basename "$exe")" --gtest_shuffle \
        --gtest_random_seed="$shuffle_seed") >"$log" 2>&1; then
        grep -E '^\[  FAILED  \]|ERROR: AddressSanitizer|runtime error|^Error' "$log" | head -40 || true
        tail -20 "$log"
        echo "$(basename "$exe") failed with its tests shuffled (seed $shuffle_seed; the log: $log)"
        return 1
    fi
    echo "shuffled $(basename "$exe"): $(grep -E '^\[  PASSED  \]' "$log" | tail -1)"
}
export -f shuffled_one
export shuffle_seed
printf '%s\n' "${shared_tests[@]}" \
    | xargs -r -n 1 -P "$jobs" bash -c 'shuffled_one "$1"' shuffled_one

echo "== running the tests"
stage_begin "tests"
ctest --test-dir build/test --output-on-failure --no-tests=error -j "$jobs" --timeout 900
