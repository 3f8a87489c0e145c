#!/usr/bin/env bash
# The real program on the PostgreSQL test server when the server ends its
# session: the surname typed into the first contact, the session terminated,
# Post reports the lost connection and keeps the edit; Post again brings the
# login prompt back (no password is kept), and after it the server's row
# holds the new surname, written once. Expects NORVELA, XWM, A11Y and the
# test server's NORVELA_PG_* settings (tests/CMakeLists.txt).
. "$(dirname "$0")/../fixtures/e2e.sh"
: "${NORVELA_PG_SOCKET:?no test server}" "${NORVELA_PG_OWNER_PASSWORD:?}" "${NORVELA_PG_RW_PASSWORD:?}"

psql_as() {
  local role=$1 password=$2
  shift 2
  PGPASSWORD=$password psql -h "$NORVELA_PG_SOCKET" -U "$role" -d norvela_test \
    -X -q -A -t -P null=NULL -v ON_ERROR_STOP=1 "$@"
}
rw() { psql_as norvela_rw "$NORVELA_PG_RW_PASSWORD" "$@"; }
dump() { rw -c "SELECT * FROM TBLNORVELA ORDER BY ID"; }

psql_as norvela_owner "$NORVELA_PG_OWNER_PASSWORD" <<'SQL' || fail "cannot set the contacts up"
TRUNCATE TBLNORVELA RESTART IDENTITY;
INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) VALUES
  ('Lidia', 'Ferrante', 'lidia.ferrante@example.org', '011 555 0142', '333 555 0199', '011 555 0143'),
  ('Bruno', 'Castaldi', 'b.castaldi@example.net', '02 555 0110', NULL, NULL);
SQL
before=$(dump)

export NORVELA_ENGINE_CONFIG="$WORK/engine.ini"
printf '[nvo]\nDRIVER=POSTGRESQL\nSERVER NAME=%s\nDATABASE NAME=norvela_test\nUSER NAME=norvela_rw\n' \
  "$NORVELA_PG_SOCKET" >"$NORVELA_ENGINE_CONFIG"
printf '\n[DBDEMOS]\nDRIVER=SQLITE\nPATH=%s\n' "$WORK/dbdemos-untouched.db" >>"$NORVELA_ENGINE_CONFIG"

start_desktop
launch

# Logs in through the prompt as norvela_rw (the name typed when given).
log_in() {
  local login
  login=$(wait_dialog "Database Login")
  expect_focus_in "Database Login"
  if [ "$1" = first ]; then
    xdotool key shift+Tab ctrl+a
    xdotool type --delay 20 "norvela_rw"
    xdotool key Tab
  fi
  xdotool type --delay 20 "$NORVELA_PG_RW_PASSWORD"
  xdotool key Return
  wait_gone "Database Login"
}
log_in first
win=$(wait_window "^ NORVELA -\$") || { cat "$WORK/app.log" >&2; fail "the contact window did not appear"; }
poll 50 sh -c "'$A11Y' focus | grep -q '^ NORVELA -	text'" || fail "no box took the focus"
xdotool key --window "$win" Tab
sleep 0.2
xdotool type --window "$win" --delay 20 "Ferraris"
sleep 0.2

[ "$(rw -c "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE application_name = 'Norvela'")" = t ] \
  || fail "the program's session was not terminated"
press "$win" Post
wait_dialog Norvela >/dev/null
[ "$(dump)" = "$before" ] || fail "something was written with the session gone"
expect_focus_in Norvela
xdotool key Return
wait_gone Norvela

# Post again: the login prompt comes back, and the edit goes through.
press "$win" Post
log_in again
for _ in $(seq 50); do
  [ "$(rw -c "SELECT COGNOME FROM TBLNORVELA WHERE ID = 1")" = Ferraris ] && break
  sleep 0.1
done
after=$(dump)
expected=$(printf '%s\n' "$before" | sed '1s/|Ferrante|/|Ferraris|/')
[ "$after" = "$expected" ] || fail "table holds:
$after
expected:
$expected"
close_window "$win"
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
if grep -q -- "$NORVELA_PG_RW_PASSWORD" "$WORK/app.log"; then fail "the password reached the program's output"; fi
echo "PASS"
