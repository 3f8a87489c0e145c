#!/usr/bin/env bash
# The navigator's keys, pressed in each of the six boxes in turn as a
# keyboard user does: each acts as its button, with its enabling, and leaves
# the focus in the box; what the boxes show is read through the
# accessibility bus, what the table holds through the database.
. "$(dirname "$0")/../fixtures/e2e.sh"

# Seven contacts, every column of each filled: row i holds <column><i>
# (NOME1 ... FAX7).
contacts() {
  local values="" i
  for i in 1 2 3 4 5 6 7; do
    values+="${values:+,}('NOME$i', 'COGNOME$i', 'EMAIL$i', 'TELEFONO$i', 'TELEFONINO$i', 'FAX$i')"
  done
  fresh_db "NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20),
            TELEFONINO VARCHAR(20), FAX VARCHAR(20)" "
    INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) VALUES $values;"
}

COLUMNS=(NOME COGNOME EMAIL TELEFONO TELEFONINO FAX)

# The table, every column of every row, one line a row.
table() { "$SQLITE3" "$DB" "SELECT NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX FROM TBLNORVELA ORDER BY ID"; }

# The boxes show row $1 of the seven (0: an empty record) with the focus in
# box $2 (0 to 5); the texts of $3 onwards (box=text) stand in for some.
expect_row_in() {
  local row=$1 focus=$2 lines=() k text
  shift 2
  for k in 0 1 2 3 4 5; do
    text=""
    [ "$row" -gt 0 ] && text="${COLUMNS[k]}$row"
    local given
    for given in "$@"; do [ "${given%%=*}" = "$k" ] && text=${given#*=}; done
    if [ "$k" = "$focus" ]; then lines+=("* $text"); else lines+=("- $text"); fi
  done
  expect_values "${lines[@]}"
}

# The table holds the seven rows as made, or the rows given.
expect_table() {
  local seen expected
  seen=$(table)
  if [ $# -eq 0 ]; then expected=$(rows_from 1); else expected=$(printf '%s\n' "$@"); fi
  [ "$seen" = "$expected" ] || fail "the table holds
$seen
expected
$expected"
}

# Edit, Post and Cancel are enabled as $1 says (1 enabled, 0 not): 100 in
# the browse state, 011 while editing.
expect_editing() {
  poll 50 sh -c "'$A11Y' buttons | cut -c7-9 | grep -qx $1" ||
    fail "Edit, Post and Cancel are $("$A11Y" buttons | cut -c7-9), not $1"
}

# Starts the program; the focus is in the first box.
begin() {
  contacts
  start_window
  expect_row_in 1 0
}

# Runs the step given in each box k in turn, from the first box on (Tab
# takes the focus on to the next): "STEP k".
in_every_box() {
  local k
  for k in 0 1 2 3 4 5; do
    [ "$k" -gt 0 ] && xdotool key Tab
    "$1" "$k"
  done
}

# The seven rows as made, from row $1 on.
rows_from() {
  local i
  for ((i = $1; i <= 7; i++)); do echo "NOME$i|COGNOME$i|EMAIL$i|TELEFONO$i|TELEFONINO$i|FAX$i"; done
}

# The key of the box's number in every other box: the main keyboard's or
# the keypad's.
either() { if [ $(($1 % 2)) = 0 ]; then xdotool key "$2"; else xdotool key "$3"; fi; }

step_next() { xdotool key ctrl+Page_Down; expect_row_in $(($1 + 2)) "$1"; }
step_prior() { xdotool key ctrl+Page_Up; expect_row_in $((6 - $1)) "$1"; }

next_and_prior_from_every_box() {
  begin
  in_every_box step_next
  xdotool key ctrl+Page_Down ctrl+Page_Down  # the last row: Next is disabled now
  expect_row_in 7 5
  expect_buttons 1100111001
  xdotool key Tab
  in_every_box step_prior
  xdotool key ctrl+Page_Up ctrl+Page_Up
  expect_row_in 1 5
  expect_buttons 0011111001
  expect_table
  close_window "$WIN"
}

step_first_or_last() {
  if [ $(($1 % 2)) = 0 ]; then
    xdotool key ctrl+shift+Page_Down
    expect_row_in 7 "$1"
  else
    xdotool key ctrl+shift+Page_Up
    expect_row_in 1 "$1"
  fi
}

first_and_last_from_every_box() {
  begin
  in_every_box step_first_or_last
  expect_table
  close_window "$WIN"
}

# Insert, type into the box, Post; the keypad's keys in every other box.
step_insert_and_post() {
  local k=$1
  either "$k" ctrl+plus ctrl+KP_Add
  expect_row_in 0 "$k"
  expect_editing 011
  type_text "new$k"
  either "$k" ctrl+Return ctrl+KP_Enter
  expect_editing 100
  expect_row_in 0 "$k" "$k=new$k"
}

insert_and_post_from_every_box() {
  begin
  in_every_box step_insert_and_post
  expect_table $(rows_from 1) "new0|||||" "|new1||||" "||new2|||" "|||new3||" "||||new4|" "|||||new5"
  close_window "$WIN"
}

# A change typed over each box's text, posted from that box.
step_post() {
  local k=$1 i changed=()
  type_text "v$k"
  xdotool key ctrl+Return
  for ((i = 0; i <= k; i++)); do changed+=("$i=v$i"); done
  expect_row_in 1 "$k" "${changed[@]}"
  expect_editing 100
}

post_from_every_box() {
  begin
  in_every_box step_post
  expect_table "v0|v1|v2|v3|v4|v5" $(rows_from 2)
  close_window "$WIN"
}

# Delete asks first; OK deletes and the next row shows in the same box.
step_delete() {
  local k=$1
  either "$k" ctrl+minus ctrl+KP_Subtract
  wait_dialog Confirm >/dev/null
  xdotool key Return
  wait_gone Confirm
  expect_row_in $((k + 2)) "$k"
  expect_table $(rows_from $((k + 2)))
}

delete_from_every_box() {
  begin
  in_every_box step_delete
  close_window "$WIN"
}

# Edit, then a change dropped with Cancel: the box shows the stored text
# again, and the table is in the browse state with nothing written.
step_edit_and_cancel() {
  local k=$1
  xdotool key F2
  expect_editing 011
  type_text "x$k"
  expect_row_in 1 "$k" "$k=x$k"
  xdotool key shift+Escape
  expect_row_in 1 "$k"
  expect_editing 100
}

edit_and_cancel_from_every_box() {
  begin
  in_every_box step_edit_and_cancel
  expect_table
  close_window "$WIN"
}

# Another program changes the shown row's column of each box in turn;
# Refresh shows it.
step_refresh() {
  local k=$1 i changed=()
  "$SQLITE3" "$DB" "UPDATE TBLNORVELA SET ${COLUMNS[k]} = 'other$k' WHERE ID = 1"
  xdotool key F5
  for ((i = 0; i <= k; i++)); do changed+=("$i=other$i"); done
  expect_row_in 1 "$k" "${changed[@]}"
}

refresh_from_every_box() {
  begin
  in_every_box step_refresh
  close_window "$WIN"
}

# Keys of a disabled button do nothing, and nothing reaches the box: on an
# empty table Delete stays disabled while a new record is typed.
disabled_keys_do_nothing() {
  fresh_db "NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20),
            TELEFONINO VARCHAR(20), FAX VARCHAR(20)"
  start_window
  expect_buttons 0000101001
  xdotool key ctrl+Page_Down ctrl+shift+Page_Up ctrl+Return shift+Escape
  expect_values "* " "- " "- " "- " "- " "- "
  type_text "Nuova"
  expect_buttons 0000100111
  xdotool key ctrl+minus ctrl+KP_Subtract ctrl+Page_Up
  sleep 0.5
  [ "$("$A11Y" windows)" = $'frame\t NORVELA -' ] || fail "a window came up: $("$A11Y" windows)"
  expect_values "* Nuova" "- " "- " "- " "- " "- "
  xdotool key ctrl+Return
  expect_editing 100
  [ "$(table)" = "Nuova|||||" ] || fail "the table holds $(table)"
  close_window "$WIN"
}

start_desktop
run_cases \
  next_and_prior_from_every_box first_and_last_from_every_box insert_and_post_from_every_box \
  post_from_every_box delete_from_every_box edit_and_cancel_from_every_box refresh_from_every_box \
  disabled_keys_do_nothing
