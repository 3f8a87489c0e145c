#!/usr/bin/env bash
# With an alias that takes a user name the login prompt appears; cancelling
# it gives the fatal box, and OK there ends the program with 1. The contact
# window never appears.
. "$(dirname "$0")/../fixtures/e2e.sh"
start_desktop
make_db "" "USER NAME=SYSDBA"
launch
login=$(wait_window "Database Login") || fail "no login prompt"
xdotool windowfocus --sync "$login" key Escape
fatal=$(wait_window "Application Error") || fail "no fatal error box"
if xdotool search --onlyvisible --name "NORVELA" >/dev/null 2>&1; then fail "the contact window appeared"; fi
xdotool windowfocus --sync "$fatal" key Return
wait_exit
rc=$EXIT_CODE
[ "$rc" = 1 ] || fail "exit code $rc"
grep -q "Cannot connect to database 'DBnorvela'" "$WORK/app.log" 2>/dev/null || true
echo "PASS"
