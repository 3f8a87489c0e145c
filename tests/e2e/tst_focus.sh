#!/usr/bin/env bash
# Where the keyboard focus is after the window loses and regains the
# activation: switching to another program and back, and every kind of box
# the program puts up over the contact window. Each case types after the
# switch or the box and checks what every box shows and what the table holds,
# so that keystrokes landing in the wrong box show as changed data.
. "$(dirname "$0")/../fixtures/e2e.sh"

# TELEFONO holds numbers, COGNOME must have a value, and an address ending
# in ".bad" is refused by the table.
contacts() {
  fresh_db "NOME VARCHAR(30), COGNOME VARCHAR(30) NOT NULL, EMAIL VARCHAR(60), TELEFONO INTEGER,
            TELEFONINO VARCHAR(20), FAX VARCHAR(20)" "
    INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO) VALUES
      ('Lidia', 'Ferrante', 'lidia@example', 115550142), ('Bruno', 'Castaldi', 'b@example.net', NULL);
    CREATE TRIGGER refuse_update BEFORE UPDATE ON TBLNORVELA WHEN NEW.EMAIL LIKE '%.bad'
      BEGIN SELECT RAISE(ABORT, 'no such domain'); END;"
}

# The window as it first appears, with the caret at the end of the e-mail
# box after Tab, Tab, End.
in_email() {
  contacts
  start_window
  expect_boxes "* 0-5 Lidia" "- |0 Ferrante" "- |0 lidia@example" "- |0 115550142" "- |0 " "- |0 "
  xdotool key Tab Tab End
  expect_boxes "- |5 Lidia" "- |8 Ferrante" "* |13 lidia@example" "- |0 115550142" "- |0 " "- |0 "
}

# Answers the box titled $1 with key $2 and waits for the box to go.
answer() {
  local box
  box=$(wait_dialog "$1")
  expect_focus_in "$1"
  xdotool key "$2"
  wait_gone "$1"
}

switching_windows_keeps_the_box_and_its_selection() {
  in_email
  xmessage -name other "another program" &
  local other=$!
  wait_window "^other\$" >/dev/null || fail "the other window did not appear"
  xdotool windowactivate --sync "$(wait_window '^other$')"
  [ "$("$A11Y" focus --expect "no focus")" = "no focus" ] || fail "the program kept the focus"
  xdotool windowactivate --sync "$WIN"
  kill "$other"
  expect_boxes "- |5 Lidia" "- |8 Ferrante" "* |13 lidia@example" "- |0 115550142" "- |0 " "- |0 "
  type_text ".org"
  expect_boxes "- |5 Lidia" "- |8 Ferrante" "* |17 lidia@example.org" "- |0 115550142" "- |0 " "- |0 "
  press "$WIN" Next
  expect_boxes "- |0 Bruno" "- |0 Castaldi" "* |13 b@example.net" "- |0 " "- |0 " "- |0 "
  expect_rows "Lidia|Ferrante|lidia@example.org|115550142" "Bruno|Castaldi|b@example.net|"
  close_window "$WIN"
}

refused_automatic_post_keeps_the_box() {
  in_email
  type_text ".bad"
  press "$WIN" Next
  answer Norvela Return
  expect_boxes "- |5 Lidia" "- |8 Ferrante" "* |17 lidia@example.bad" "- |0 115550142" "- |0 " "- |0 "
  xdotool key BackSpace BackSpace BackSpace BackSpace
  type_text ".org"
  press "$WIN" Post
  expect_rows "Lidia|Ferrante|lidia@example.org|115550142" "Bruno|Castaldi|b@example.net|"
  close_window "$WIN"
}

refused_post_keeps_the_box() {
  in_email
  type_text ".bad"
  press "$WIN" Post
  answer Norvela space
  type_text "x"
  expect_boxes "- |5 Lidia" "- |8 Ferrante" "* |18 lidia@example.badx" "- |0 115550142" "- |0 " "- |0 "
  expect_rows "Lidia|Ferrante|lidia@example|115550142" "Bruno|Castaldi|b@example.net|"
  close_window "$WIN"
}

# Leaving the telephone box with a text that is no number: the box takes
# the focus back with all its text selected, and keeps it after the box.
refused_write_keeps_the_box_all_selected() {
  contacts
  start_window
  xdotool key Tab Tab Tab End
  type_text "-7"
  xdotool key Tab
  answer Norvela Return
  expect_boxes "- |5 Lidia" "- |8 Ferrante" "- |13 lidia@example" "* 0-11 115550142-7" "- |0 " "- |0 "
  type_text "4711"
  expect_boxes "- |5 Lidia" "- |8 Ferrante" "- |13 lidia@example" "* |4 4711" "- |0 " "- |0 "
  press "$WIN" Post
  expect_rows "Lidia|Ferrante|lidia@example|4711" "Bruno|Castaldi|b@example.net|"
  close_window "$WIN"
}

delete_confirmed_keeps_the_box() {
  in_email
  press "$WIN" Delete
  answer Confirm Return
  type_text "x"
  expect_boxes "- |0 Bruno" "- |0 Castaldi" "* |14 b@example.netx" "- |0 " "- |0 " "- |0 "
  press "$WIN" Post
  expect_rows "Bruno|Castaldi|b@example.netx|"
  close_window "$WIN"
}

delete_refused_keeps_the_box_and_its_selection() {
  in_email
  press "$WIN" Delete
  answer Confirm Escape
  type_text "x"
  expect_boxes "- |5 Lidia" "- |8 Ferrante" "* |14 lidia@examplex" "- |0 115550142" "- |0 " "- |0 "
  expect_rows "Lidia|Ferrante|lidia@example|115550142" "Bruno|Castaldi|b@example.net|"
  close_window "$WIN"
}

# Post on a new contact without a surname: the surname box takes the focus
# for the message, and what is typed after it goes there.
missing_value_focuses_its_box() {
  contacts
  start_window
  press "$WIN" Insert
  type_text "Nuova"
  press "$WIN" Post
  wait_dialog Norvela >/dev/null
  "$A11Y" texts Norvela | grep -qx "Field 'COGNOME' must have a value." || fail "not the missing value message"
  answer Norvela Return
  expect_boxes "- |5 Nuova" "* |0 " "- |0 " "- |0 " "- |0 " "- |0 "
  type_text "Rossi"
  press "$WIN" Post
  expect_rows "Lidia|Ferrante|lidia@example|115550142" "Bruno|Castaldi|b@example.net|" "Nuova|Rossi||"
  close_window "$WIN"
}

start_desktop
run_cases \
  switching_windows_keeps_the_box_and_its_selection \
  refused_automatic_post_keeps_the_box \
  refused_post_keeps_the_box \
  refused_write_keeps_the_box_all_selected \
  delete_confirmed_keeps_the_box \
  delete_refused_keeps_the_box_and_its_selection \
  missing_value_focuses_its_box
