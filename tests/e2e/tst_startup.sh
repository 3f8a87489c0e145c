#!/usr/bin/env bash
# Start-up failures as the fatal box shows them: a PASSWORD line in the alias
# file is named with its file and line like any other bad line, and the
# box's code offset names the place in the program that raised the error
# (the caller of the raising helper, not the helper or the exception).
. "$(dirname "$0")/../fixtures/e2e.sh"

COLUMNS="NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20)"
SOURCES=$(cd "$(dirname "$0")/../.." && pwd)

# Each starts the program towards one fatal box.
towards_password_line() {
  fresh_db "$COLUMNS" "" "USER NAME=SYSDBA
PASSWORD=masterkey"
  launch
}
towards_login_cancelled() {
  fresh_db "$COLUMNS" "" "USER NAME=SYSDBA"
  launch
  wait_dialog "Database Login" >/dev/null
  xdotool key Escape
}
towards_missing_folder() {
  fresh_db "$COLUMNS"
  sed -i "s|^PATH=.*contacts.db|PATH=$WORK/no such folder/contacts.db|" "$NORVELA_ENGINE_CONFIG"
  launch
}

# The fatal box's text; OK ends the program with 1.
fatal_text() {
  wait_dialog "Application Error" >/dev/null
  FATAL=$("$A11Y" texts "Application Error")
  xdotool key Return
  wait_exit
  [ "$EXIT_CODE" = 1 ] || fail "exit code $EXIT_CODE"
}

password_line_is_named() {
  towards_password_line
  fatal_text
  grep -qF "$NORVELA_ENGINE_CONFIG, line 5: a PASSWORD line" <<<"$FATAL" || fail "the box does not name file and line:
$FATAL"
  if grep -q 'masterkey\|initialize the database engine' <<<"$FATAL"; then fail "the box says:
$FATAL"; fi
}

# The offset, less one (a return address points after its call), is a line
# of the program's sources that raises: the call named in $2.
raise_site() {
  "towards_$1"
  fatal_text
  local offset where file line text
  offset=$(sed -n 's/^Exception [A-Za-z]* in module norvela at \([0-9A-F]\{8\}\)\.$/\1/p' <<<"$FATAL")
  [ -n "$offset" ] || fail "no offset in the box:
$FATAL"
  where=$(addr2line -e "$NORVELA" "$(printf '%x' $((0x$offset - 1)))")
  file=${where%%:*}
  line=${where##*:}
  line=${line%% *}
  [ -f "$file" ] && [ "$line" -gt 0 ] 2>/dev/null || fail "offset $offset is no line of the program: $where"
  text=$(sed -n "${line}p" "$file")
  grep -qF "$2(" <<<"$text" || fail "offset $offset names ${file#"$SOURCES"/}:$line, not a raise by $2:
$text"
}

start_desktop
run_cases \
  password_line_is_named \
  "raise_site|login_cancelled|DatabaseErrorFmt" \
  "raise_site|missing_folder|Check" \
  "raise_site|password_line|Check"
