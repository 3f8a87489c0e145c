#!/usr/bin/env bash
# The real program on the PostgreSQL test server: log in through the prompt,
# type a new surname into the first contact and press Next; the server's row
# holds the new surname and nothing else changed. Expects NORVELA, XWM, A11Y and
# the test server's NORVELA_PG_* settings (tests/CMakeLists.txt).
. "$(dirname "$0")/../fixtures/e2e.sh"
: "${NORVELA_PG_SOCKET:?no test server}" "${NORVELA_PG_OWNER_PASSWORD:?}" "${NORVELA_PG_RW_PASSWORD:?}"

# psql on the test database as a role; the role's password is in the
# environment of this one call only.
psql_as() {
  local role=$1 password=$2
  shift 2
  PGPASSWORD=$password psql -h "$NORVELA_PG_SOCKET" -U "$role" -d norvela_test \
    -X -q -A -t -P null=NULL -v ON_ERROR_STOP=1 "$@"
}
dump() { psql_as norvela_rw "$NORVELA_PG_RW_PASSWORD" -c "SELECT * FROM TBLNORVELA ORDER BY ID"; }

psql_as norvela_owner "$NORVELA_PG_OWNER_PASSWORD" <<'EOF' || fail "cannot set the contacts up"
TRUNCATE TBLNORVELA RESTART IDENTITY;
INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) VALUES
  ('Lidia', 'Ferrante', 'lidia.ferrante@example.org', '011 555 0142', '333 555 0199', '011 555 0143'),
  ('Bruno', 'Castaldi', 'b.castaldi@example.net', '02 555 0110', NULL, NULL);
EOF
before=$(dump)

export NORVELA_ENGINE_CONFIG="$WORK/engine.ini"
printf '[nvo]\nDRIVER=POSTGRESQL\nSERVER NAME=%s\nDATABASE NAME=norvela_test\nUSER NAME=norvela_rw\n' \
  "$NORVELA_PG_SOCKET" >"$NORVELA_ENGINE_CONFIG"
# The order-entry alias points at a file that must never be touched.
printf '\n[DBDEMOS]\nDRIVER=SQLITE\nPATH=%s\n' "$WORK/dbdemos-untouched.db" >>"$NORVELA_ENGINE_CONFIG"

start_desktop
launch
login=$(wait_window "Database Login") || fail "no login prompt"
xdotool windowfocus --sync "$login"
sleep 0.3
# The prompt offers the module's user name SYSDBA, which the test server does
# not know: Shift+Tab goes from the password box back to the user name. The
# keys go to the focused prompt; Return closes it.
xdotool key shift+Tab ctrl+a
xdotool type --delay 20 "norvela_rw"
xdotool key Tab
xdotool type --delay 20 "$NORVELA_PG_RW_PASSWORD"
xdotool key Return
win=$(wait_window " NORVELA -") || { cat "$WORK/app.log" >&2; fail "the contact window did not appear"; }
change_surname_and_next "$win" "Ferraris"
rc=$EXIT_CODE
[ "$rc" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $rc"; }
after=$(dump)
expected=$(printf '%s\n' "$before" | sed '1s/|Ferrante|/|Ferraris|/')
[ "$after" = "$expected" ] || fail "table holds:
$after
expected:
$expected"
[ ! -e "$WORK/dbdemos-untouched.db" ] || fail "the order-entry database was touched"
if grep -q -- "$NORVELA_PG_RW_PASSWORD" "$WORK/app.log"; then fail "the password reached the program's output"; fi
echo "PASS"
