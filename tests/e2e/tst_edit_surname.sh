#!/usr/bin/env bash
# Typing a new surname into the real program and pressing Next posts it:
# the row holds the new surname and nothing else changed.
. "$(dirname "$0")/../fixtures/e2e.sh"
start_desktop
make_db "INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) VALUES
  ('Lidia', 'Ferrante', 'lidia.ferrante@example.org', '011 555 0142', '333 555 0199', '011 555 0143'),
  ('Bruno', 'Castaldi', 'b.castaldi@example.net', '02 555 0110', NULL, NULL);"
before=$("$SQLITE3" "$DB" "SELECT * FROM TBLNORVELA ORDER BY ID")
launch
win=$(wait_window "NORVELA") || fail "the contact window did not appear"
change_surname_and_next "$win" "Ferraris"
rc=$EXIT_CODE
[ "$rc" = 0 ] || fail "exit code $rc"
after=$("$SQLITE3" "$DB" "SELECT * FROM TBLNORVELA ORDER BY ID")
expected=$(printf '%s\n' "$before" | sed '1s/|Ferrante|/|Ferraris|/')
[ "$after" = "$expected" ] || fail "table holds:
$after
expected:
$expected"
echo "PASS"
