#!/usr/bin/env bash
# The real program on a hot standby (an alias with TARGET SESSION=STANDBY):
# no error box, the contacts show and move, and the navigator's Insert,
# Delete, Edit and Refresh are disabled as for any table that can only be
# read.
# The servers are the script's own (scripts/pgcluster.sh). Expects NORVELA,
# XWM, A11Y and the test roles' passwords (tests/CMakeLists.txt).
. "$(dirname "$0")/../fixtures/e2e.sh"
: "${NORVELA_PG_OWNER_PASSWORD:?}" "${NORVELA_PG_RW_PASSWORD:?}"
pg_pair
pg_two_contacts
pg_alias norvela_rw
sed -i "s|^SERVER NAME=.*|SERVER NAME=$PG_STANDBY\nTARGET SESSION=STANDBY|" "$NORVELA_ENGINE_CONFIG"

start_desktop
launch
pg_log_in first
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
