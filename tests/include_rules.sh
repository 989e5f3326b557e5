#!/usr/bin/env bash
# Checks that every project include follows the layers: each folder may include
# its own headers and those of the layers below it, never a layer above or beside.
# The build refuses most crossings itself; this names each one with its line.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

api='platform/platform\.h'
machine="$api|platform/machine/[a-z_]+\.h"
audio="$machine|platform/host/audio/[a-z_]+\.h"
sound_card="$audio|platform/host/sound_card/[a-z_]+\.h"
host_core="$machine|platform/host/core/[a-z_0-9]+\.h"
signals='platform/host/signals/[a-z_]+\.h'
options="$sound_card|$host_core|platform/host/options/[a-z_]+\.h"
outputs="$options|$signals|platform/host/outputs/[a-z_]+\.h"
host="$outputs"
real_time="$host|platform/host/real_time/[a-z_]+\.h"

allowed_for() {
  case "$1" in
    app/*) echo "$api|screen/screen\.h|app/[a-z_]+\.h" ;;
    screen/*) echo "$api|screen/[a-z_]+\.h" ;;
    platform/platform.h) echo "$api" ;;
    platform/machine/*) echo "$machine" ;;
    platform/host/audio/*) echo "$audio" ;;
    platform/host/sound_card/*) echo "$sound_card" ;;
    platform/host/headless/*) echo "$host|platform/host/(headless|text_mode|png)/[a-z_]+\.h" ;;
    platform/host/real_time/*) echo "$real_time" ;;
    platform/host/terminal/*) echo "$real_time|platform/host/terminal/[a-z_]+\.h" ;;
    platform/host/text_mode/*) echo "$host|platform/host/text_mode/[a-z_]+\.h" ;;
    platform/host/window/*)
      echo "$real_time|platform/host/(text_mode|png|window)/[a-z_]+\.h" ;;
    platform/host/png/*) echo "$host|platform/host/(text_mode|png)/[a-z_]+\.h" ;;
    platform/host/main.cpp)
      echo "$host|platform/host/(headless|terminal|window)/[a-z_]+\.h" ;;
    platform/host/core/*) echo "$host_core" ;;
    platform/host/signals/*) echo "$signals" ;;
    platform/host/options/*) echo "$options" ;;
    platform/host/outputs/*) echo "$outputs" ;;
    platform/host/web/worklet/*) echo "$audio" ;;
    platform/host/web/*)
      echo "$host_core|$audio|platform/host/(real_time|text_mode|web)/[a-z_]+\.h" ;;
    platform/host/*) echo "$host" ;;
    *) echo "" ;;
  esac
}

status=0
while IFS= read -r file; do
  allowed=$(allowed_for "$file")
  [ -n "$allowed" ] || continue
  while IFS= read -r hit; do
    line=${hit%%:*}
    included=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$hit")
    if ! grep -Eqx "($allowed)" <<<"$included"; then
      echo "$file:$line: includes \"$included\", outside its layer" >&2
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find app screen platform -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ "$status" -eq 0 ]; then echo "every include keeps to its layer"; fi
exit "$status"
