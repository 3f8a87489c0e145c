#!/usr/bin/env bash
# Start-up failures as the fatal box shows them: a PASSWORD line in the alias
# file is named with its file and line like any other bad line, the box's
# code offset names the place in the program that raised the error (the
# caller of the raising helper, not the helper or the exception), and a
# first start without the alias nvo says on standard error how to set it up.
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

# The box names the exception's class $2, and its offset, less one (a
# return address points after its call), is code of the program's sources
# that raises: a line with the call named in $3. Where that call was inlined
# (Check is), the line is the one that the inlined code came from.
raise_site() {
  "towards_$1"
  fatal_text
  local offset where file line text seen=""
  offset=$(sed -n "s/^Exception $2 in module norvela at \([0-9A-F]\{8\}\)\.\$/\1/p" <<<"$FATAL")
  [ -n "$offset" ] || fail "no $2 with an offset in the box:
$FATAL"
  # One line for the code itself, then one for each function it was inlined into.
  while read -r where; do
    file=${where%%:*}
    line=${where##*:}
    line=${line%% *}
    [ -f "$file" ] && [ "$line" -gt 0 ] 2>/dev/null || continue
    text=$(sed -n "${line}p" "$file")
    seen+="${file#"$SOURCES"/}:$line: $text"$'\n'
    case $file in */dberror.h | */dberror.cpp | */exception.h | */exception.cpp) continue ;; esac
    grep -qF "$3(" <<<"$text" && return 0
  done < <(addr2line -i -e "$NORVELA" "$(printf '%x' $((0x$offset - 1)))")
  fail "offset $offset is no raise by $3:
$seen"
}

# No alias nvo: in an alias file that holds others ($1 = others), or with no
# alias file at all ($1 = no_file). The box says "Unknown database" as ever;
# standard error says, in one line, which file lacks it and what sets it up.
first_use() {
  local file
  if [ "$1" = others ]; then
    fresh_db "$COLUMNS"
    sed -i 's/^\[nvo\]$/[contacts]/' "$NORVELA_ENGINE_CONFIG"
    file=$NORVELA_ENGINE_CONFIG
  else
    unset NORVELA_ENGINE_CONFIG
    file="$XDG_CONFIG_HOME/norvela/engine.ini (no such file)"
  fi
  launch
  fatal_text
  grep -Eqx 'Exception EDBEngineError in module norvela at [0-9A-F]{8}\.' <<<"$FATAL" &&
    [ "$(sed 1d <<<"$FATAL")" = $'Unknown database\nnvo.' ] || fail "the box says:
$FATAL"
  local line="norvela: no alias nvo in $file: run norvela-engine init, or start Norvela from the menu"
  [ "$(grep -c 'alias' "$WORK/app.log")" = 1 ] && grep -qFx "$line" "$WORK/app.log" || fail "standard error says:
$(cat "$WORK/app.log")
not
$line"
}

start_desktop
run_cases \
  "first_use|others" \
  "first_use|no_file" \
  password_line_is_named \
  "raise_site|login_cancelled|EDatabaseError|DatabaseErrorFmt" \
  "raise_site|missing_folder|EDBEngineError|Check" \
  "raise_site|password_line|EDBEngineError|Check"
