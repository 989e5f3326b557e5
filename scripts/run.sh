#!/usr/bin/env bash
# Sets up, builds the program alone and starts it. Arguments go to tonalux.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
[ -f build/CMakeCache.txt ] || cmake --preset default >/dev/null
# Ninja uses every core and shows its progress; with nothing changed it is done at once.
cmake --build --preset run
exec ./build/tonalux "$@"
