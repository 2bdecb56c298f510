#!/usr/bin/env bash
# Applies .clang-format to the C++ files of source/, tests/, bench/ and fuzz/ (in place).
# With --check it changes nothing and lists the files whose layout differs (exit code 1 then).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
command -v clang-format >/dev/null || bash scripts/install-deps.sh
mode="${1:-}"
mapfile -t files < <(git ls-files -- 'source/*.cpp' 'source/*.h' 'tests/*.cpp' 'tests/*.h' \
    'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
if [ "$mode" = "--check" ]; then
    status=0
    for f in "${files[@]}"; do
        if ! clang-format --style=file "$f" | cmp -s - "$f"; then
            echo "$f"
            status=1
        fi
    done
    exit "$status"
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 20 -P "${ZAD_JOBS:-$(nproc)}" clang-format --style=file -i
echo "format: ${#files[@]} files"
