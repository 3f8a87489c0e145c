#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL server for the PostgreSQL tests:
#   pgcluster.sh start DIR   a fresh cluster in DIR, reachable only through
#                            the Unix socket in DIR, with database norvela_test
#   pgcluster.sh stop DIR    stops it and removes DIR
#   pgcluster.sh restart DIR [fast|immediate]
#                            restarts it, ending every session (tests of a
#                            server that comes back)
#   pgcluster.sh standby PRIMARY DIR [sync]
#                            a streaming standby of the cluster in PRIMARY,
#                            made with pg_basebackup, on its own socket in
#                            DIR; with sync, the primary's commits wait until
#                            the standby has applied them (remote_apply)
#   pgcluster.sh promote DIR the standby in DIR takes over as a primary
#   pgcluster.sh halt DIR    stops the server in DIR at once (immediate),
#                            leaving its files (a primary that fails)
#   pgcluster.sh sql DIR SQL runs SQL as the cluster's superuser on the
#                            database norvela_test and prints the rows
# NORVELA_PG_MAX_CONNECTIONS sets the server's connection limit (40).
# NORVELA_PG_TRUST_LOGIN=1 adds the role norvela_trust, a member of
# norvela_owner that logs in on the socket without a password (the benchmark
# times an opening under that login beside the password's).
# It installs nothing (scripts/setup.sh --test does). The server refuses to
# run as root, so as root it runs as the system user postgres; otherwise as
# the current user.
#
# The roles and passwords are throwaway test credentials of this fixture,
# valid only inside the temporary cluster; the test run passes them in the
# environment (see tests/CMakeLists.txt), with these defaults:
#   norvela_owner  owns the test tables (fixtures create and fill them)
#   norvela_rw     every right on TBLNORVELA
#   norvela_ro     SELECT on TBLNORVELA only
#   norvela_none   no right on TBLNORVELA
set -euo pipefail

