#!/usr/bin/env bash
# The program's windows as the window manager handles them: the contact
# window's outer size on each way it first appears, and for every dialog its
# place (centred on the screen with its frame), the buttons its frame offers,
# and how many taskbar entries the program has while it is up.
. "$(dirname "$0")/../fixtures/e2e.sh"

COLUMNS="NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20)"
# An error text long enough to wrap over several lines in the box.
LONG="The address book could not store this contact because the server that keeps the shared copy refused the change after checking it against the rules of the office; ask whoever looks after the server which rule the contact breaks, correct it and post the contact again."

contacts() {
  fresh_db "$COLUMNS" "
    INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL) VALUES ('Lidia', 'Ferrante', 'lidia@example'), ('Bruno', 'Castaldi', NULL);
    CREATE TRIGGER refuse_short BEFORE UPDATE ON TBLNORVELA WHEN NEW.EMAIL LIKE '%.bad'
      BEGIN SELECT RAISE(ABORT, 'no such domain'); END;
    CREATE TRIGGER refuse_long BEFORE UPDATE ON TBLNORVELA WHEN NEW.EMAIL LIKE '%.long'
      BEGIN SELECT RAISE(ABORT, '$LONG'); END;" "${1:-}"
}

expect_outer() {
  local seen
  poll 30 sh -c "[ \"\$('$XWM' outer $1)\" = '$2' ]" || true
  seen=$("$XWM" outer "$1")
  [ "$seen" = "$2" ] || fail "the window's outer rectangle is $seen, not $2"
}

expect_state() {
  poll 30 sh -c "xprop -id $1 _NET_WM_STATE | grep -q '$2'" || fail "the window is not $2: $(xprop -id "$1" _NET_WM_STATE)"
}

# --- The contact window --------------------------------------------------------

normal_start() {
  contacts
  start_window
  expect_outer "$WIN" "454 120 234 241"
  close_window "$WIN"
}

maximized_start_restores_the_stored_size() {
  contacts
  NORVELA_SHOW_COMMAND=3 start_window
  expect_state "$WIN" _NET_WM_STATE_MAXIMIZED_HORZ
  "$XWM" restore "$WIN"
  expect_outer "$WIN" "454 120 234 241"
  close_window "$WIN"
}

minimized_start_restores_the_stored_size() {
  contacts
  NORVELA_SHOW_COMMAND=7 launch
  WIN=$(wait_window "^ NORVELA -\$" 2>/dev/null) || true
  local id
  poll 50 sh -c "xdotool search --name '^ NORVELA -\$' >/dev/null" || fail "no contact window"
  id=$(xdotool search --name '^ NORVELA -$' | head -n1)
  expect_state "$id" _NET_WM_STATE_HIDDEN
  xdotool windowactivate "$id"
  poll 50 sh -c "xprop -id $id WM_STATE | grep -q Normal" || fail "the window was not restored"
  expect_outer "$id" "454 120 234 241"
  close_window "$id"
}

# --- Dialogs -------------------------------------------------------------------

# Each brings one dialog up and names its title in TITLE.
up_login() {
  contacts "USER NAME=SYSDBA"
  launch
  TITLE="Database Login"
}
up_fatal() {
  up_login
  wait_dialog "$TITLE" >/dev/null
  xdotool key Escape
  TITLE="Application Error"
}
up_startup_error() {
  fresh_db "$COLUMNS" "ALTER TABLE TBLNORVELA RENAME TO OTHER;"
  launch
  TITLE="Norvela"
}
up_confirm() {
  contacts
  start_window
  press "$WIN" Delete
  TITLE="Confirm"
}
up_error() {
  contacts
  start_window
  xdotool key Tab Tab End
  type_text "${1:-.bad}"
  press "$WIN" Post
  TITLE="Norvela"
}
up_long_error() { up_error .long; }

centred() {
  "up_$1"
  expect_centred "$(wait_dialog "$TITLE")" "$TITLE"
}

fixed_frame() {
  "up_$1"
  expect_fixed_frame "$(wait_dialog "$TITLE")" "$TITLE"
}

# While the dialog is up the program has one taskbar entry, named $2.
one_entry() {
  "up_$1"
  wait_dialog "$TITLE" >/dev/null
  expect_entries "$2"
}

start_desktop
run_cases \
  normal_start maximized_start_restores_the_stored_size minimized_start_restores_the_stored_size \
  "centred|login" "centred|confirm" "centred|error" "centred|long_error" "centred|startup_error" "centred|fatal" \
  "fixed_frame|login" "fixed_frame|confirm" "fixed_frame|error" "fixed_frame|long_error" "fixed_frame|fatal" \
  "one_entry|login|Database Login" "one_entry|startup_error|Norvela" "one_entry|fatal|Application Error" \
  "one_entry|confirm| NORVELA -" "one_entry|error| NORVELA -"
