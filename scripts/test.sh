#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal
# build with warnings as errors, and an AddressSanitizer/UBSan build. The
# first is laid out for /usr, so that its Debian packages are made and
# checked too. Where clang is there, a third build makes the fuzz targets
# with libFuzzer and runs each for NORVELA_FUZZ_SECONDS (default 30) on its
# seed corpus.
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
if command -v clang++ >/dev/null; then
  echo "== build-fuzz"
  fuzz=-fsanitize=fuzzer-no-link
  cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS=$fuzz -DCMAKE_CXX_FLAGS=$fuzz \
    -DNORVELA_SANITIZE=ON -DNORVELA_LIBFUZZER=ON -DNORVELA_FUZZ_SECONDS="${NORVELA_FUZZ_SECONDS:-30}" >/dev/null
  cmake --build "$root/build-fuzz" -j"${NORVELA_JOBS:-$(nproc)}" --target fuzzers
  (cd "$root/build-fuzz" && LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" ctest --output-on-failure -L fuzz -j"${NORVELA_JOBS:-$(nproc)}") || status=1
else
  echo "== no clang: the fuzz targets ran on their corpus only"
fi
exit $status
