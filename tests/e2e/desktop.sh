# A private desktop session for one test script: Xvfb on a display it picks
# itself, a session bus with the accessibility bus, and openbox as the window
# manager, all kept in the script's own temporary folder, so that several
# runs can share the machine. Sourced after lib.sh (which provides WORK and
# fail); desktop_start begins the session, and the EXIT trap ends it.

DESKTOP_PIDS=()
# The screen's size, with no panel: all of it is available to windows.
SCREEN_W=1024
SCREEN_H=768

desktop_stop() {
  # Last started first: the window manager, the bus (whose end also ends
  # the accessibility bus and its registry), the X server.
  local i
  for ((i = ${#DESKTOP_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${DESKTOP_PIDS[i]}" 2>/dev/null || true
  done
  DESKTOP_PIDS=()
}

# Waits up to $1 tenths of a second for the command after it to succeed.
poll() {
  local tries=$1
  shift
  for ((; tries > 0; tries--)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

desktop_start() {
  unset QT_QPA_PLATFORM SESSION_MANAGER
  # Nothing of the developer's own desktop is read or written.
  export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
  mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

  exec 9>"$WORK/displayfd"
  Xvfb -displayfd 9 -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  DESKTOP_PIDS+=($!)
  poll 100 test -s "$WORK/displayfd" || fail "Xvfb did not start"
  exec 9>&-
  export DISPLAY=":$(head -n1 "$WORK/displayfd")"

  local address pid
  { read -r address && read -r pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  [ -n "$pid" ] || fail "the session bus did not start"
  DESKTOP_PIDS+=("$pid")
  export DBUS_SESSION_BUS_ADDRESS=$address
  # The accessibility bus and its registry run before the program starts,
  # so that the program finds them at once. Qt joins the bus only when asked.
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  "$A11Y" ready || fail "the accessibility bus did not start"

  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  DESKTOP_PIDS+=($!)
  poll 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
  export QT_QPA_PLATFORM=xcb
}

trap '[ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null; APP_PID=""; desktop_stop; cleanup' EXIT
