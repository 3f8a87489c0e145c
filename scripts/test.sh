#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal
# build with warnings as errors, and an AddressSanitizer/UBSan build. The
# first is laid out for /usr, so that its Debian packages are made and
# checked too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --test
export QT_QPA_PLATFORM=offscreen
status=0
for variant in "build-test -DNORVELA_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr" "build-asan -DNORVELA_WERROR=ON -DNORVELA_SANITIZE=ON"; do
  set -- $variant
  dir=$1; shift
  echo "== $dir"
  "$root/scripts/build.sh" "$dir" "$@"
  (cd "$root/$dir" && LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" ctest --output-on-failure -j"${NORVELA_JOBS:-$(nproc)}") || status=1
done
exit $status
