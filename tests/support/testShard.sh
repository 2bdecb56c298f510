#!/usr/bin/env bash
# testShard.sh [--source <file.cpp>] <test executable> <index> <count> [arguments...]: runs the
# index-th of count consecutive shares of a GoogleTest executable's tests (index from 0) in one
# process, selected by name with --gtest_filter. Used by ctest for test files marked
# "// ctest-process: shared n" (cmake/ZadTargets.cmake). GoogleTest's own sharding variables are
# not used: the executable's children (tests that start it again for one test) would inherit them.
# With --source, only the tests that file defines are shared out: the executable is a folder's
# one test executable, and its tests by file are listed beside it (<executable>.tests, made by
# tests/support/testList.py when it was linked).
set -euo pipefail
source=""
if [ "${1:-}" = "--source" ]; then
    source="$2"
    shift 2
fi
exe="$1"
index="$2"
count="$3"
shift 3
names=()
if [ -n "$source" ]; then
    if [ ! -f "$exe.tests" ]; then
        echo "testShard: $exe.tests is missing (made when $(basename "$exe") is linked)"
        exit 1
    fi
    while read -r file name; do
        [ "$file" = "$source" ] && names+=("$name")
    done <"$exe.tests"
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
exec "$exe" --gtest_filter="$filter" "$@"
