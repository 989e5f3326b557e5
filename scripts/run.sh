#!/usr/bin/env bash
# Sets up, builds and starts the hearing test. Arguments go to tonalux.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
if [ $# -gt 0 ]; then exec ./build/tonalux "$@"; fi
# Until the terminal host exists: a sample run on the headless host.
echo "A rising sweep on the headless host, stopped by a key 10 s in:" >&2
exec ./build/tonalux --headless --keys '1@2000 x@12000 y@14000'
