#!/usr/bin/env bash
# The real program on a primary with a synchronous streaming standby, its
# alias naming both (the standby first): the surname typed into the first
# contact, the primary fails and the standby is promoted; Post reports the
# lost connection and keeps the edit, Post again logs in, finds the new
# primary through the list and saves the surname there, once; the window
# goes on from the contact on show. The servers are the script's own
# (scripts/pgcluster.sh). Expects NORVELA, XWM, A11Y and the test roles'
# passwords (tests/CMakeLists.txt).
. "$(dirname "$0")/../fixtures/e2e.sh"
: "${NORVELA_PG_OWNER_PASSWORD:?}" "${NORVELA_PG_RW_PASSWORD:?}"
pg_pair
pg_two_contacts
before=$(pg_rows)
pg_alias norvela_rw
sed -i "s|^SERVER NAME=.*|SERVER NAME=$PG_STANDBY,$PG_PRIMARY|" "$NORVELA_ENGINE_CONFIG"

start_desktop
launch

pg_log_in first
win=$(wait_window "^ NORVELA -\$") || fail "the contact window did not appear"
poll 50 sh -c "'$A11Y' focus | grep -q '^ NORVELA -	text'" || fail "no box took the focus"
xdotool key --window "$win" Tab
sleep 0.2
xdotool type --window "$win" --delay 20 "Ferraris"
sleep 0.2

"$PGCLUSTER" halt "$PG_PRIMARY" || fail "the primary did not stop"
"$PGCLUSTER" promote "$PG_STANDBY" || fail "the standby was not promoted"
export NORVELA_PG_SOCKET=$PG_STANDBY

pg_post_after_loss "$win" "$before" Ferraris
# The window goes on from the contact on show: Next shows the second one.
press "$win" Next
poll 50 sh -c "'$A11Y' values | grep -q 'Castaldi'" || fail "Next did not show the second contact"
close_window "$win"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "PASS"
