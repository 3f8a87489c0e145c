#!/usr/bin/env bash
# The question "Delete record?" answered from the keyboard: plain Return or
# Enter takes the focused button, Esc and Shift+Esc (the Cancel key) answer
# Cancel, and Ctrl+Return and Ctrl+Enter (the Post key, pressed by habit
# right after Delete) answer nothing. What was answered is read from the
# table afterwards.
. "$(dirname "$0")/../fixtures/e2e.sh"

COLUMNS="NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20)"

# Two contacts, the window up on the first and the question asked of it.
ask() {
  fresh_db "$COLUMNS" "INSERT INTO TBLNORVELA (NOME, COGNOME) VALUES ('Lidia', 'Ferrante'), ('Bruno', 'Castaldi');"
  start_window
  xdotool key ctrl+minus
  wait_dialog Confirm >/dev/null
}

# The focused object is the question's button $1.
expect_button_focused() {
  poll 50 sh -c "'$A11Y' focus | grep -qx 'Confirm	push button	$1'" ||
    fail "the focus is on '$("$A11Y" focus)', not on $1"
}

# The question closed and the table holds what answer $1 left: the first
# contact deleted (OK) or both kept (Cancel).
expect_answer() {
  wait_gone Confirm
  case $1 in
    OK) expect_rows "Bruno|Castaldi||" ;;
    Cancel) expect_rows "Lidia|Ferrante||" "Bruno|Castaldi||" ;;
  esac
  close_window "$WIN"
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
}

# Keys $1 (one or more, as xdotool names them) answer $2.
answered_by() {
  ask
  # shellcheck disable=SC2086
  xdotool key $1
  expect_answer "$2"
}

# Tab takes the focus to Cancel; Return there answers Cancel.
return_on_cancel() {
  ask
  expect_button_focused OK
  xdotool key Tab
  expect_button_focused Cancel
  xdotool key Return
  expect_answer Cancel
}

# Key $1 answers nothing: the question stays up and takes the next keys (Tab
# to Cancel shows that it has read the key), and Esc then answers Cancel.
no_answer() {
  ask
  xdotool key "$1"
  xdotool key Tab
  expect_button_focused Cancel
  xdotool key Escape
  expect_answer Cancel
}

start_desktop
run_cases \
  "answered_by|Return|OK" \
  "answered_by|KP_Enter|OK" \
  "answered_by|Escape|Cancel" \
  "answered_by|shift+Escape|Cancel" \
  return_on_cancel \
  "no_answer|ctrl+Return" \
  "no_answer|ctrl+KP_Enter"
