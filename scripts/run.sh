#!/usr/bin/env bash
# Sets up and starts the address book: installs what is missing, builds the
# programs only (no tests, no benchmark), and starts Norvela through the
# admin tool, which on first use writes the engine's default aliases, the
# contact table and the demo database.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build -DBUILD_TESTING=OFF -DNORVELA_BENCH=OFF
exec "$root/build/bin/norvela-engine" launch
