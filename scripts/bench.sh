#!/usr/bin/env bash
# Runs the benchmarks of the default build and prints their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
for b in build/bench/bench_*; do
  [ -x "$b" ] && "$b"
done
