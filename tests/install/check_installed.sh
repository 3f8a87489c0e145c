#!/usr/bin/env bash
# Runs an installed Norvela with the source and build folders out of sight
# (an empty folder mounted over each, in a mount namespace of its own), so
# that whatever the programs need must come from the installed tree:
#   check_installed.sh PREFIX
# PREFIX is the installed prefix folder (DESTDIR/usr, or an unpacked
# package's usr). The desktop entry's command sets a new user up (aliases,
# contact table, demo database) and opens the window, which ends with 0 on
# close; so does the address book started by itself; the admin tool reaches
# the PostgreSQL test server through the installed driver module.
# Expects NORVELA_SOURCE_DIR, NORVELA_BUILD_DIR, NORVELA_VERSION, XCLOSE,
# the relative install folders NORVELA_BINDIR and NORVELA_DATADIR, and
# NORVELA_PG_SOCKET when the PostgreSQL check is to run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${NORVELA_HIDDEN:-}" ]; then
  prefix=$(cd "$1" && pwd)
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  chmod 711 "$stage"
  # What the check needs from the trees, copied before they are hidden.
  cp "$here/check_installed.sh" "$here/../e2e/lib.sh" "$stage/"
  cp "$XCLOSE" "$stage/xclose"
  # The sanitizer build's leak suppressions, when the test run names them.
  if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]]; then
    cp "${BASH_REMATCH[1]}" "$stage/lsan.supp"
    export LSAN_OPTIONS=${LSAN_OPTIONS/${BASH_REMATCH[1]}/$stage/lsan.supp}
  fi
  if ! unshare -m true 2>/dev/null; then
    echo "SKIP: no mount namespace here (unshare -m)"
    exit 77
  fi
  socket=""
  if [ -n "${NORVELA_PG_SOCKET:-}" ]; then
    socket=$(readlink -f "$NORVELA_PG_SOCKET")
    # The server runs as the owner of its socket folder; the check logs in
    # as that user through the socket (peer authentication), so it needs
    # no password.
    export NORVELA_PG_OWNER=$(stat -c %U "$socket")
  fi
  hide() {
    set -e
    mount --make-rprivate /
    if [ -n "$socket" ]; then
      mkdir "$stage/pgsock"
      mount --bind "$socket" "$stage/pgsock"
    fi
    for tree in "$NORVELA_BUILD_DIR" "$NORVELA_SOURCE_DIR"; do
      [ -d "$tree" ] && mount -t tmpfs -o size=1m,mode=0755 norvela-hidden "$tree"
    done
    NORVELA_HIDDEN=1 XCLOSE="$stage/xclose" NORVELA_PG_SOCKET=${socket:+$stage/pgsock} \
      bash "$stage/check_installed.sh" "$prefix"
  }
  export -f hide
  export stage socket prefix
  unshare -m bash -c hide
  exit $?
fi

# From here on, inside the namespace: the trees are gone.
prefix=$1
. "$(dirname "$0")/lib.sh"
[ ! -e "$NORVELA_SOURCE_DIR/CMakeLists.txt" ] || fail "the source tree is still in sight"
bin="$prefix/$NORVELA_BINDIR"
share="$prefix/$NORVELA_DATADIR/norvela"
export PATH="$bin:$PATH"

# --version shows the project's version.
version=$(norvela-engine --version)
[ "$version" = "norvela-engine $NORVELA_VERSION" ] || fail "--version says '$version'"

# A new user starts the address book from the desktop menu: the entry's
# command sets the user up from the installed SQL script and demo database,
# then the window opens on the empty contact table and ends with 0 on close.
export HOME="$WORK/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME NORVELA_ENGINE_CONFIG
mkdir -p "$HOME"
read -r -a entry <<<"$(sed -n 's/^Exec=//p' "$prefix/$NORVELA_DATADIR/applications/norvela.desktop")"
start_x
"${entry[@]}" >"$WORK/app.log" 2>&1 &
APP_PID=$!
win=$(wait_window " NORVELA -") || { cat "$WORK/app.log" >&2; fail "'${entry[*]}' showed no contact window"; }
xprop -id "$win" WM_CLASS | grep -q '"norvela", "Norvela"' || fail "window class: $(xprop -id "$win" WM_CLASS)"
sleep 0.5
"$XCLOSE" "$win"
wait_exit
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
data="$HOME/.local/share/norvela"
[ -f "$HOME/.config/norvela/engine.ini" ] || fail "no alias file was written"
[ "$(sqlite3 "$data/norvela.db" "SELECT COUNT(*) FROM TBLNORVELA")" = 0 ] || fail "no empty contact table"
cmp -s "$data/dbdemos.db" "$share/dbdemos.db" || fail "the demo database was not copied"

# The address book itself, on a contact of that table.
sqlite3 "$data/norvela.db" "INSERT INTO TBLNORVELA (NOME, COGNOME) VALUES ('Lidia', 'Ferrante')"
NORVELA="$bin/norvela"
start_app
win=$(wait_window " NORVELA -") || { cat "$WORK/app.log" >&2; fail "norvela showed no contact window"; }
sleep 0.5
"$XCLOSE" "$win"
wait_exit
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }

# The admin tool on a PostgreSQL alias loads the installed driver module and
# runs the installed script there (the table exists: the script does nothing).
if [ -n "${NORVELA_PG_SOCKET:-}" ]; then
  pg="$WORK/pg"
  mkdir -m 755 "$pg"
  chmod 755 "$WORK"
  printf '[office]\nDRIVER=POSTGRESQL\nSERVER NAME=%s\nDATABASE NAME=norvela_test\n' \
    "$NORVELA_PG_SOCKET" >"$pg/engine.ini"
  chmod 644 "$pg/engine.ini"
  as_owner=()
  [ "$NORVELA_PG_OWNER" = "$(id -un)" ] || as_owner=(runuser -u "$NORVELA_PG_OWNER" --)
  out=$("${as_owner[@]}" "$bin/norvela-engine" --config "$pg/engine.ini" \
        run office "$share/tblnorvela.pg.sql" 2>&1) || fail "run on PostgreSQL: $out"
  [ "$out" = "Ran $share/tblnorvela.pg.sql on office" ] || fail "run on PostgreSQL said: $out"
fi
echo "PASS"
