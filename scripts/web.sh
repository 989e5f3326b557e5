#!/usr/bin/env bash
# Sets up, builds the page for browsers (cmake --preset web) and serves its
# static folder on 127.0.0.1 (scripts/page_server.py), printing the address.
#   bash scripts/web.sh [PORT]     (8000 by default; 0 picks a free one)
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8000}"
if ! [[ "$port" =~ ^[0-9]{1,5}$ ]] || [ "$port" -gt 65535 ]; then
  echo "web.sh: the port must be a whole number from 0 to 65535, not '$port'" >&2
  exit 2
fi
bash scripts/setup.sh web
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
[ -f build-web/CMakeCache.txt ] || cmake --preset web >/dev/null
cmake --build --preset web --target tonalux_page tonalux_worklet_synth tonalux_page_files \
  tonalux_page_icons_drawn tonalux_page_worker
# The server says where it listens; the page's address is printed from that.
exec python3 -u scripts/page_server.py "$port" build-web/page
