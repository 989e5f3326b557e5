#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks it with lintian, unpacks
# it into a temporary root and runs the tonalux installed there.
#
# Usage: package_test.sh BUILD_FOLDER [CPACK [fortified|unfortified]]
# Exits 77, which ctest counts as skipped, when cpack or dpkg-deb is missing.
set -euo pipefail

readonly skipped=77
build=${1:?usage: package_test.sh BUILD_FOLDER [CPACK]}
cpack=${2:-cpack}
fortified=${3:-fortified}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in "$cpack" dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing; it builds and unpacks the package (bash scripts/setup.sh installs it)"
    exit "$skipped"
  fi
done
# These are part of the check itself: without them the test fails, never passes.
for tool in dpkg-shlibdeps lintian desktop-file-validate; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing (bash scripts/setup.sh installs it)"
done
[ -f "$build/CPackConfig.cmake" ] || fail "$build is not a configured build folder"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- Build the package into a folder of this test's own.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
shopt -s nullglob
debs=("$work"/out/tonalux_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages, not one: $(ls "$work/out")"
deb=${debs[0]}
echo "built $(basename "$deb")"

# ---- What Debian asks of it.
fields=$(dpkg-deb --field "$deb" Package Version Section Priority Maintainer Depends Description)
echo "$fields"
for field in Section Priority Maintainer Depends Description; do
  grep -q "^$field: ." <<<"$fields" || fail "the package has no $field field"
done
grep -q '^Depends:.*libsdl2' <<<"$fields" || fail "the dependencies were not worked out from the binary"

contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/tonalux ./usr/share/man/man1/tonalux.1.gz \
  ./usr/share/doc/tonalux/copyright ./usr/share/doc/tonalux/changelog.Debian.gz \
  ./usr/share/applications/tonalux.desktop ./usr/share/icons/hicolor/scalable/apps/tonalux.svg; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done

# lintian prints its tags; an error among them fails the test, warnings do not,
# but for the hardening that Debian builds its own programs with.
lintian_status=0
lintian --display-info --fail-on error "$deb" | tee "$work/lintian.txt" || lintian_status=$?
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (status $lintian_status)"
hardening='hardening-no-(bindnow|relro|pie)'
[ "$fortified" = unfortified ] || hardening='hardening-no-(bindnow|fortify-functions|relro|pie)'
! grep -E "$hardening" "$work/lintian.txt" || fail "the program lacks Debian's hardening"

# ---- Unpack it into a root of its own and run what was installed.
root=$work/root
dpkg-deb -x "$deb" "$root"
desktop=$(desktop-file-validate "$root/usr/share/applications/tonalux.desktop" 2>&1) ||
  fail "desktop-file-validate: $desktop"
tonalux=$root/usr/bin/tonalux
[ -x "$tonalux" ] || fail "no executable $tonalux"

version=$("$tonalux" --version) || fail "the installed tonalux --version exited with $?"
[ "$version" = "tonalux $(dpkg-deb --field "$deb" Version | sed 's/-[^-]*$//')" ] ||
  fail "tonalux --version says '$version'"
echo "$version"

# A file keeps the screen's empty rows, which a command substitution would drop.
status=0
(cd "$work" && "$tonalux" --headless --keys 'esc@2000') >"$work/screen.txt" || status=$?
[ "$status" -eq 0 ] || fail "the installed tonalux --headless exited with $status"
lines=$(wc -l <"$work/screen.txt")
[ "$lines" -eq 25 ] || fail "the headless run printed $lines lines, not 25"
grep -q 'Thanks for using' "$work/screen.txt" || fail "the headless run did not end at the farewell"

# The manual page in the package is clean to the strictest formatter at hand.
page=$root/usr/share/man/man1/tonalux.1.gz
if command -v mandoc >/dev/null; then
  manual=$(mandoc -T lint "$page" 2>&1) || fail "mandoc -T lint: $manual"
elif command -v groff >/dev/null; then
  manual=$(zcat "$page" | groff -ww -z -man 2>&1) || fail "groff: $manual"
else
  fail "neither mandoc nor groff is installed to check the manual page"
fi
[ -z "$manual" ] || fail "the manual page has faults: $manual"

echo "PASS: $(basename "$deb") installs and runs"
