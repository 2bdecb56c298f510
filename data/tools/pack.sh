#!/usr/bin/env bash
# Packs the named members of a staged folder into a package (a zip file), the same way every
# time: members in byte order of their names, every time stamp and mode fixed, no extra fields
# (-X), no directory entries (-D).
# Usage: pack.sh OUTPUT.zpf STAGE_DIR MEMBER...
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: pack.sh OUTPUT.zpf STAGE_DIR MEMBER..." >&2
    exit 2
fi
out="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
stage="$2"
shift 2
export TZ=UTC LC_ALL=C
mapfile -t files < <(printf '%s\n' "$@" | sort -u)
tmp="$out.tmp"
rm -f "$tmp"
# Times and modes are fixed on a private copy, so the staged files keep theirs for the build.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for f in "${files[@]}"; do
    mkdir -p "$work/$(dirname "$f")"
    cp "$stage/$f" "$work/$f"
done
cd "$work"
chmod 0644 "${files[@]}"
# Zip keeps local DOS times: with TZ=UTC this is the same stored value on every machine.
touch -d '2020-01-01 00:00:00' "${files[@]}"
printf '%s\n' "${files[@]}" | zip -X -D -q -9 "$tmp" -@
mv -f "$tmp" "$out"
