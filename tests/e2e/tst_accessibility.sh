#!/usr/bin/env bash
# The program as a screen reader meets it on the accessibility bus: every
# control's role, name, description and labelled-by relation; the Press
# action of each navigator button doing what a click does (the delete
# question and the enabling included, and nothing on a disabled button);
# the error boxes, the delete question and the login prompt as they are
# read; and no tooltip over the buttons.
. "$(dirname "$0")/../fixtures/e2e.sh"

# An address ending in ".bad" is refused by the table.
contacts() {
  fresh_db "NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20),
            TELEFONINO VARCHAR(20), FAX VARCHAR(20)" "
    INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL) VALUES
      ('Lidia', 'Ferrante', 'lidia@example'), ('Bruno', 'Castaldi', NULL), ('Carla', 'Neri', NULL);
    CREATE TRIGGER refuse BEFORE UPDATE ON TBLNORVELA WHEN NEW.EMAIL LIKE '%.bad'
      BEGIN SELECT RAISE(ABORT, 'no such domain'); END;" "${1:-}"
}

THREE=("Lidia|Ferrante|lidia@example|" "Bruno|Castaldi||" "Carla|Neri||")

every_control_read_by_role_and_name() {
  contacts
  start_window
  local t=$'\t'
  expect_read " NORVELA -" \
    "frame${t} NORVELA -" \
    "label${t}Nome" "label${t}Cognome" "label${t}e-mail" "label${t}Telefono" "label${t}Telefonino" "label${t}Fax" \
    "text${t}Nome${t}labelled-by Nome${t}*" \
    "text${t}Cognome${t}labelled-by Cognome" \
    "text${t}e-mail${t}labelled-by e-mail" \
    "text${t}Telefono${t}labelled-by Telefono" \
    "text${t}Telefonino${t}labelled-by Telefonino" \
    "text${t}Fax${t}labelled-by Fax" \
    "tool bar${t}Navigator${t}Moves through the records, and inserts, deletes, edits, posts, cancels and refreshes them" \
    "push button${t}First${t}Go to the first record${t}Press(Ctrl+Shift+PgUp)" \
    "push button${t}Prior${t}Go to the previous record${t}Press(Ctrl+PgUp)" \
    "push button${t}Next${t}Go to the next record${t}Press(Ctrl+PgDown)" \
    "push button${t}Last${t}Go to the last record${t}Press(Ctrl+Shift+PgDown)" \
    "push button${t}Insert${t}Insert a new record${t}Press(Ctrl++)" \
    "push button${t}Delete${t}Delete the current record${t}Press(Ctrl+-)" \
    "push button${t}Edit${t}Edit the current record${t}Press(F2)" \
    "push button${t}Post${t}Save the changes to the current record${t}Press(Ctrl+Return)" \
    "push button${t}Cancel${t}Discard the changes to the current record${t}Press(Shift+Esc)" \
    "push button${t}Refresh${t}Read the records again${t}Press(F5)"
  expect_buttons 0011111001
  close_window "$WIN"
}

# Presses the buttons named in $1 one after another through the bus, and
# checks the first name shown and the buttons' enabling after; a disabled
# button refuses its press. The program runs each press from its main loop
# before it reads the next request of the bus, so a press meets the
# enabling that the one before it left.
press_moves() {
  local buttons=$1 shown=$2 enabling=$3 name
  contacts
  start_window
  for name in $buttons; do
    a11y_press "$name"
  done
  expect_values "* $shown" "${@:4}"
  expect_buttons "$enabling"
  expect_rows "${THREE[@]}"
  close_window "$WIN"
}

# Edit, Post, Insert, Cancel and Refresh through the bus, with the focus
# left in the box it was in. Keys come by the X server and presses by the
# bus, which keep no order between them: each press waits until the keys
# before it have shown.
press_edits() {
  contacts
  start_window
  xdotool key Tab
  expect_values "- Lidia" "* Ferrante" "- lidia@example" "- " "- " "- "
  a11y_press Edit
  expect_buttons 0011110111
  type_text "Ferri"
  expect_values "- Lidia" "* Ferri" "- lidia@example" "- " "- " "- "
  a11y_press Post
  expect_buttons 1111111001
  expect_values "- Lidia" "* Ferri" "- lidia@example" "- " "- " "- "
  a11y_press Insert
  expect_values "- " "* " "- " "- " "- " "- "
  type_text "Rossi"
  expect_values "- " "* Rossi" "- " "- " "- " "- "
  a11y_press Cancel
  expect_values "- Lidia" "* Ferri" "- lidia@example" "- " "- " "- "
  "$SQLITE3" "$DB" "UPDATE TBLNORVELA SET NOME = 'Lidiana' WHERE NOME = 'Lidia'"
  a11y_press Refresh
  expect_values "- Lidiana" "* Ferri" "- lidia@example" "- " "- " "- "
  expect_rows "Lidiana|Ferri|lidia@example|" "Bruno|Castaldi||" "Carla|Neri||"
  close_window "$WIN"
}

