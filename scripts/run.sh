#!/usr/bin/env bash
# Sets up, builds the program alone and starts it. Arguments go to tonalux.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
# The program alone: no tests, no benchmarks, so no GoogleTest or libvterm to install.
[ -f build/CMakeCache.txt ] || cmake --preset program >/dev/null
# Ninja uses every core and shows its progress; with nothing changed it is done at once.
cmake --build --preset run
exec ./build/tonalux "$@"
