#!/usr/bin/env bash
# Sets up and starts the address book: installs what is missing, builds,
# writes the engine's default aliases on first use, creates the contact
# table if it is missing, then runs Norvela.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build
admin="$root/build/engine/admin/norvela-engine"
"$admin" init
"$admin" run --create nvo "$root/contacts/tblnorvela.sql"
demo="${XDG_DATA_HOME:-$HOME/.local/share}/norvela/dbdemos.db"
if [ ! -e "$demo" ] && [ -e "$root/build/data/dbdemos.db" ]; then
  install -m 600 "$root/build/data/dbdemos.db" "$demo"
fi
exec "$root/build/shell/norvela"