# Delete through the bus asks first; the question reads as an alert with
# its text, OK focused. $1 answers it, $2 says whether the row goes.
press_delete() {
  local answer=$1 deleted=$2 t=$'\t'
  contacts
  start_window
  a11y_press Delete
  wait_dialog Confirm >/dev/null
  expect_read Confirm \
    "alert${t}Confirm${t}Delete record?" "image${t}" "label${t}Delete record?" \
    "push button${t}OK${t}Press()${t}*" "push button${t}Cancel${t}Press()"
  xdotool key "$answer"
  wait_gone Confirm
  if [ "$deleted" = yes ]; then
    expect_values "* Bruno" "- Castaldi" "- " "- " "- " "- "
    expect_rows "${THREE[@]:1}"
  else
    expect_values "* Lidia" "- Ferrante" "- lidia@example" "- " "- " "- "
    expect_rows "${THREE[@]}"
  fi
  close_window "$WIN"
}

error_box_read() {
  local t=$'\t'
  contacts
  start_window
  xdotool key Tab Tab End
  type_text ".bad"
  expect_values "- Lidia" "- Ferrante" "* lidia@example.bad" "- " "- " "- "
  a11y_press Post
  wait_dialog Norvela >/dev/null
  # The engine's two lines, as the box shows them.
  expect_read Norvela \
    "alert${t}Norvela${t}Constraint failed" "no such domain." "image${t}" "label${t}Constraint failed" "no such domain." \
    "push button${t}OK${t}Press()${t}*"
  xdotool key Return
  wait_gone Norvela
  close_window "$WIN"
}

login_and_fatal_box_read() {
  local t=$'\t'
  contacts "USER NAME=SYSDBA"
  launch
  wait_dialog "Database Login" >/dev/null
  expect_read "Database Login" \
    "dialog${t}Database Login" \
    "frame${t}" "label${t}Database:" "label${t}DBnorvela${t}labelled-by Database:" "frame${t}" \
    "label${t}User Name:" "text${t}User Name:${t}labelled-by User Name:" \
    "label${t}Password:" "password text${t}Password:${t}labelled-by Password:${t}*" \
    "push button${t}OK${t}Press(Alt+O)" "push button${t}Cancel${t}Press()"
  xdotool key Escape
  wait_dialog "Application Error" >/dev/null
  # The box comes on the bus a moment after the X server maps it: wait
  # until it reads with OK focused (then Return reaches it). Its reading is
  # taken whole before the first two lines are cut from it (a pipe closed
  # early would break the reader's output).
  local text="" tries
  for ((tries = 50; tries > 0; tries--)); do
    text=$("$A11Y" read "Application Error") || true
    case $text in *"push button${t}OK${t}Press()${t}*"*) break ;; esac
    sleep 0.1
  done
  text=$(head -n2 <<<"$text")
  case $text in
    "alert${t}Application Error${t}Exception EDatabaseError in module norvela at "*$'.\n'"Cannot connect to database 'DBnorvela'.") ;;
    *) fail "the fatal box reads '$text'" ;;
  esac
  xdotool key Return
  wait_exit
  [ "$EXIT_CODE" = 1 ] || fail "exit code $EXIT_CODE"
}

# Text put into a box through the bus, as on-screen keyboards and dictation
# tools do, edits as typing does: $1 is the request (a11y.py), $2 the button
# pressed after it, $3 the buttons' enabling then, $4 and $5 the first contact's
# first name and surname in the table after.
bus_edit() {
  local request=$1 button=$2 enabling=$3 first="$4|$5"
  contacts
  start_window
  # shellcheck disable=SC2086  # the request's words
  "$A11Y" $request || fail "the box took no '$request'"
  a11y_press "$button"
  expect_buttons "$enabling"
  expect_rows "$first|lidia@example|" "${THREE[@]:1}"
  close_window "$WIN"
}

