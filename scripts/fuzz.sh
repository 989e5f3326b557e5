#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds
# (60 by default), each on its own corpus under the build folder. Stops at
# the first target that finds a fault; its reproducer is left in the corpus
# folder's parent.
#   bash scripts/fuzz.sh [SECONDS]
#   TONALUX_FUZZ_BUILD=DIR   the build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]{1,6}$ ]] || [ "$seconds" -eq 0 ]; then
  echo "fuzz.sh: the seconds must be a whole number from 1 to 999999, not '$seconds'" >&2
  exit 2
fi
build="${TONALUX_FUZZ_BUILD:-build-fuzz}"
targets=(key_decoder_fuzz key_script_fuzz user_screen_fuzz page_address_fuzz)
# The longest input each is given: the user screen's past its 16 KiB limit.
declare -A max_len=([key_decoder_fuzz]=4096 [key_script_fuzz]=4096 [user_screen_fuzz]=17000
  [page_address_fuzz]=4096)

TONALUX_FUZZ=1 bash scripts/setup.sh test
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target "${targets[@]}" >/dev/null

for target in "${targets[@]}"; do
  corpus="$build/corpus/${target%_fuzz}"
  mkdir -p "$corpus"
  echo "== $target for $seconds s (corpus $corpus)" >&2
  (cd "$build" && "./tests/fuzz/$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
    -artifact_prefix="$target-" "corpus/${target%_fuzz}")
done
