#!/usr/bin/env bash
# The program opens its window on a small table; closing it ends with 0.
. "$(dirname "$0")/../fixtures/e2e.sh"
start_desktop
make_db "INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) VALUES
  ('Lidia', 'Ferrante', 'lidia.ferrante@example.org', '011 555 0142', '333 555 0199', '011 555 0143'),
  ('Bruno', 'Castaldi', 'b.castaldi@example.net', '02 555 0110', '', '');"
# Up, with its caption, and a box focused: the window is drawn by then.
start_window
# The program's own icon stands on its window (and so on its taskbar entry).
# (Read whole before it is searched: a search that stops at the first match
# would end xprop halfway through its output, and its failure fail the case.)
icons=$(xprop -id "$WIN" _NET_WM_ICON) || fail "xprop cannot read the window's icons"
grep -q "Icon (32 x 32)" <<<"$icons" || fail "the window carries no 32 x 32 icon"
screenshot "${SCREENSHOT_DIR:-$WORK}/window.png"
close_window "$WIN"
rc=$EXIT_CODE
[ "$rc" = 0 ] || fail "exit code $rc"
[ ! -e "$WORK/dbdemos-untouched.db" ] || fail "the order-entry database was touched"
echo "PASS"
