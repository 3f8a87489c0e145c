# Shared steps of the end-to-end tests: a private X server, the program
# started on an alias file of the test's own, and waiting for its windows.
# Sourced by the test scripts; expects NORVELA, XCLOSE and SQLITE3 set.
set -euo pipefail

WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""

cleanup() {
  if [ -n "${KEEP_LOG:-}" ] && [ -f "$WORK/app.log" ]; then cp "$WORK/app.log" "$KEEP_LOG"; fi
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

start_x() {
  unset QT_QPA_PLATFORM
  exec 9>"$WORK/displayfd"
  Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$WORK/displayfd" ] && break
    sleep 0.1
  done
  [ -s "$WORK/displayfd" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$WORK/displayfd")"
  export QT_QPA_PLATFORM=xcb
}

# A contact table with the given SQL inserts, and the alias "nvo" on it.
make_db() {
  DB="$WORK/contacts.db"
  "$SQLITE3" "$DB" "CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20)); $1"
  export NORVELA_ENGINE_CONFIG="$WORK/engine.ini"
  printf '[nvo]\nDRIVER=SQLITE\nPATH=%s\n%s' "$DB" "${2:-}" >"$NORVELA_ENGINE_CONFIG"
  # The order-entry alias points at a file that must never be touched.
  printf '\n[DBDEMOS]\nDRIVER=SQLITE\nPATH=%s\n' "$WORK/dbdemos-untouched.db" >>"$NORVELA_ENGINE_CONFIG"
}

start_app() {
  "$NORVELA" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
}

# Waits for a visible window whose name matches; prints its id.
wait_window() {
  local name=$1 id=""
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

# Waits for the program to end; leaves its exit code in EXIT_CODE. Must run
# in the shell that started the program (not in a command substitution).
wait_exit() {
  EXIT_CODE=""
  for _ in $(seq 150); do
    if ! kill -0 "$APP_PID" 2>/dev/null; then
      EXIT_CODE=0
      wait "$APP_PID" || EXIT_CODE=$?
      APP_PID=""
      return 0
    fi
    sleep 0.1
  done
  fail "the program did not end"
}

# In the contact window win: Tab from DBEdit1 to DBEdit2 (Cognome, its text
# selected), type surname over it, press Next (the navigator's third button:
# the bar starts at (8,160), buttons are 20 wide), then close the window and
# wait for the program to end.
change_surname_and_next() {
  local win=$1 surname=$2
  xdotool windowfocus --sync "$win"
  sleep 0.3
  xdotool key --window "$win" Tab
  sleep 0.2
  xdotool type --window "$win" --delay 20 "$surname"
  sleep 0.2
  xdotool mousemove --window "$win" 58 176 click 1
  sleep 0.5
  "$XCLOSE" "$win"
  wait_exit
}

screenshot() {
  command -v import >/dev/null && import -window root "$1" 2>/dev/null || true
}
