#!/usr/bin/env bash
# Builds the benchmarks in a Release build folder of their own, runs each, and
# prints every figure beside its goal in one table. Exits 1 when a figure
# misses its goal or a benchmark fails. The folder is build-bench, or
# $TONALUX_BENCH_BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TONALUX_BENCH_BUILD:-build-bench}"
benches=(bench_sweep_loop bench_rising_sweep bench_audio bench_terminal bench_text_mode bench_memory
  bench_window bench_wav_stream bench_sound_servers bench_tone_quality bench_sound_server_query
  bench_output_latency)

bash scripts/setup.sh test
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tonalux_bench_sh.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTONALUX_TESTS=OFF -DTONALUX_BENCH=ON &&
  cmake --build "$build" --parallel "$(nproc)" --target tonalux "${benches[@]}"; } \
  >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log" >&2
  echo "bench.sh: the benchmarks did not build" >&2
  exit 1
fi

failed=()
for bench in "${benches[@]}"; do
  echo "running $bench" >&2
  if ! "$build/bench/$bench" >"$scratch/$bench.out" 2>&1; then
    failed+=("$bench")
  fi
  # Lines that are not figures are notes: the device used, the virtual time.
  grep -v $'^figure\t' "$scratch/$bench.out" | sed "s/^/  $bench: /" >&2 || true
  if grep $'^figure\t' "$scratch/$bench.out" | sed "s/^/$bench\t/" >>"$scratch/figures"; then
    :
  else
    failed+=("$bench (no figures)")
  fi
done

# The page, in headless chromium (web_page.py) and in each engine (web_engines.py):
# their figures join the table.
echo "running the page (bench/web_page.py, bench/web_engines.py)" >&2
if { cmake --preset web && cmake --build --preset web --parallel "$(nproc)"; } \
  >"$scratch/web-build.log" 2>&1; then
  for web in web_page web_engines; do
    if ! python3 "bench/$web.py" --page build-web/page \
      >"$scratch/$web.out" 2>"$scratch/$web.err"; then
      failed+=("$web")
    fi
    sed "s/^/  $web: /" "$scratch/$web.err" >&2
    grep $'^figure\t' "$scratch/$web.out" | sed "s/^/$web\t/" >>"$scratch/figures" ||
      failed+=("$web (no figures)")
  done
else
  cat "$scratch/web-build.log" >&2
  failed+=("the page (it did not build)")
fi

touch "$scratch/figures"
# Columns of the figure lines: bench, "figure", what, value, unit, goal, verdict.
awk -F'\t' '
  { n++; what[n] = $3; value[n] = $4; unit[n] = $5; goal[n] = "< " $6; verdict[n] = $7
    if (length($3) > w) w = length($3)
    if (length($4) > v) v = length($4)
    if (length(goal[n]) > g) g = length(goal[n])
    if (length($5) > u) u = length($5) }
  END {
    if (v < 5) v = 5
    if (g < 4) g = 4
    format = "%-" w "s  %" v "s  %" g "s  %-" u "s  %s\n"
    printf format, "figure", "value", "goal", "", "result"
    for (i = 1; i <= n; ++i) printf format, what[i], value[i], goal[i], unit[i], verdict[i]
  }' "$scratch/figures"

misses=$(grep -c $'\tMISS$' "$scratch/figures" || true)
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench.sh: failed to run: ${failed[*]}" >&2
fi
if [ "$misses" -gt 0 ] || [ ${#failed[@]} -gt 0 ]; then
  echo "bench.sh: $misses figure(s) missed their goal" >&2
  exit 1
fi
echo "bench.sh: every figure met its goal"
