#!/usr/bin/env bash
# The program under a real screen reader: Orca, speaking through
# speech-dispatcher (to no sound device), says which contact a move shows
# and what Insert, Edit, Post, Cancel and Refresh did. What Orca speaks is
# read from its speech log (fixtures/screenreader.py).
. "$(dirname "$0")/../fixtures/e2e.sh"

SPEECH="$WORK/speech.log"

# Speech-dispatcher on the session's own socket, its dummy module playing
# to libao's null device, then Orca with preferences of its own; waits until
# Orca has said it is on.
start_orca() {
  mkdir -p "$WORK/speechd" "$WORK/orca"
  printf 'AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\nAudioOutputMethod "libao"\n' \
    >"$WORK/speechd/speechd.conf"
  echo "default_driver=null" >"$HOME/.libao"
  speech-dispatcher -s -t 0 -C "$WORK/speechd" -S default >"$WORK/speechd.log" 2>&1 &
  DESKTOP_PIDS+=($!)
  poll 100 test -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" || fail "speech-dispatcher did not start"
  : >"$SPEECH"
  "$(dirname "$0")/../fixtures/screenreader.py" "$WORK/orca" "$SPEECH" >"$WORK/orca.log" 2>&1 &
  DESKTOP_PIDS+=($!)
  poll 200 grep -q "Screen reader on" "$SPEECH" || fail "Orca did not start: $(tail -n3 "$WORK/orca.log")"
}

# Marks what Orca has said so far; expect_said looks only after the mark.
mark() { MARK=$(wc -l <"$SPEECH"); }

# Waits until Orca says a line that holds the text (after the mark).
expect_said() {
  poll 100 sh -c "tail -n +$((MARK + 1)) '$SPEECH' | grep -qF -- \"\$1\"" _ "$1" ||
    fail "Orca did not say '$1'; it said:
$(tail -n +$((MARK + 1)) "$SPEECH")"
}

moves_and_edits_said() {
  fresh_db "NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20),
            TELEFONINO VARCHAR(20), FAX VARCHAR(20)" "
    INSERT INTO TBLNORVELA (NOME, COGNOME) VALUES
      ('Lidia', 'Ferrante'), ('Bruno', 'Castaldi'), ('Carla', 'Neri');"
  mark
  start_window
  expect_said "Lidia selected"
  local step key said
  for step in "ctrl+Next|Bruno Castaldi" "ctrl+shift+Next|Carla Neri, last record" \
              "ctrl+shift+Prior|Lidia Ferrante, first record" "F2|Editing Lidia Ferrante" \
              "shift+Escape|Cancelled, Lidia Ferrante" "ctrl+plus|New record" \
              "shift+Escape|Cancelled, Lidia Ferrante" "F5|Refreshed, Lidia Ferrante"; do
    key=${step%%|*} said=${step#*|}
    mark
    xdotool key "$key"
    expect_said "$said"
  done
  # Typing starts the edit; Post says the contact as saved.
  mark
  xdotool key Tab
  expect_said "Ferrante selected"
  # Typing edits the box in the browse state, and so Orca reads it.
  expect_said "Cognome text."
  ! tail -n +$((MARK + 1)) "$SPEECH" | grep -q "read only" || fail "Orca read the box as read-only"
  type_text "Ferri"
  expect_values "- Lidia" "* Ferri" "- " "- " "- " "- "
  mark
  xdotool key ctrl+Return
  expect_said "Saved Lidia Ferri"
  expect_rows "Lidia|Ferri||" "Bruno|Castaldi||" "Carla|Neri||"
  # A navigator key pressed right after typing acts after the typed keys,
  # however long the screen reader holds them.
  mark
  xdotool type --delay 0 "na"
  xdotool key ctrl+Next
  expect_said "Bruno Castaldi"
  expect_values "- Bruno" "* Castaldi" "- " "- " "- " "- "
  expect_rows "Lidia|Ferrina||" "Bruno|Castaldi||" "Carla|Neri||"
  # Delete, once the question is answered, says the contact shown after.
  mark
  xdotool key ctrl+minus
  wait_dialog Confirm >/dev/null
  expect_said "Delete record?"
  mark
  xdotool key Return
  expect_said "Deleted, Carla Neri"
  expect_rows "Lidia|Ferrina||" "Carla|Neri||"
  close_window "$WIN"
}

start_desktop
start_orca
run_cases moves_and_edits_said
