#!/usr/bin/env bash
# The real program on the PostgreSQL test server: log in through the prompt,
# type a new surname into the first contact and press Next; the server's row
# holds the new surname and nothing else changed. Expects NORVELA, XWM, A11Y and
# the test server's NORVELA_PG_* settings (tests/CMakeLists.txt).
. "$(dirname "$0")/../fixtures/e2e.sh"
: "${NORVELA_PG_SOCKET:?no test server}" "${NORVELA_PG_OWNER_PASSWORD:?}" "${NORVELA_PG_RW_PASSWORD:?}"

pg_two_contacts
before=$(pg_rows)
pg_alias norvela_rw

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
pg_expect_first_surname "$before" Ferraris
[ ! -e "$WORK/dbdemos-untouched.db" ] || fail "the order-entry database was touched"
if grep -q -- "$NORVELA_PG_RW_PASSWORD" "$WORK/app.log"; then fail "the password reached the program's output"; fi
echo "PASS"
