#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and runs the installed programs
# from there with the source and build folders out of sight
# (tests/fixtures/installed.sh). Expects what tests/fixtures/installed.sh does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# The server's user runs the installed admin tool from here.
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
DESTDIR="$work/root" cmake --install "$NORVELA_BUILD_DIR" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; echo "FAIL: install failed" >&2; exit 1; }
echo "== installed"
(cd "$work/root" && find . -mindepth 1 ! -type d | sort)
bash "$here/../fixtures/installed.sh" "$work/root/usr"
