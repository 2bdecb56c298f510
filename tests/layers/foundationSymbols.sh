#!/usr/bin/env bash
# The foundation (framework, math, geometry) depends on nothing above it: no object of its
# libraries references a symbol that a library above it defines, and no foundation source
# includes a header from above.
#
# Usage: foundationSymbols.sh <source dir> <foundation libraries...> -- <libraries above...>
set -euo pipefail
source_dir="$1"
shift
foundation=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    foundation+=("$1")
    shift
done
shift
above=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Global definitions (text, data, bss, read-only, weak, unique) of a set of archives.
defined() {
    nm --defined-only --extern-only "$@" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBRVWuiG]$/ { print $3 }' | sort -u
}
nm --undefined-only "${foundation[@]}" 2>/dev/null | awk 'NF == 2 && $1 ~ /^[Uw]$/ { print $2 }' | sort -u >"$work/undefined"
defined "${foundation[@]}" >"$work/foundation"
defined "${above[@]}" >"$work/above"

if [ ! -s "$work/undefined" ] || [ ! -s "$work/above" ]; then
    echo "nm listed no symbols: cannot check" >&2
    exit 1
fi
comm -23 "$work/undefined" "$work/foundation" | comm -12 - "$work/above" >"$work/upward"
status=0
if [ -s "$work/upward" ]; then
    echo "foundation objects reference symbols defined above the foundation:"
    for lib in "${foundation[@]}"; do
        nm -A --undefined-only "$lib" | awk '{ print $1, $NF }' | while read -r object symbol; do
            if grep -qxF "$symbol" "$work/upward"; then
                echo "  ${object%:} -> $(echo "$symbol" | c++filt)"
            fi
        done
    done
    status=1
fi

upper='app|audio|core|game|network|platform|renderer|rhi|social|start|ui'
if grep -rnE "#include \"($upper)/" "$source_dir/framework" "$source_dir/math" "$source_dir/geometry"; then
    echo "foundation sources include headers from above the foundation (lines above)"
    status=1
fi
[ "$status" -eq 0 ] && echo "foundation: $(wc -l <"$work/undefined") undefined symbols, none defined above it"
exit "$status"
