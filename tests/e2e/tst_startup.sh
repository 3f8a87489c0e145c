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

# The box names the exception's class $2, and its offset is a return address
# in the program's own code: the instruction before it is a call of the
# raising helper $4, in a function that is neither that helper nor Check
# (the inline check that calls it). Where the build has line information,
# that place is also a line of the program's sources with the call named in
# $3; where the call was inlined (Check is), the line the inlined code came
# from. A Release build has none, and is held to the machine code alone.
raise_site() {
  "towards_$1"
  fatal_text
  local offset
  offset=$(sed -n "s/^Exception $2 in module norvela at \([0-9A-F]\{8\}\)\.\$/\1/p" <<<"$FATAL")
  [ -n "$offset" ] || fail "no $2 with an offset in the box:
$FATAL"
  calls_before "$offset" "$4"
  local sections
  sections=$(readelf -S --wide "$NORVELA")
  if grep -qF .debug_line <<<"$sections"; then source_line_calls "$offset" "$3"; fi
}

# The instruction before offset $1 calls a function whose name holds $2, and
# the function it stands in is another.
calls_before() {
  local at=$((0x$1)) helper=$2 symbol="" line address kind name previous=""
  # The function is the symbol at or before the offset (less one, inside the
  # call), by the symbol table: line information would name an inlined one.
  while read -r address kind name; do
    [ $((16#$address)) -lt "$at" ] || break
    case $kind in t | T | w | W) symbol=$name ;; esac
  done < <(nm -n --defined-only "$NORVELA")
  [ -n "$symbol" ] || fail "offset $1 is in no function of the program"
  case $symbol in *"$helper"* | _ZN2nv5Check*) fail "offset $1 is in $(c++filt "$symbol"), not its caller" ;; esac
  while read -r line; do
    [[ $line =~ ^([0-9a-f]+):[[:space:]]*(.*)$ ]] || continue
    address=$((16#${BASH_REMATCH[1]}))
    if [ "$address" -ge "$at" ]; then
      [ "$address" = "$at" ] && [[ $previous == call*"$helper"* ]] && return 0
      break
    fi
    previous=${BASH_REMATCH[2]}
  done < <(objdump -d --no-show-raw-insn --disassemble="$symbol" "$NORVELA")
  fail "offset $1 in $(c++filt "$symbol") follows no call of $helper: '$previous'"
}

# The source line of offset $1, less one (inside the call), or a line it was
# inlined into, is a line of the program's sources with the call $2.
source_line_calls() {
  local where file line text seen=""
  # One line for the code itself, then one for each function it was inlined into.
  while read -r where; do
    file=${where%%:*}
    line=${where##*:}
    line=${line%% *}
    [ -f "$file" ] && [ "$line" -gt 0 ] 2>/dev/null || continue
    text=$(sed -n "${line}p" "$file")
    seen+="${file#"$SOURCES"/}:$line: $text"$'\n'
    case $file in */dberror.h | */dberror.cpp | */exception.h | */exception.cpp) continue ;; esac
    grep -qF "$2(" <<<"$text" && return 0
  done < <(addr2line -i -e "$NORVELA" "$(printf '%x' $((0x$1 - 1)))")
  fail "offset $1 is no raise by $2:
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
  "raise_site|login_cancelled|EDatabaseError|DatabaseErrorFmt|DatabaseErrorFmt" \
  "raise_site|missing_folder|EDBEngineError|Check|EngineError" \
  "raise_site|password_line|EDBEngineError|Check|EngineError"
