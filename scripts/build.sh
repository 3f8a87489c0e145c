#!/usr/bin/env bash
# Configures and builds Norvela into the folder given (default: build).
# Extra arguments go to CMake's configure step.
# NORVELA_JOBS sets how many jobs build and test at once (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
cmake -S "$root" -B "$root/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$root/$dir" -j"${NORVELA_JOBS:-$(nproc)}"
