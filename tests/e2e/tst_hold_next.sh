#!/usr/bin/env bash
# Holding Next down in the real program repeats it until the last contact,
# and the release moves nothing more: a surname typed then and posted lands
# on the last contact alone.
. "$(dirname "$0")/../fixtures/e2e.sh"
start_desktop
make_db "INSERT INTO TBLNORVELA (NOME, COGNOME) VALUES
  ('Lidia', 'Ferrante'), ('Bruno', 'Castaldi'), ('Marta', 'Vitale'), ('Dario', 'Leone'), ('Noemi', 'Nardini');"
start_window
xdotool windowfocus --sync "$WIN"
sleep 0.3
# Next is the navigator's third button; four repeats reach the end after
# 700 ms.
xdotool mousemove --window "$WIN" 58 176 mousedown 1
sleep 2
xdotool mouseup 1
sleep 0.3
xdotool key --window "$WIN" Tab
sleep 0.2
xdotool type --window "$WIN" --delay 20 "Neri"
sleep 0.2
press "$WIN" Post
sleep 0.5
close_window "$WIN"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
expect_rows "Lidia|Ferrante||" "Bruno|Castaldi||" "Marta|Vitale||" "Dario|Leone||" "Noemi|Neri||"
echo "PASS"
