#!/usr/bin/env bash
# Installs what is needed, builds the game with its base package and runs it. Arguments are
# passed to the game. The game runs in its own folder (build/release/bin), where it writes
# "stdout.txt" and "stderr.txt". Without an X display (no $DISPLAY) it runs under a private Xvfb
# server.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="${ZAD_JOBS:-$(nproc)}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAD_BUILD_TESTS=OFF >/dev/null
# Building corvath also builds the base package CorvathTQ.zpf beside it.
cmake --build build/release -j "$jobs" --target corvath
game="$root/build/release/bin/corvath"
cd "$root/build/release/bin"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x720x24" "$game" "$@"
fi
exec "$game" "$@"