# Every box reads as editable whenever typing edits it, in the browse state
# too; on a table that cannot be modified each reads as read-only, and text
# put in through the bus is refused as typing is.
editable_while_typing_edits() {
  contacts
  start_window
  local editable=("Nome editable" "Cognome editable" "e-mail editable" "Telefono editable"
                  "Telefonino editable" "Fax editable")
  "$A11Y" states --expect "$(printf '%s\n' "${editable[@]}")" >/dev/null ||
    fail "in the browse state the boxes read $("$A11Y" states)"
  a11y_press Edit
  expect_buttons 0011110111
  "$A11Y" states --expect "$(printf '%s\n' "${editable[@]}")" >/dev/null ||
    fail "in the edit state the boxes read $("$A11Y" states)"
  close_window "$WIN"
}

read_only_table_reads_read_only() {
  contacts "OPEN MODE=READ ONLY"
  start_window
  "$A11Y" states --expect "$(printf '%s read-only\n' Nome Cognome e-mail Telefono Telefonino Fax)" \
    >/dev/null || fail "the boxes read $("$A11Y" states)"
  "$A11Y" set Cognome Ferri || true
  "$A11Y" insert Nome 0 Ma || true
  expect_values "* Lidia" "- Ferrante" "- lidia@example" "- " "- " "- "
  expect_buttons 0011000000
  expect_rows "${THREE[@]}"
  close_window "$WIN"
}

# The word at an offset of a number that starts with "+", "(" or a blank
# (a screen reader reading word by word asks for it) is answered at once.
words_of_numbers() {
  fresh_db "NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20),
            TELEFONINO VARCHAR(20), FAX VARCHAR(20)" "
    INSERT INTO TBLNORVELA VALUES (1, 'Lidia', 'Ferrante', NULL, '+39 02 1234567', '(333) 555', ' 011 555')"
  start_window
  local seen
  seen=$(timeout 10 "$A11Y" word Telefono 0 1 3 4 13) || fail "no answer within 10 s: $seen"
  [ "$seen" = $'0 1 +\n1 3 39\n3 4  \n4 6 02\n7 14 1234567' ] || fail "the words of Telefono are
$seen"
  seen=$(timeout 10 "$A11Y" word Telefonino 0 1) || fail "no answer within 10 s: $seen"
  [ "$seen" = $'0 1 (\n1 4 333' ] || fail "the words of Telefonino are
$seen"
  seen=$(timeout 10 "$A11Y" word Fax 0 1) || fail "no answer within 10 s: $seen"
  [ "$seen" = $'0 1  \n1 4 011' ] || fail "the words of Fax are
$seen"
  close_window "$WIN"
}

# The pointer resting over an enabled and a disabled button brings up no
# tooltip (a tooltip is a window of its own on the bus).
no_tooltip() {
  contacts
  start_window
  local x
  for x in 18 78 198; do
    xdotool mousemove --window "$WIN" "$x" 176
    sleep 1.5
    [ "$("$A11Y" windows)" = $'frame\t NORVELA -' ] || fail "a window came up: $("$A11Y" windows)"
  done
  close_window "$WIN"
}

start_desktop
run_cases \
  every_control_read_by_role_and_name \
  "press_moves|Next|Bruno|1111111001|- Castaldi|- |- |- |- " \
  "press_moves|Last|Carla|1100111001|- Neri|- |- |- |- " \
  "press_moves|Last First|Lidia|0011111001|- Ferrante|- lidia@example|- |- |- " \
  "press_moves|Last Prior|Bruno|1111111001|- Castaldi|- |- |- |- " \
  "press_moves|First Prior|Lidia|0011111001|- Ferrante|- lidia@example|- |- |- " \
  "press_moves|Last Next Post Cancel|Carla|1100111001|- Neri|- |- |- |- " \
  press_edits \
  "bus_edit|set Cognome Ferri|Post|1111111001|Lidia|Ferri" \
  "bus_edit|insert Nome 0 Ma|Next|1111111001|MaLidia|Ferrante" \
  "bus_edit|delete Cognome 0 2|Next|1111111001|Lidia|rrante" \
  "bus_edit|set Nome Bartolomea-Maddalena-Ginevra-Sofia|Post|1111111001|Bartolomea-Maddalena-Ginevra-S|Ferrante" \
  editable_while_typing_edits read_only_table_reads_read_only words_of_numbers \
  "press_delete|Return|yes" "press_delete|Escape|no" \
  error_box_read login_and_fatal_box_read no_tooltip
