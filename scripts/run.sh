#!/usr/bin/env bash
# Sets up, builds and starts the hearing test. Arguments go to tonalux.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
exec ./build/tonalux "$@"
