#!/bin/bash
# Checks the HLSL branch of every ".shader" program source given (or found under the folders
# given) with glslang's HLSL front end: the Direct3D 11 macro set, entry point "main", the vertex
# stage, then the pixel stage. Exits non-zero when any stage of any file fails.
set -u
validator=${GLSLANG_VALIDATOR:-glslangValidator}
if ! command -v "$validator" >/dev/null; then
    echo "checkShaders: $validator not found (package glslang-tools)" >&2
    exit 2
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
count=0
while IFS= read -r -d '' file; do
    count=$((count + 1))
    for stage in vert:SHADER_VERTEX frag:SHADER_PIXEL; do
        if ! "$validator" -V -D -e main -S "${stage%%:*}" "-D${stage##*:}" -DHLSL -DZAD_WIN32 \
            -o "$out/stage.spv" "$file" >"$out/log" 2>&1; then
            echo "checkShaders: $file (${stage%%:*}) failed:" >&2
            cat "$out/log" >&2
            status=1
            break
        fi
    done
done < <(find "$@" -name '*.shader' -print0 | sort -z)
echo "checkShaders: $count file(s) checked"
exit $status
