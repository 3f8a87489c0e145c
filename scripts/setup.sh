#!/usr/bin/env bash
# Installs what Norvela needs to build, run and test on Debian 12, where it
# is missing. Run as root, or as a user who may use sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev fonts-dejavu-core libx11-dev
  libsqlite3-dev sqlite3
  librsvg2-bin
  libpq-dev
  libqt6sql6-sqlite
  libcsv-dev libunistring-dev
  # The CardDAV client of the contacts command's sync: HTTP and XML.
  libcurl4-openssl-dev libxml2-dev
)
if [ "${1:-}" = "--test" ]; then
  # The test run also needs a real X server with a window manager, a way to
  # drive it, a session bus with the accessibility bus to read the program
  # through, the session-management libraries for a session manager of the
  # tests' own, a PostgreSQL server of its own with a connection pooler, two independent vCard
  # readers that check what the contacts command writes, the validators of
  # the desktop files, the manual pages and the Debian packages, and clang
  # with libFuzzer for the fuzz targets, and clang-format for the format check.
  packages+=(xvfb openbox xdotool x11-utils dbus at-spi2-core gir1.2-atspi-2.0 python3-gi
             libsm-dev libice-dev postgresql pgbouncer python3-vobject khard
             desktop-file-utils appstream lintian man-db clang libclang-rt-dev clang-format)
  # A screen reader that the tests run on the program, speaking through
  # speech-dispatcher (its libao output plays to the null device).
  packages+=(orca speech-dispatcher speech-dispatcher-audio-plugins)
  # A CardDAV server of the tests' own with its htpasswd logins and a
  # certificate made for it, and two other clients of the same collection.
  packages+=(radicale apache2-utils python3-bcrypt openssl curl vdirsyncer)
fi
if [ "${1:-}" = "--bench" ]; then
  # The benchmark runs the program on xcb under Xvfb, starts a PostgreSQL
  # server of its own and counts instructions with callgrind.
  packages+=(xvfb postgresql valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=900 update -q
$sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q "${missing[@]}"
