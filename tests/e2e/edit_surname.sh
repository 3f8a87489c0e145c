#!/usr/bin/env bash
# Typing a new surname into the real program and pressing Next posts it:
# the row holds the new surname and nothing else changed.
. "$(dirname "$0")/lib.sh"
start_x
make_db "INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) VALUES
  ('Lidia', 'Ferrante', 'lidia.ferrante@example.org', '011 555 0142', '333 555 0199', '011 555 0143'),
  ('Bruno', 'Castaldi', 'b.castaldi@example.net', '02 555 0110', NULL, NULL);"
before=$("$SQLITE3" "$DB" "SELECT * FROM TBLNORVELA ORDER BY ID")
start_app
win=$(wait_window "NORVELA") || fail "the contact window did not appear"
xdotool windowfocus --sync "$win"
sleep 0.3
# DBEdit1 has the focus; Tab moves to DBEdit2 (Cognome) with its text selected.
xdotool key --window "$win" Tab
sleep 0.2
xdotool type --window "$win" --delay 20 "Ferraris"
sleep 0.2
# Next is the third navigator button: the bar starts at (8,160), buttons are 20 wide.
xdotool mousemove --window "$win" 58 176 click 1
sleep 0.5
"$XCLOSE" "$win"
wait_exit
rc=$EXIT_CODE
[ "$rc" = 0 ] || fail "exit code $rc"
after=$("$SQLITE3" "$DB" "SELECT * FROM TBLNORVELA ORDER BY ID")
expected=$(printf '%s\n' "$before" | sed '1s/|Ferrante|/|Ferraris|/')
[ "$after" = "$expected" ] || fail "table holds:
$after
expected:
$expected"
echo "PASS"
