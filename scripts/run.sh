#!/usr/bin/env bash
# Installs what is needed, builds the game and runs it on the project's own base package.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="${ZAD_JOBS:-$(nproc)}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAD_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs" --target corvath
exec build/release/bin/corvath "$@"
