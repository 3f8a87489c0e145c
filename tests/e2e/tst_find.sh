#!/usr/bin/env bash
# Finding a contact from the window, on SQLite and (when the test server is
# given) on PostgreSQL: Ctrl+F with the real "Find" dialog, F3 and Shift+F3;
# the search wraps, ignores case and accents, says "Not found", posts a
# pending change first and does not move when that post is refused; it works
# on a read-only table and does nothing on an empty one. What the boxes show
# and what the dialog says are read through the accessibility bus, what the
# table holds through the database.
. "$(dirname "$0")/../fixtures/e2e.sh"

# COGNOME must have a value.
COLUMNS_SQL="NOME VARCHAR(30), COGNOME VARCHAR(30) NOT NULL, EMAIL VARCHAR(60), TELEFONO VARCHAR(20),
             TELEFONINO VARCHAR(20), FAX VARCHAR(20)"
# Invented contacts, one with accents stored in capitals.
CONTACTS_SQL="INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO) VALUES
  ('Lidia', 'Ferrante', 'lidia.ferrante@example.org', '011 555 0142'),
  ('Mario', 'Rossi', 'm.rossi@example.com', '02 555 0177'),
  ('Bruno', 'Castaldi', 'b.castaldi@example.net', '02 555 0110'),
  ('Élodie', 'MÂRTIN', 'elodie@example.net', NULL),
  ('Marta', 'Orsini', 'marta@example.net', NULL);"
ROWS=("Lidia|Ferrante|lidia.ferrante@example.org|011 555 0142"
      "Mario|Rossi|m.rossi@example.com|02 555 0177"
      "Bruno|Castaldi|b.castaldi@example.net|02 555 0110"
      "Élodie|MÂRTIN|elodie@example.net|"
      "Marta|Orsini|marta@example.net|")

# --- Both drivers ---------------------------------------------------------------

# Each case runs with DRIVER sqlite or postgresql (the argument after the
# case's name).

# The contact table on the driver: the rows above ($1 "empty": none), and
# the program started on it as the role $2 (PostgreSQL; norvela_rw by
# default) or with the alias line $2 (SQLite).
begin() {
  local rows=$CONTACTS_SQL
  [ "${1:-}" = empty ] && rows=""
  if [ "$DRIVER" = sqlite ]; then
    fresh_db "$COLUMNS_SQL" "$rows" "${2:-}"
    start_window
  else
    local role=${2:-norvela_rw}
    pg_psql norvela_owner <<EOF || fail "cannot set the contacts up"
GRANT SELECT, INSERT, UPDATE, DELETE ON TBLNORVELA TO norvela_rw;
GRANT SELECT ON TBLNORVELA TO norvela_ro;
TRUNCATE TBLNORVELA RESTART IDENTITY;
ALTER TABLE TBLNORVELA ALTER COLUMN COGNOME SET NOT NULL;  -- dropped again when the script ends
$rows
EOF
    pg_alias "$role"
    launch
    local login password
    login=$(wait_dialog "Database Login")
    xdotool windowfocus --sync "$login"
    [ "$role" = norvela_ro ] && password=$NORVELA_PG_RO_PASSWORD || password=$NORVELA_PG_RW_PASSWORD
    # The prompt offers SYSDBA: Shift+Tab goes back from the password box.
    xdotool key shift+Tab ctrl+a
    type_text "$role"
    xdotool key Tab
    type_text "$password"
    xdotool key Return
    WIN=$(wait_window "^ NORVELA -\$") || { cat "$WORK/app.log" >&2; fail "the contact window did not appear"; }
    poll 50 sh -c "'$A11Y' focus | grep -q '^ NORVELA -	text'" || fail "no box took the focus"
  fi
}

# The table's rows, NOME to TELEFONO, one line a row.
table() {
  local sql="SELECT coalesce(NOME, ''), coalesce(COGNOME, ''), coalesce(EMAIL, ''), coalesce(TELEFONO, '')
             FROM TBLNORVELA ORDER BY ID"
  if [ "$DRIVER" = sqlite ]; then "$SQLITE3" "$DB" "$sql"; else pg_psql norvela_owner -c "$sql"; fi
}

