#!/usr/bin/env bash
# Measures what the README's test command costs cold: a fresh clone of the committed tree, an
# empty compiler cache, a fixed set of cores. Prints the wall and CPU time of every stage
# (scripts/test.sh keeps them in build/ci-cost.txt of the clone).
#   bash scripts/ci-cost.sh [--cores 0,1] [--jobs 2] [--load n] [--keep] [revision]
# --load n runs n busy processes on the same cores beside the command (stress-ng --cpu, package
# stress-ng, or shell loops without it) and samples the load average every minute.
# The clone and the cache are removed afterwards unless --keep is given.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cores="0,1"
jobs=""
keep=0
load=0
rev="HEAD"
while [ $# -gt 0 ]; do
    case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --load) load="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,8p' "$0"; exit 0 ;;
    -*) echo "ci-cost: unknown option $1" >&2; exit 2 ;;
    *) rev="$1"; shift ;;
    esac
done
if [ -z "$jobs" ]; then
    jobs="$(taskset -c "$cores" nproc)"
fi
work="$(mktemp -d /tmp/ci-cost.XXXXXX)"
helpers=()
cleanup() {
    local pid
    for pid in "${helpers[@]}"; do
        kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
    done
    [ "$keep" -eq 1 ] || rm -rf "$work"
}
trap cleanup EXIT
git clone -q "$root" "$work/tree"
git -C "$work/tree" checkout -q "$(git -C "$root" rev-parse "$rev")"
mkdir "$work/ccache"
echo "ci-cost: $(git -C "$work/tree" log --oneline -1) on cores $cores, $jobs jobs, empty ccache, in $work"
if [ "$load" -gt 0 ]; then
    # Each helper runs in a process group of its own, so that it ends with all its children.
    if command -v stress-ng >/dev/null; then
        setsid stress-ng --cpu "$load" --taskset "$cores" --quiet >"$work/load.log" 2>&1 &
    else
        setsid bash -c "for i in \$(seq $load); do taskset -c $cores bash -c 'while :; do :; done' & done; wait" &
    fi
    helpers+=("$!")
    echo "ci-cost: $load busy processes on cores $cores beside the command"
fi
setsid bash -c 'while sleep 60; do echo "$(date +%T) $(cut -d" " -f1-3 /proc/loadavg)"; done' >"$work/loadavg.log" &
helpers+=("$!")
echo "ci-cost: load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
rc=0
(cd "$work/tree" && CCACHE_DIR="$work/ccache" ZAD_JOBS="$jobs" taskset -c "$cores" bash scripts/test.sh) \
    >"$work/test.log" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || { tail -40 "$work/test.log"; echo "ci-cost: the test command failed ($rc)"; }
echo "ci-cost: load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -s "$work/loadavg.log" ]; then
    echo "ci-cost: one-minute load average sampled every minute: $(awk '{print $2}' "$work/loadavg.log" | sort -n |
        awk 'NR == 1 {min = $1} {max = $1; sum += $1; n++} END {printf "min %s, mean %.1f, max %s (%d samples)", min, sum / n, max, n}')"
fi
cat "$work/tree/build/ci-cost.txt"
exit "$rc"
