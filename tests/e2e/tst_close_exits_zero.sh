#!/usr/bin/env bash
# The program opens its window on a small table; closing it ends with 0.
. "$(dirname "$0")/../fixtures/e2e.sh"
start_desktop
make_db "INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) VALUES
  ('Lidia', 'Ferrante', 'lidia.ferrante@example.org', '011 555 0142', '333 555 0199', '011 555 0143'),
  ('Bruno', 'Castaldi', 'b.castaldi@example.net', '02 555 0110', '', '');"
launch
win=$(wait_window "NORVELA") || fail "the contact window did not appear"
[ "$(xdotool getwindowname "$win")" = " NORVELA -" ] || fail "window caption is '$(xdotool getwindowname "$win")'"
sleep 0.5
# The program's own icon stands on its window (and so on its taskbar entry).
xprop -id "$win" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "the window carries no 32 x 32 icon"
screenshot "${SCREENSHOT_DIR:-$WORK}/window.png"
"$XWM" close "$win"
wait_exit
rc=$EXIT_CODE
[ "$rc" = 0 ] || fail "exit code $rc"
[ ! -e "$WORK/dbdemos-untouched.db" ] || fail "the order-entry database was touched"
echo "PASS"
