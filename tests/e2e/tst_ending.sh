#!/usr/bin/env bash
# How the program ends from outside, whatever is on screen: SIGTERM and
# SIGHUP end it within a second (0 while it runs or asks for the login,
# 1 once the fatal box is up), and the desktop session's end (a session
# manager speaking XSMP) gets its consent at once but ends it only when the
# session really ends. Nothing that was not posted reaches the table.
. "$(dirname "$0")/../fixtures/e2e.sh"

COLUMNS="NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20)"
STORED=("Lidia|Ferrante|lidia@example|" "Bruno|Castaldi||")

contacts() {
  fresh_db "$COLUMNS" "
    INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL) VALUES ('Lidia', 'Ferrante', 'lidia@example'), ('Bruno', 'Castaldi', NULL);
    CREATE TRIGGER refuse BEFORE UPDATE ON TBLNORVELA WHEN NEW.EMAIL LIKE '%.bad'
      BEGIN SELECT RAISE(ABORT, 'no such domain'); END;" "${1:-}"
}

expect_running() {
  sleep "${1:-0.5}"
  kill -0 "$APP_PID" 2>/dev/null || fail "the program ended"
}

# --- What is on screen when the signal comes ----------------------------------

# Each brings the program to a moment and names the exit code it ends with.
at_login() {
  contacts "USER NAME=SYSDBA"
  launch
  wait_dialog "Database Login" >/dev/null
  CODE=0
}
at_fatal_box() {
  at_login
  xdotool key Escape
  wait_dialog "Application Error" >/dev/null
  CODE=1
}
at_startup_error() {
  fresh_db "$COLUMNS" "ALTER TABLE TBLNORVELA RENAME TO OTHER;"
  launch
  wait_dialog Norvela >/dev/null
  CODE=0
}
# A change typed and not posted.
at_edit() {
  contacts
  start_window
  type_text "Unposted"
  expect_boxes "* |8 Unposted" "- |0 Ferrante" "- |0 lidia@example" "- |0 " "- |0 " "- |0 "
  CODE=0
}
at_error_box() {
  at_edit
  xdotool key Tab Tab End
  type_text ".bad"
  press "$WIN" Post
  wait_dialog Norvela >/dev/null
}
at_confirm() {
  contacts
  start_window
  press "$WIN" Delete
  wait_dialog Confirm >/dev/null
  CODE=0
}

signal() {
  "at_$2"
  kill "-$1" "$APP_PID"
  expect_end_within_a_second "$CODE"
  if [ -n "${DB:-}" ] && [ "$2" != startup_error ]; then expect_rows "${STORED[@]}"; fi
}

# --- The end of the desktop session -------------------------------------------

# A session manager of this case; its output goes to sm.log, its commands
# through sm.in. The program started next joins its session.
start_session_manager() {
  rm -f "$WORK/sm.in" "$WORK/sm.log"
  mkfifo "$WORK/sm.in"
  "$XSMP" <"$WORK/sm.in" >"$WORK/sm.log" 2>&1 &
  exec 8>"$WORK/sm.in"
  poll 50 grep -q '^SESSION_MANAGER=' "$WORK/sm.log" || fail "the session manager did not start"
  export "$(head -n1 "$WORK/sm.log")"
}

sm() { echo "$1" >&8; }

# Waits for a line of the session manager's output.
expect_sm() {
  poll "${2:-20}" grep -qx "$1" "$WORK/sm.log" || fail "the session manager never saw '$1':
$(cat "$WORK/sm.log")"
}

in_session() {
  start_session_manager
  "at_$1"
  expect_sm "register 1" 50
}

# Asked to save before the end, the program answers at once, asks nothing,
# and goes on until the session really ends.
consent_at_once() {
  sm "$1"
  expect_sm "save-done 1 yes" 10
  if grep -q interact-request "$WORK/sm.log"; then fail "the program asked to interact"; fi
  expect_running
}

logout_ends_when_the_session_ends() {
  in_session "$1"
  consent_at_once logout
  sm die
  expect_end_within_a_second "$CODE"
  expect_rows "${STORED[@]}"
}

cancelled_logout_keeps_the_program() {
  in_session edit
  consent_at_once logout
  sm cancel
  expect_running 1
  # Still at work: the change is posted by Next, then the window closes.
  press "$WIN" Next
  expect_boxes "* |5 Bruno" "- |0 Castaldi" "- |0 " "- |0 " "- |0 " "- |0 "
  close_window "$WIN"
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
  expect_rows "Unposted|Ferrante|lidia@example|" "${STORED[1]}"
}

checkpoint_keeps_the_program() {
  in_session edit
  consent_at_once checkpoint
  press "$WIN" Post
  close_window "$WIN"
  expect_rows "Unposted|Ferrante|lidia@example|" "${STORED[1]}"
}

start_desktop
run_cases \
  "signal|TERM|login" "signal|HUP|login" "signal|TERM|fatal_box" "signal|HUP|fatal_box" \
  "signal|TERM|startup_error" "signal|TERM|edit" "signal|HUP|error_box" "signal|TERM|confirm" \
  "logout_ends_when_the_session_ends|edit" "logout_ends_when_the_session_ends|error_box" \
  "logout_ends_when_the_session_ends|login" "logout_ends_when_the_session_ends|fatal_box" \
  cancelled_logout_keeps_the_program checkpoint_keeps_the_program
