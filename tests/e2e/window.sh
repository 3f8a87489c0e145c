# Steps on the contact window for the end-to-end tests that run in the
# desktop session (desktop.sh): where its boxes and buttons are, reading the
# boxes through the accessibility bus, waiting for dialogs, and running a
# script's cases one after another. Sourced after lib.sh and desktop.sh;
# expects A11Y (a11y.py) and XWM (xwm) set.

# The navigator's buttons, left to right: the bar stands at (8,160) of the
# client area, ten buttons of 20 x 33.
NAV_BUTTONS=(First Prior Next Last Insert Delete Edit Post Cancel Refresh)

# Clicks a navigator button of window $1 by its name.
press() {
  local win=$1 name=$2 i
  for i in "${!NAV_BUTTONS[@]}"; do
    if [ "${NAV_BUTTONS[i]}" = "$name" ]; then
      xdotool mousemove --window "$win" $((18 + 20 * i)) 176 click 1
      return 0
    fi
  done
  fail "no navigator button $name"
}

# Clicks into box $2 (1 = Nome ... 6 = Fax) of window $1, near its left end.
click_box() {
  xdotool mousemove --window "$1" 80 $((18 + 24 * ($2 - 1))) click 1
}

# Types text at the keyboard focus, as the user does.
type_text() { xdotool type --delay 30 -- "$1"; }

# The six boxes as the accessibility bus shows them, one argument a box,
# "<focus> <selection> <text>" (see a11y.py); fails the case with what it
# saw when they do not come to show that.
expect_boxes() {
  local seen
  seen=$("$A11Y" boxes --expect "$(printf '%s\n' "$@")") || fail "the boxes show
$seen
expected
$(printf '%s\n' "$@")"
}

# Fails unless the focused object is in window $1 (and of role $2 if given).
expect_focus_in() {
  local seen
  seen=$("$A11Y" focus) || true
  [ "${seen%%	*}" = "$1" ] || fail "the focus is on '$seen', not in '$1'"
  if [ -n "${2:-}" ]; then
    local role=${seen#*	}
    [ "${role%%	*}" = "$2" ] || fail "the focus is on '$seen', not on a $2"
  fi
}

# The contact table's rows as the sqlite3 client reads them.
rows() { "$SQLITE3" "$DB" "SELECT NOME, COGNOME, EMAIL, TELEFONO FROM TBLNORVELA ORDER BY ID"; }

expect_rows() {
  local seen
  seen=$(rows)
  [ "$seen" = "$(printf '%s\n' "$@")" ] || fail "the table holds
$seen
expected
$(printf '%s\n' "$@")"
}

# Waits until the program's window titled exactly $1 is mapped; prints its id.
wait_dialog() {
  local id
  id=$(wait_window "^$1\$") || fail "no window '$1' appeared"
  # Mapped is not yet managed: wait for the window manager's frame too.
  poll 50 sh -c "xprop -id $id _NET_FRAME_EXTENTS | grep -q =" || fail "'$1' got no frame"
  echo "$id"
}

# Waits until no window titled $1 is mapped any more.
wait_gone() {
  poll 50 sh -c "! xdotool search --onlyvisible --name '^$1\$'" || fail "'$1' is still up"
}

# A fresh contact table for a case: the schema given (the columns after
# ID) with the rows of the SQL given, and the alias file of lib.sh's make_db.
fresh_db() {
  rm -f "$WORK/contacts.db"
  make_db "DROP TABLE TBLNORVELA; CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, $1); ${2:-}" "${3:-}"
}

# The program with the arguments given; its output goes to app.log.
launch() {
  "$NORVELA" "$@" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  export NORVELA_PID=$APP_PID  # the one a11y.py reads
}

# Starts the program and waits until its window is up with a box focused;
# leaves the window's id in WIN.
start_window() {
  launch "$@"
  WIN=$(wait_window "^ NORVELA -\$") || fail "the contact window did not appear"
  poll 50 sh -c "'$A11Y' focus | grep -q '^ NORVELA -	text'" || fail "no box took the focus"
}

# Closes window $1 as its close box does and waits for the program's end;
# leaves the exit code in EXIT_CODE.
close_window() {
  "$XWM" close "$1"
  wait_exit
}

# A dialog (window $1, titled $2) stands centred on the screen counting its
# frame, to the pixel (its centre may fall between two pixels); it may take
# a moment to get there once the window manager has framed it.
expect_centred() {
  local x y w h dx dy tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    read -r x y w h < <("$XWM" outer "$1")
    dx=$((2 * x + w - SCREEN_W)) dy=$((2 * y + h - SCREEN_H))
    [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] && return 0
    sleep 0.1
  done
  fail "'$2' stands at $x,$y size ${w}x$h, off the centre by $dx/2, $dy/2"
}

# A dialog of fixed size (window $1, titled $2) asks its frame for neither
# minimize nor maximize (the Motif hints that window managers read:
# functions and decorations given, without "all", minimize or maximize), and
# the window manager offers neither maximize nor resize. (Openbox itself
# offers minimize on every window whatever the hints say.)
expect_fixed_frame() {
  local hints flags functions decorations actions action
  hints=$(xprop -id "$1" _MOTIF_WM_HINTS)
  IFS=', ' read -r flags functions decorations _ <<<"${hints#*= }"
  (( (flags & 3) == 3 && (functions & 0x19) == 0 && (decorations & 0x61) == 0 )) ||
    fail "'$2' asks its frame for more: $hints"
  actions=$(xprop -id "$1" _NET_WM_ALLOWED_ACTIONS)
  for action in MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE; do
    case $actions in *"_NET_WM_ACTION_$action"*) fail "'$2' offers $action: $actions" ;; esac
  done
  case $actions in *_NET_WM_ACTION_CLOSE*) ;; *) fail "'$2' offers no close: $actions" ;; esac
}

# The program has one taskbar entry, named $1.
expect_entries() {
  local entries
  entries=$("$XWM" entries "$APP_PID")
  [ "$entries" = "$1" ] || fail "the taskbar shows
$entries"
}

# Waits at most a second for the program to end, and checks its exit code.
expect_end_within_a_second() {
  local code=$1 i
  for ((i = 0; i < 20; i++)); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "still running a second later"
  wait_exit
  [ "$EXIT_CODE" = "$code" ] || fail "exit code $EXIT_CODE, not $code"
}

# Runs each case given, one after another, each in a shell of its own (so
# that a failing case ends only itself and its program), and prints a line
# for each; returns 1 when any failed. A case is a function name, or a row
# "function|argument|..." of a table of cases that share one function.
# With E2E_CASES set (an extended regular expression), only the cases it
# matches run.
run_cases() {
  local row failed=()
  for row in "$@"; do
    if [ -n "${E2E_CASES:-}" ] && ! grep -Eq -- "$E2E_CASES" <<<"$row"; then continue; fi
    local args
    IFS='|' read -r -a args <<<"$row"
    (
      trap '[ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null; true' EXIT
      "${args[@]}"
    ) &
    if wait $!; then
      echo "ok - $row"
    else
      echo "FAILED - $row"
      failed+=("$row")
    fi
  done
  if [ ${#failed[@]} -gt 0 ]; then
    printf 'failed: %s\n' "${failed[@]}" >&2
    return 1
  fi
  echo "PASS"
}
