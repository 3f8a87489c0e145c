#!/usr/bin/env bash
# The real program on the PostgreSQL test server when the server ends its
# session: the surname typed into the first contact, the session terminated,
# Post reports the lost connection and keeps the edit; Post again brings the
# login prompt back (no password is kept), and after it the server's row
# holds the new surname, written once. Expects NORVELA, XWM, A11Y and the
# test server's NORVELA_PG_* settings (tests/CMakeLists.txt).
. "$(dirname "$0")/../fixtures/e2e.sh"
: "${NORVELA_PG_SOCKET:?no test server}" "${NORVELA_PG_OWNER_PASSWORD:?}" "${NORVELA_PG_RW_PASSWORD:?}"

rw() { pg_psql norvela_rw "$@"; }

pg_two_contacts
before=$(pg_rows)
pg_alias norvela_rw

start_desktop
launch

pg_log_in first
win=$(wait_window "^ NORVELA -\$") || { cat "$WORK/app.log" >&2; fail "the contact window did not appear"; }
poll 50 sh -c "'$A11Y' focus | grep -q '^ NORVELA -	text'" || fail "no box took the focus"
xdotool key --window "$win" Tab
sleep 0.2
xdotool type --window "$win" --delay 20 "Ferraris"
sleep 0.2

[ "$(rw -c "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE application_name = 'Norvela'")" = t ] \
  || fail "the program's session was not terminated"
pg_post_after_loss "$win" "$before" Ferraris
close_window "$win"
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
if grep -q -- "$NORVELA_PG_RW_PASSWORD" "$WORK/app.log"; then fail "the password reached the program's output"; fi
echo "PASS"