# The table holds the rows given (none: the rows as made).
expect_table() {
  local seen expected
  seen=$(table)
  if [ $# -eq 0 ]; then expected=$(printf '%s\n' "${ROWS[@]}"); else expected=$(printf '%s\n' "$@"); fi
  [ "$seen" = "$expected" ] || fail "the table holds
$seen
expected
$expected"
}

# The boxes show contact $1 (1 to 5) with the focus in box $2 (-1: none of
# them, as while the dialog is up); box=text arguments stand in for some.
expect_contact() {
  local row=$1 focus=$2 lines=() k text fields
  shift 2
  IFS='|' read -r -a fields <<<"${ROWS[row - 1]}"
  for k in 0 1 2 3 4 5; do
    text=${fields[k]:-}
    local given
    for given in "$@"; do [ "${given%%=*}" = "$k" ] && text=${given#*=}; done
    if [ "$k" = "$focus" ]; then lines+=("* $text"); else lines+=("- $text"); fi
  done
  expect_values "${lines[@]}"
}

# --- The dialog -------------------------------------------------------------------

# Ctrl+F: the dialog comes up framed, centred and fixed, with the focus in
# its box labelled "Find"; leaves its id in FIND.
open_find() {
  xdotool key ctrl+f
  FIND=$(wait_dialog Find)
  poll 50 sh -c "'$A11Y' focus | grep -qx 'Find	text	Find'" || fail "the focus is on $("$A11Y" focus)"
}

# Types $1 over the dialog's text and takes Find next (Enter); the result
# line then says $2 to a screen reader.
find_text() {
  xdotool key ctrl+a
  type_text "$1"
  xdotool key Return
  expect_result "$2"
}

expect_result() {
  poll 50 sh -c "'$A11Y' read Find | grep -qx 'label	$1'" || fail "the dialog reads
$("$A11Y" read Find)
not the result '$1'"
}

# Closes the dialog with Esc.
close_find() {
  xdotool key Escape
  wait_gone Find
}

# --- Cases ----------------------------------------------------------------------

# Forward from the first contact, case and accents ignored either way, and
# round the end to the first contact again; the dialog is a fixed, centred
# box of the program's one taskbar entry, and the focus goes back to the box.
finds_forward_and_wraps() {
  begin
  xdotool key Tab  # into Cognome
  expect_contact 1 1
  open_find
  expect_fixed_frame "$FIND" Find
  expect_centred "$FIND" Find
  expect_entries " NORVELA -"
  # The result line is empty, and Find next disabled, until there is a text.
  expect_read Find $'dialog\tFind' $'label\tFind:' $'text\tFind\tlabelled-by Find:\t*' $'label\t' \
    $'push button\tFind next' $'push button\tClose\tPress()'
  find_text rossi "Rossi Mario"
  expect_contact 2 -1
  find_text "ÉLODIE" "MÂRTIN Élodie"
  expect_contact 4 -1
  find_text martin "MÂRTIN Élodie"  # the only match: it stays
  find_text LIDIA "Ferrante Lidia"  # round the end
  expect_contact 1 -1
  find_text "0110" "Castaldi Bruno"  # in a later column
  close_find
  expect_contact 3 1
  expect_buttons 1111111001
  expect_table
  close_window "$WIN"
}

# No contact holds the text: "Not found", and nothing moves.
not_found_stays() {
  begin
  xdotool key ctrl+Page_Down
  expect_contact 2 0
  open_find
  find_text "zz%" "Not found"
  close_find
  expect_contact 2 0
  expect_table
  close_window "$WIN"
}

# A changed surname is posted before the move, as Next would; the focus
# comes back to the surname box, which shows the contact found.
posts_before_the_move() {
  begin
  xdotool key Tab
  type_text "Ferraris"
  open_find
  find_text castaldi "Castaldi Bruno"
  close_find
  expect_contact 3 1
  expect_buttons 1111111001
  expect_table "Lidia|Ferraris|lidia.ferrante@example.org|011 555 0142" "${ROWS[@]:1}"
  close_window "$WIN"
}

# A surname emptied cannot be posted: the message comes, the window stays
# on the contact with the change, still editing, and nothing is written.
refused_post_does_not_move() {
  begin
  xdotool key Tab BackSpace
  open_find
  xdotool key ctrl+a
  type_text orsini
  xdotool key Return
  wait_dialog Norvela >/dev/null
  "$A11Y" texts Norvela | grep -qix "Field 'COGNOME' must have a value." ||
    fail "not the missing value message: $("$A11Y" texts Norvela)"
  xdotool key Return
  wait_gone Norvela
  close_find
  expect_contact 1 1 "1="
  expect_buttons 0011110111
  expect_table
  close_window "$WIN"
}

# F3 and Shift+F3 look for the last text again without the dialog, from any
# box, round either end; the focus stays in the box.
find_again_keys() {
  begin
  open_find
  find_text ma "Rossi Mario"
  close_find
  expect_contact 2 0
  xdotool key Tab Tab
  xdotool key F3
  expect_contact 4 2
  xdotool key F3
  expect_contact 5 2
  xdotool key F3
  expect_contact 2 2  # round the end
  xdotool key shift+F3
  expect_contact 5 2  # round the start
  xdotool key shift+F3
  expect_contact 4 2
  expect_table
  close_window "$WIN"
}

# On a table that can only be read the search moves as on any other.
read_only_table() {
  if [ "$DRIVER" = sqlite ]; then begin "" "OPEN MODE=READ ONLY"; else begin "" norvela_ro; fi
  expect_buttons 0011000000
  open_find
  find_text orsini "Orsini Marta"
  close_find
  expect_contact 5 0
  expect_buttons 1111000000
  close_window "$WIN"
}

# On an empty table the keys do nothing: no dialog comes up.
empty_table_does_nothing() {
  begin empty
  xdotool key ctrl+f F3 shift+F3
  sleep 0.5
  [ "$("$A11Y" windows)" = $'frame\t NORVELA -' ] || fail "a window came up: $("$A11Y" windows)"
  expect_values "* " "- " "- " "- " "- " "- "
  close_window "$WIN"
}

# Runs case $1 on driver $2.
on() {
  DRIVER=$2
  "$1"
}

CASES=(finds_forward_and_wraps not_found_stays posts_before_the_move refused_post_does_not_move
       find_again_keys read_only_table empty_table_does_nothing)
ROWS_TO_RUN=()
for c in "${CASES[@]}"; do ROWS_TO_RUN+=("on|$c|sqlite"); done
if [ -n "${NORVELA_PG_SOCKET:-}" ]; then
  for c in "${CASES[@]}"; do ROWS_TO_RUN+=("on|$c|postgresql"); done
fi

start_desktop
status=0
run_cases "${ROWS_TO_RUN[@]}" || status=$?
if [ -n "${NORVELA_PG_SOCKET:-}" ]; then
  pg_psql norvela_owner -c "ALTER TABLE TBLNORVELA ALTER COLUMN COGNOME DROP NOT NULL" || status=1
fi
exit "$status"
