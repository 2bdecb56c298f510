#!/usr/bin/env bash
# headerCheckCompile.sh <compiler command...>: the compiler launcher of the header check
# (cmake/ZadHeaderCheck.cmake). The command checks the syntax only (-fsyntax-only) and writes no
# object; once it passes, an empty file stands in for the object, so that the build sees the step
# done and runs it again only when the header or what it includes changes.
"$@" || exit $?
out=""
while [ $# -gt 0 ]; do
    if [ "$1" = -o ] && [ $# -gt 1 ]; then
        out="$2"
        break
    fi
    shift
done
[ -z "$out" ] || : >"$out"
