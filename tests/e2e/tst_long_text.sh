#!/usr/bin/env bash
# A surname longer than its column's width, written by another program, is
# never cut by the box: a typed character is refused, a deleted one goes,
# and the post stores the rest in full. A column with no width keeps a
# 40,000-character text the same way.
. "$(dirname "$0")/../fixtures/e2e.sh"
start_desktop
long=$(printf 'Lungo%.0s' $(seq 20))            # 100 characters, over the width of 30
huge=$(head -c 40000 /dev/zero | tr '\0' 'h')    # over Qt's own default limit of 32,767

surname() { "$SQLITE3" "$DB" "SELECT COGNOME FROM TBLNORVELA WHERE NOME = 'Lidia'"; }

# In a fresh window: into Cognome (Tab from Nome), to the end of its text,
# the keys given, then Next, and the window closed.
keys_in_surname() {
  start_window
  xdotool key --window "$WIN" Tab End
  sleep 0.2
  xdotool key --window "$WIN" "$@"
  sleep 0.3
  press "$WIN" Next
  sleep 0.5
  close_window "$WIN"
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
}

fresh_db "NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20)" \
  "INSERT INTO TBLNORVELA (NOME, COGNOME) VALUES ('Lidia', '$long'), ('Bruno', 'Castaldi');"
keys_in_surname x
[ "$(surname)" = "$long" ] || fail "a refused key changed the surname to: $(surname)"
keys_in_surname BackSpace
[ "$(surname)" = "${long%?}" ] || fail "after one BackSpace the surname is: $(surname)"

fresh_db "NOME TEXT, COGNOME TEXT, EMAIL TEXT, TELEFONO TEXT, TELEFONINO TEXT, FAX TEXT" \
  "INSERT INTO TBLNORVELA (NOME, COGNOME) VALUES ('Lidia', '$huge'), ('Bruno', 'Castaldi');"
keys_in_surname BackSpace
[ "$(surname)" = "${huge%?}" ] || fail "after one BackSpace the surname has $(surname | wc -c) bytes"
echo "PASS"
