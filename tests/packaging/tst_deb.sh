#!/usr/bin/env bash
# Makes the Debian packages of the build with CPack, checks them with
# lintian (no errors; the rest is printed), unpacks them into a scratch
# folder with dpkg-deb and runs the programs from there with the source and
# build folders out of sight (tests/fixtures/installed.sh).
# Expects what tests/fixtures/installed.sh does, and NORVELA_BUILD_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
# The server's user runs the installed admin tool from here.
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

cpack --config "$NORVELA_BUILD_DIR/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
main="$work/out/norvela_${NORVELA_VERSION}_amd64.deb"
module="$work/out/norvela-postgresql_${NORVELA_VERSION}_amd64.deb"
carddav="$work/out/norvela-carddav_${NORVELA_VERSION}_amd64.deb"
[ -f "$main" ] || fail "no $(basename "$main"); made: $(ls "$work/out")"
[ -f "$module" ] || fail "no $(basename "$module"); made: $(ls "$work/out")"
[ -f "$carddav" ] || fail "no $(basename "$carddav"); made: $(ls "$work/out")"

echo "== packages"
for deb in "$main" "$module" "$carddav"; do
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Version) depends on $(dpkg-deb -f "$deb" Depends)"
done
[ "$(dpkg-deb -f "$main" Version)" = "$NORVELA_VERSION" ] || fail "the package's version is not $NORVELA_VERSION"
# The dependencies come from the shared libraries; only the module's
# package pulls in libpq.
dpkg-deb -f "$main" Depends | grep -q 'libqt6widgets6' || fail "norvela does not depend on Qt"
if dpkg-deb -f "$main" Depends | grep -q 'libpq'; then fail "norvela depends on libpq"; fi
dpkg-deb -f "$module" Depends | grep -q 'libpq5' || fail "norvela-postgresql does not depend on libpq5"
# The search's fold opens GNU libunistring when it first needs it, which
# the dependencies read from the programs' links cannot see by themselves.
dpkg-deb -f "$main" Depends | grep -q 'libunistring' || fail "norvela does not depend on libunistring"
# Only the CardDAV module's package pulls in libcurl and libxml2.
if dpkg-deb -f "$main" Depends | grep -Eq 'libcurl|libxml2'; then fail "norvela depends on libcurl or libxml2"; fi
dpkg-deb -f "$carddav" Depends | grep -q 'libcurl' || fail "norvela-carddav does not depend on libcurl"

echo "== contents"
for deb in "$main" "$module" "$carddav"; do
  dpkg-deb -c "$deb" | awk -v p="$(basename "$deb"):" '$6 !~ /\/$/ {print p, $6}'
done

echo "== lintian"
# lintian exits non-zero on an error; warnings and notes are shown.
lintian --fail-on error --display-info "$main" "$module" "$carddav" 2>&1 |
  tee "$work/lintian.log" || fail "lintian found errors"
[ -s "$work/lintian.log" ] || echo "(no remarks)"

echo "== unpacked"
for deb in "$main" "$module" "$carddav"; do dpkg-deb -x "$deb" "$work/root"; done
bash "$here/../fixtures/installed.sh" "$work/root/usr"
