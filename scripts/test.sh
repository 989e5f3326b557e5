#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, then again under AddressSanitizer
# and UndefinedBehaviorSanitizer, then the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --workflow --preset default
cmake --workflow --preset sanitize
bash scripts/bench.sh
