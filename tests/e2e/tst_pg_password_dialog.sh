#!/usr/bin/env bash
# The table's password dialog of the real program on the PostgreSQL test
# server: a role without rights on the contact table logs in, and opening the
# table asks for a password. The dialog is centred with its frame, asks its
# frame for no minimize or maximize, stands alone as the program's one
# taskbar entry, and a signal while it is up ends the program with 0.
# Expects NORVELA, XWM, A11Y and the test server's NORVELA_PG_* settings.
. "$(dirname "$0")/../fixtures/e2e.sh"
: "${NORVELA_PG_SOCKET:?no test server}" "${NORVELA_PG_NONE_PASSWORD:?}"

pg_alias norvela_none

# Logs in as the role without rights and waits for the password dialog;
# leaves its id in DIALOG.
up_password_dialog() {
  launch
  wait_dialog "Database Login" >/dev/null
  # The prompt offers the module's user name: Shift+Tab goes back to it.
  xdotool key shift+Tab ctrl+a
  type_text norvela_none
  xdotool key Tab
  type_text "$NORVELA_PG_NONE_PASSWORD"
  xdotool key Return
  DIALOG=$(wait_dialog "Enter password")
}

placed_alone_and_fixed() {
  up_password_dialog
  expect_centred "$DIALOG" "Enter password"
  expect_fixed_frame "$DIALOG" "Enter password"
  expect_entries "Enter password"
}

# Cancel: the table stays closed, the error box says why, standing alone
# and centred as well; after it the window comes up empty.
cancelled() {
  up_password_dialog
  xdotool key Escape
  local box
  box=$(wait_dialog Norvela)
  expect_centred "$box" Norvela
  expect_entries Norvela
  xdotool key Return
  WIN=$(wait_window "^ NORVELA -\$") || fail "the contact window did not appear"
  expect_boxes "* |0 " "- |0 " "- |0 " "- |0 " "- |0 " "- |0 "
  close_window "$WIN"
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
}

signal_while_up() {
  up_password_dialog
  kill -TERM "$APP_PID"
  expect_end_within_a_second 0
}

start_desktop
run_cases placed_alone_and_fixed cancelled signal_while_up
