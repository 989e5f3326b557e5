#!/usr/bin/env bash
# Installs the Debian packages that one of tonalux's commands needs, when they
# are missing (with sudo when not root), showing apt's own progress.
#
#   setup.sh run    build and run the program (scripts/run.sh)
#   setup.sh web    build and serve the page for browsers (scripts/web.sh)
#   setup.sh test   everything: the program, the page, the tests and the
#                   packaging checks (scripts/test.sh; the default)
set -euo pipefail

group=${1:-test}

# ---- run: what building the program and running it needs, no more.
run=(cmake ninja-build g++ pkg-config nlohmann-json3-dev libcli11-dev libsdl2-dev libspng-dev
  libpulse-dev libpipewire-0.3-dev python3 console-setup-linux)

# ---- web: the page, built with emscripten from the same sources.
web=(cmake ninja-build python3 console-setup-linux emscripten)
# The record's JSON line, written by the page too (header-only).
web+=(nlohmann-json3-dev)

# ---- test: both of the above, and what the tests and checks use.
test=("${run[@]}" "${web[@]}")
test+=(googletest libgtest-dev libgmock-dev libvterm-dev clang make clang-format)
# The Debian package and its checks.
test+=(dpkg-dev lintian mandoc desktop-file-utils)
# A real X window for the window host's tests: a server of their own and a keyboard.
test+=(xvfb xdotool)
# The browser the page's tests drive.
test+=(chromium)
# The sound servers users' desktops run, each private to a test with a null sink
# recorded from its monitor: PulseAudio, and PipeWire with WirePlumber, its
# PulseAudio service and a session bus.
test+=(pulseaudio pulseaudio-utils pipewire pipewire-bin wireplumber pipewire-pulse dbus-daemon)
# sox's play through those servers: the anchor bench_sound_servers sets the cost beside.
test+=(sox libsox-fmt-pulse)
# The page's tests in Firefox (WebDriver BiDi over python3-websocket) and WebKitGTK
# (WebKitWebDriver through python3-selenium), each with a PulseAudio of its own.
test+=(firefox-esr webkit2gtk-driver python3-websocket python3-selenium pulseaudio)
if [ "${TONALUX_FUZZ:-}" = 1 ]; then test+=(clang libclang-rt-14-dev); fi

case "$group" in
  run) packages=("${run[@]}") ;;
  web) packages=("${web[@]}") ;;
  test) packages=("${test[@]}") ;;
  *)
    echo "setup.sh: unknown group '$group' (run, web or test)" >&2
    exit 2
    ;;
esac

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "setup.sh: installing for '$group': ${missing[*]}" >&2
# Another apt run (an unattended upgrade) may hold the lock for a while.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
"${sudo[@]}" "${apt[@]}" update
"${sudo[@]}" "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
