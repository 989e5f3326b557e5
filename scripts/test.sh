#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, again under AddressSanitizer and
# UndefinedBehaviorSanitizer and with clang++, then a packager's Release build
# with g++ and with clang++, and the web page in three browser engines. The
# benchmarks are scripts/bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
cmake --workflow --preset default
# The page, in chromium, Firefox ESR and WebKitGTK, against the default build's headless host.
cmake --workflow --preset web
# Under the sanitizers the program runs several times slower than any user's: the
# sweeps and the sound check through real sound servers, which hold it to the sound
# card's time, are the optimised builds' (default and clang) to run.
cmake --workflow --preset sanitize
# The tests and benchmarks with clang++, whose warnings catch what g++'s do not
# (the Debian package is the default build's, and is tested there).
cmake --workflow --preset clang
cmake --workflow --preset release-gcc
cmake --workflow --preset release-clang
