#!/usr/bin/env bash
# Closing the window while a contact is being edited, or a new one is being
# filled in, asks nothing, ends with 0 and writes nothing of either.
. "$(dirname "$0")/../fixtures/e2e.sh"
start_desktop
make_db "INSERT INTO TBLNORVELA (NOME, COGNOME) VALUES ('Lidia', 'Ferrante'), ('Bruno', 'Castaldi');"
before=$("$SQLITE3" "$DB" "SELECT * FROM TBLNORVELA ORDER BY ID")
for case in edit insert; do
  launch
  win=$(wait_window "NORVELA") || fail "the contact window did not appear"
  xdotool windowfocus --sync "$win"
  sleep 0.3
  if [ "$case" = insert ]; then
    # Insert is the fifth navigator button.
    xdotool mousemove --window "$win" 98 176 click 1
    sleep 0.3
  fi
  xdotool type --window "$win" --delay 20 "Unsaved"
  sleep 0.3
  "$XWM" close "$win"
  wait_exit
  [ "$EXIT_CODE" = 0 ] || fail "$case: exit code $EXIT_CODE"
  after=$("$SQLITE3" "$DB" "SELECT * FROM TBLNORVELA ORDER BY ID")
  [ "$after" = "$before" ] || fail "$case: the table changed:
$after"
done
echo "PASS"
