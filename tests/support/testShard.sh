#!/usr/bin/env bash
# testShard.sh [--source <file.cpp>] [--limit <seconds>] <test executable> <index> <count>
# [arguments...]: runs the index-th of count consecutive shares of a GoogleTest executable's tests
# (index from 0) in one process, selected by name with --gtest_filter. Used by ctest for test files
# marked "// ctest-process: shared n" (cmake/ZadTargets.cmake). GoogleTest's own sharding variables
# are not used: the executable's children (tests that start it again for one test) would inherit
# them. With --source, only the tests that file defines are shared out: the executable is a
# folder's one test executable, and its tests by file are listed beside it (<executable>.tests,
# made by tests/support/testList.py when it was linked).
#
# testShard.sh --limit <seconds> --whole <test executable> [arguments...] runs the executable with
# the arguments as it is, as one test (ctest's command for a test of an executable whose tests
# each run in a process of their own, set as its CROSSCOMPILING_EMULATOR: cmake/ZadTargets.cmake).
#
# A name that matches no test fails rather than passes: an executable that lists no test, a
# --source file that defines none, and a --gtest_filter given to --whole that selects none (GoogleTest alone would run
# nothing and report PASSED).
#
# With --limit, the share may take that many seconds a test on an idle machine, times the
# machine's slowness as the tests measure it (the largest factor of their "deadlines scaled by
# <factor>" lines, support/processWatch.h): past that, the process and everything it started are
# ended and the share fails. The app tests' ctest time-out is only a far backstop behind this
# limit, so a loaded machine makes them slower, not failed.
set -euo pipefail
source=""
limit=""
whole=""
while [ $# -gt 0 ]; do
    case "$1" in
    --source)
        source="$2"
        shift 2
        ;;
    --limit)
        limit="$2"
        shift 2
        ;;
    --whole)
        whole=1
        shift
        ;;
    *) break ;;
    esac
done
exe="$1"
shift
if [ -n "$whole" ]; then
    index=0
    count=1
    first=0
    last=1
    command=("$exe" "$@")
    for arg in "$@"; do
        case "$arg" in
        --gtest_filter=*)
            # The listing prints a suite line, then its selected tests indented.
            if ! ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$exe" --gtest_list_tests "$arg" \
                | grep -q '^  '; then
                echo "testShard: no test of $(basename "$exe") matches ${arg#--gtest_filter=}"
                exit 1
            fi
            ;;
        esac
    done
else
    index="$1"
    count="$2"
    shift 2
fi
names=()
if [ -z "$whole" ]; then
    if [ -n "$source" ]; then
        if [ ! -f "$exe.tests" ]; then
            echo "testShard: $exe.tests is missing (made when $(basename "$exe") is linked)"
            exit 1
        fi
        while read -r file name; do
            [ "$file" = "$source" ] && names+=("$name")
        done <"$exe.tests"
        if [ ${#names[@]} -eq 0 ]; then
            echo "testShard: $(basename "$exe") holds no test of $source ($exe.tests)"
            exit 1
        fi
    else
        # Listing the tests allocates nothing worth a leak check.
        if ! listing="$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$exe" --gtest_list_tests)"; then
            printf '%s\n' "$listing"
            echo "testShard: $exe could not list its tests"
            exit 1
        fi
        suite=""
        while IFS= read -r line; do
            line="${line%%#*}"
            line="${line%"${line##*[![:space:]]}"}"
            [ -n "$line" ] || continue
            if [ "${line:0:1}" != " " ]; then
                # A suite line ends with its dot; anything else is output of the program itself.
                case "$line" in
                *.) suite="$line" ;;
                *) suite="" ;;
                esac
            elif [ -n "$suite" ]; then
                name="${line#"${line%%[![:space:]]*}"}"
                case "$suite$name" in
                DISABLED_* | *.DISABLED_*) ;;
                *) names+=("$suite$name") ;;
                esac
            fi
        done <<<"$listing"
    fi
    total=${#names[@]}
    if [ "$total" -eq 0 ]; then
        echo "testShard: $(basename "$exe") lists no test"
        exit 1
    fi
    first=$((total * index / count))
    last=$((total * (index + 1) / count))
    if [ "$first" -ge "$last" ]; then
        echo "testShard: share $((index + 1)) of $count of $(basename "$exe") holds no test ($total in all)"
        exit 0
    fi
    filter="$(
        IFS=:
        echo "${names[*]:first:last-first}"
    )"
    command=("$exe" --gtest_filter="$filter" "$@")
fi
if [ -z "$limit" ]; then
    exec "${command[@]}"
fi

# The process leads a process group of its own (setsid), so that the games, servers and helpers
# it started end with it when the limit is passed. Its output goes through a file, which the
# watch reads for the measured slowness, and on to ctest.
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
setsid "${command[@]}" >"$out" 2>&1 &
pid=$!
tail -n +1 -f --pid="$pid" "$out" &
shown=$!
began=$SECONDS
tests=$((last - first))
status=0
while kill -0 "$pid" 2>/dev/null; do
    factor="$(awk 'match($0, /deadlines scaled by [0-9.]+/) { f = substr($0, RSTART + 20, RLENGTH - 20) + 0; if (f > m) m = f }
        END { print (m > 1 ? m : 1) }' "$out")"
    allowed="$(awk -v l="$limit" -v n="$tests" -v f="$factor" 'BEGIN { printf "%d", l * n * f }')"
    if [ $((SECONDS - began)) -gt "$allowed" ]; then
        kill -TERM -- "-$pid" 2>/dev/null || true
        sleep 2
        kill -KILL -- "-$pid" 2>/dev/null || true
        status=124
        break
    fi
    sleep 2
done
if [ "$status" -eq 0 ]; then
    wait "$pid" || status=$?
else
    wait "$pid" 2>/dev/null || true
fi
wait "$shown" 2>/dev/null || true
if [ "$status" -eq 124 ]; then
    echo "testShard: share $((index + 1)) of $count of $(basename "$exe") ended after $((SECONDS - began)) s:" \
        "$limit s a test for its $tests tests at the measured slowness $factor allow $allowed s"
fi
exit "$status"