usage() { echo "usage: $0 start|stop|halt|promote DIR | restart DIR [fast|immediate] | standby PRIMARY DIR [sync] | sql DIR SQL" >&2; exit 2; }
[ $# -ge 2 ] && [ $# -le 4 ] || usage
action=$1
dir=$2
if [ "$action" = standby ]; then
  [ $# -ge 3 ] || usage
  primary=$(readlink -f "$2")
  dir=$3
  sync=${4:-}
fi
root=$(cd "$(dirname "$0")/.." && pwd)

: "${NORVELA_PG_OWNER_PASSWORD:=owner-test-only}"
: "${NORVELA_PG_RW_PASSWORD:=rw-test-only}"
: "${NORVELA_PG_RO_PASSWORD:=ro-test-only}"
: "${NORVELA_PG_NONE_PASSWORD:=none-test-only}"

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pgcluster: no PostgreSQL server found under /usr/lib/postgresql (install the package postgresql)" >&2
  exit 1
fi

# The system user that owns and runs the cluster, and how to run as it.
if [ "$(id -u)" -eq 0 ]; then
  owner=postgres
  as_owner() { runuser -u postgres -- "$@"; }
else
  owner=$(id -un)
  as_owner() { "$@"; }
fi

marker=.norvela-pgcluster

# Stops the cluster in a folder, if one runs there, and removes the folder.
# When the user postgres could not reach the folder, it is a link to the
# real one under /tmp, which goes as well.
remove_cluster() {
  local where=$1 real
  [ -e "$where" ] || [ -L "$where" ] || return 0
  real=$(readlink -f "$where")
  # Only a folder this script made (or an empty one) is removed.
  if [ ! -e "$real/$marker" ] && [ -n "$(ls -A "$real" 2>/dev/null)" ]; then
    echo "pgcluster: $where is not a folder of this script; leaving it alone" >&2
    exit 1
  fi
  if [ -f "$real/data/postmaster.pid" ]; then
    as_owner "$bindir/pg_ctl" -D "$real/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$real"
  rm -f "$where" 2>/dev/null || true
}

# Makes the folder of a new cluster (after removing one left over from an
# interrupted run): dir becomes the real folder, link the name given.
new_folder() {
  remove_cluster "$dir"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  # The socket path must fit a Unix socket address (107 bytes).
  if [ $(( ${#dir} + 20 )) -gt 107 ]; then
    echo "pgcluster: folder path too long for a Unix socket: $dir" >&2
    exit 1
  fi
  link=$dir
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir"
    chmod 0700 "$dir"
    if ! as_owner test -w "$dir"; then
      # A parent folder is closed to postgres (a home folder, say): the
      # cluster lives under /tmp and the folder becomes a link to it.
      rmdir "$dir"
      dir=$(mktemp -d /tmp/norvela-pg.XXXXXX)
      chown postgres: "$dir"
      chmod 0700 "$dir"
      ln -s "$dir" "$link"
    fi
  fi
  touch "$dir/$marker"
}

case "$action" in
start)
  new_folder
  data="$dir/data"
  pg_ctl() { as_owner "$bindir/pg_ctl" -D "$data" "$@"; }

  pwfile=$(as_owner mktemp "$dir/pw.XXXXXX")
  trap 'rm -f "$pwfile"' EXIT
  # The superuser gets a random password nobody knows; setup connects by peer.
  head -c 24 /dev/urandom | base64 | as_owner tee "$pwfile" >/dev/null
  if ! as_owner "$bindir/initdb" -D "$data" -U "$owner" --pwfile="$pwfile" \
      -E UTF8 --locale=C.UTF-8 --auth-local=peer --auth-host=reject >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    echo "pgcluster: initdb failed" >&2
    exit 1
  fi
  rm -f "$pwfile"

  as_owner tee -a "$data/postgresql.conf" >/dev/null <<EOF
listen_addresses = ''
unix_socket_directories = '$dir'
unix_socket_permissions = 0700
password_encryption = 'scram-sha-256'
fsync = off
max_connections = ${NORVELA_PG_MAX_CONNECTIONS:-40}
EOF
  # The cluster owner connects by peer for set-up and for a standby's
  # stream; everyone else by password.
  as_owner tee "$data/pg_hba.conf" >/dev/null <<EOF
local all $owner peer
local replication $owner peer
EOF
  if [ "${NORVELA_PG_TRUST_LOGIN:-}" = 1 ]; then
    echo "local all norvela_trust trust" | as_owner tee -a "$data/pg_hba.conf" >/dev/null
  fi
  echo "local all all scram-sha-256" | as_owner tee -a "$data/pg_hba.conf" >/dev/null

  if ! pg_ctl -l "$dir/server.log" -w -t 60 start >/dev/null; then
    cat "$dir/server.log" >&2 || true
    echo "pgcluster: the server did not start" >&2
    exit 1
  fi

  psql_owner() { as_owner "$bindir/psql" -h "$dir" -U "$owner" -X -q -v ON_ERROR_STOP=1 "$@"; }
  psql_owner -d postgres \
    -v owner_pw="$NORVELA_PG_OWNER_PASSWORD" -v rw_pw="$NORVELA_PG_RW_PASSWORD" \
    -v ro_pw="$NORVELA_PG_RO_PASSWORD" -v none_pw="$NORVELA_PG_NONE_PASSWORD" <<'EOF'
CREATE ROLE norvela_owner LOGIN PASSWORD :'owner_pw';
CREATE ROLE norvela_rw LOGIN PASSWORD :'rw_pw';
CREATE ROLE norvela_ro LOGIN PASSWORD :'ro_pw';
CREATE ROLE norvela_none LOGIN PASSWORD :'none_pw';
CREATE DATABASE norvela_test OWNER norvela_owner;
EOF
  if [ "${NORVELA_PG_TRUST_LOGIN:-}" = 1 ]; then
    psql_owner -d postgres -c 'CREATE ROLE norvela_trust LOGIN IN ROLE norvela_owner'
  fi
  psql_owner -d norvela_test -c 'ALTER SCHEMA public OWNER TO norvela_owner'
  # The schema's steps in order, and the version they reach, as
  # norvela-engine upgrade makes them (engine/schema/schema.cpp).
  steps=("$root"/engine/schema/[0-9][0-9][0-9]-*.postgresql.sql)
  version=$(basename "${steps[-1]}")
  version=$((10#${version%%-*}))
  cat "${steps[@]}" - <<EOF | as_owner "$bindir/psql" -h "$dir" -U "$owner" -X -q -v ON_ERROR_STOP=1 \
      -d norvela_test -1 -c 'SET ROLE norvela_owner' -f -
CREATE TABLE NORVELA_SCHEMA (VERSION INTEGER PRIMARY KEY);
GRANT SELECT ON NORVELA_SCHEMA TO PUBLIC;
INSERT INTO NORVELA_SCHEMA (VERSION) VALUES ($version);
EOF
  psql_owner -d norvela_test <<'EOF'
SET ROLE norvela_owner;
GRANT SELECT, INSERT, UPDATE, DELETE ON TBLNORVELA TO norvela_rw;
GRANT SELECT ON TBLNORVELA TO norvela_ro;
EOF
  echo "pgcluster: server running, socket folder $link"
  ;;
stop)
  remove_cluster "$dir"
  ;;
standby)
  [ -e "$primary/$marker" ] || { echo "pgcluster: no cluster of this script in $primary" >&2; exit 1; }
  new_folder
  data="$dir/data"
  if ! as_owner "$bindir/pg_basebackup" -d "host=$primary user=$owner application_name=norvela_standby" \
      -D "$data" -R -X stream -c fast >"$dir/basebackup.log" 2>&1; then
    cat "$dir/basebackup.log" >&2
    echo "pgcluster: pg_basebackup failed" >&2
    exit 1
  fi
  as_owner tee -a "$data/postgresql.conf" >/dev/null <<EOF
unix_socket_directories = '$dir'
hot_standby = on
EOF
  if ! as_owner "$bindir/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 start >/dev/null; then
    cat "$dir/server.log" >&2 || true
    echo "pgcluster: the standby did not start" >&2
    exit 1
  fi
  if [ "$sync" = sync ]; then
    as_owner "$bindir/psql" -h "$primary" -U "$owner" -X -q -v ON_ERROR_STOP=1 -d postgres >/dev/null <<'EOF'
ALTER SYSTEM SET synchronous_standby_names = 'norvela_standby';
ALTER SYSTEM SET synchronous_commit = 'remote_apply';
SELECT pg_reload_conf();
EOF
  fi
  # Ready once the primary sees it streaming (and, with sync, as synchronous).
  for _ in $(seq 1 600); do
    state=$(as_owner "$bindir/psql" -h "$primary" -U "$owner" -X -At -d postgres \
      -c "SELECT state || '/' || sync_state FROM pg_stat_replication WHERE application_name = 'norvela_standby'" 2>/dev/null || true)
    if [ "${state%%/*}" = streaming ] && { [ "$sync" != sync ] || [ "${state#*/}" = sync ]; }; then
      echo "pgcluster: standby streaming, socket folder $link"
      exit 0
    fi
    sleep 0.1
  done
  echo "pgcluster: the standby did not start streaming (state: ${state:-none})" >&2
  exit 1
  ;;
promote)
  real=$(readlink -f "$dir")
  [ -e "$real/$marker" ] || { echo "pgcluster: no cluster of this script in $dir" >&2; exit 1; }
  as_owner "$bindir/pg_ctl" -D "$real/data" -w -t 60 promote >/dev/null
  ;;
sql)
  [ $# -eq 3 ] || usage
  real=$(readlink -f "$dir")
  [ -e "$real/$marker" ] || { echo "pgcluster: no cluster of this script in $dir" >&2; exit 1; }
  as_owner "$bindir/psql" -h "$real" -U "$owner" -X -At -v ON_ERROR_STOP=1 -d norvela_test -c "$3"
  ;;
halt)
  real=$(readlink -f "$dir")
  [ -e "$real/$marker" ] || { echo "pgcluster: no cluster of this script in $dir" >&2; exit 1; }
  as_owner "$bindir/pg_ctl" -D "$real/data" -m immediate -w -t 60 stop >/dev/null
  ;;
restart)
  mode=${3:-fast}
  [ "$mode" = fast ] || [ "$mode" = immediate ] || usage
  real=$(readlink -f "$dir")
  [ -e "$real/$marker" ] || { echo "pgcluster: no cluster of this script in $dir" >&2; exit 1; }
  as_owner "$bindir/pg_ctl" -D "$real/data" -l "$real/server.log" -m "$mode" -w -t 60 restart >/dev/null
  ;;
*)
  usage
  ;;
esac
