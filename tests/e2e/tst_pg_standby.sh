#!/usr/bin/env bash
# The real program on a hot standby (an alias with TARGET SESSION=STANDBY):
# no error box, the contacts show and move, and the navigator's Insert,
# Delete, Edit and Refresh are disabled as for any table that can only be
# read.
# The servers are the script's own (scripts/pgcluster.sh). Expects NORVELA,
# XWM, A11Y and the test roles' passwords (tests/CMakeLists.txt).
. "$(dirname "$0")/../fixtures/e2e.sh"
: "${NORVELA_PG_OWNER_PASSWORD:?}" "${NORVELA_PG_RW_PASSWORD:?}"
pgcluster="$(dirname "$0")/../../scripts/pgcluster.sh"

primary="$WORK/p" standby="$WORK/s"
stop_servers() {
  "$pgcluster" stop "$standby" >/dev/null 2>&1 || true
  "$pgcluster" stop "$primary" >/dev/null 2>&1 || true
  cleanup
}
trap stop_servers EXIT
"$pgcluster" start "$primary" >/dev/null || fail "the primary did not start"
export NORVELA_PG_SOCKET=$primary
pg_two_contacts
"$pgcluster" standby "$primary" "$standby" sync >/dev/null || fail "the standby did not start"
pg_alias norvela_rw
sed -i "s|^SERVER NAME=.*|SERVER NAME=$standby\nTARGET SESSION=STANDBY|" "$NORVELA_ENGINE_CONFIG"

start_desktop
launch
wait_dialog "Database Login" >/dev/null
xdotool key shift+Tab ctrl+a
xdotool type --delay 20 "norvela_rw"
xdotool key Tab
xdotool type --delay 20 "$NORVELA_PG_RW_PASSWORD"
xdotool key Return
wait_gone "Database Login"
win=$(wait_window "^ NORVELA -\$") || fail "the contact window did not appear"
poll 50 sh -c "'$A11Y' values | grep -q 'Ferrante'" || fail "the first contact is not shown"
# First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh:
# a table that cannot be modified enables only the moves.
expect_buttons 0011000000
press "$win" Next
poll 50 sh -c "'$A11Y' values | grep -q 'Castaldi'" || fail "Next did not show the second contact"
expect_entries " NORVELA -"
close_window "$win"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "PASS"
