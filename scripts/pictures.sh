#!/usr/bin/env bash
# Makes the README's pictures of the program, doc/pictures/*.png, from one
# headless run: the screen as the PC's VGA shows it, from the same renderer
# as the window; and the history's chart of a year of sample records
# (doc/pictures/history-sample.jsonl). Run after a build: scripts/pictures.sh [TONALUX [FOLDER]],
# by default build/tonalux and doc/pictures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tonalux=${1:-$root/build/tonalux}
out=${2:-$root/doc/pictures}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The user's screen the program starts from and gives back.
printf '%s\n' 'C:\>cd \TOOLS' '' 'C:\TOOLS>tonalux' >"$work/user-screen.txt"

# The banner and menu at 2.5 s; the rising sweep from 3 s, stopped at 9 s
# (2400 Hz) and its verdict at 10 s; a key to leave; the farewell at the end.
"$tonalux" --headless --user-screen "$work/user-screen.txt" --cursor 1,4 \
  --keys '1@3000 x@9000 x@12000 x@15000' --snapshot 2500 --snapshot 10000 \
  --screenshot "$work/run.png" --report /dev/null

# In UTC, so that the picture is the same wherever it is made.
TZ=UTC0 "$tonalux" --history "$root/doc/pictures/history-sample.jsonl" --plot "$work/history.png" >/dev/null

mkdir -p "$out"
# Each picture copied beside its place and renamed over it: none is left half written.
publish() {
  cp "$work/$1" "$out/.$2.tmp"
  mv "$out/.$2.tmp" "$out/$2"
  echo "$out/$2"
}
publish run-2500.png menu.png
publish run-10000.png sweep-verdict.png
publish run.png farewell.png
publish history.png history.png
