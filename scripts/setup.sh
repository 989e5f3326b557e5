#!/usr/bin/env bash
# Installs the Debian packages tonalux needs to build, test and run, when they
# are missing (with sudo when not root).
set -euo pipefail

packages=(cmake ninja-build g++ clang make pkg-config googletest libgtest-dev libgmock-dev nlohmann-json3-dev
  libcli11-dev libsdl2-dev libvterm-dev clang-format dpkg-dev lintian mandoc python3 console-setup-linux libspng-dev)
# A real X window for the window host's tests: a server of their own and a keyboard.
packages+=(xvfb xdotool)
# The page for browsers, and the browser its tests drive.
packages+=(emscripten chromium)
if [ "${TONALUX_FUZZ:-}" = 1 ]; then packages+=(clang libclang-rt-14-dev); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
