#!/usr/bin/env bash
# The program reads no command line: started with the toolkit's own options
# (a caption, a place, a style, a style sheet, another display, another
# platform...) or with anything else, it shows the same window, draws it the
# same, writes the same output and ends the same as when started without.
. "$(dirname "$0")/../fixtures/e2e.sh"

contacts() {
  fresh_db "NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20)" "
    INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL) VALUES ('Lidia', 'Ferrante', 'lidia@example'), ('Bruno', 'Castaldi', NULL);"
}

# What a run shows: the caption, the outer rectangle, the class and icon the
# window gives the window manager, a checksum of what boxes 2 to 6 and the
# navigator look like (box 1 holds the blinking caret), the boxes' texts and
# focus, the exit code and the program's output.
run_and_describe() {
  contacts
  start_window "$@"
  sleep 0.3
  echo "caption: $(xdotool getwindowname "$WIN")"
  echo "outer: $("$XWM" outer "$WIN")"
  echo "$(xprop -id "$WIN" WM_CLASS)"
  echo "icon: $(xprop -id "$WIN" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')"
  echo "looks: $("$XWM" pixels "$WIN" 0 30 220 170)"
  "$A11Y" boxes
  close_window "$WIN"
  echo "exit: $EXIT_CODE"
  cat "$WORK/app.log"
}

# (Run in this shell, not in a command substitution, so that a failing
# case still ends the program it started.)
ignored() {
  run_and_describe "$@" >"$WORK/seen"
  cmp -s "$WORK/plain" "$WORK/seen" || fail "with $* the program differs:
$(diff "$WORK/plain" "$WORK/seen")"
}

start_desktop
printf 'QLineEdit, QAbstractButton { background: #ff0000; color: #00ff00; }\n' >"$WORK/red.qss"
printf '/* XPM */\nstatic char *i[] = {"2 2 1 1", ". c #ff0000", "..", ".."};\n' >"$WORK/icon.xpm"
run_and_describe >"$WORK/plain" || fail "the plain run failed"
run_cases \
  "ignored|-qwindowtitle|Other" \
  "ignored|-geometry|300x300+10+10" \
  "ignored|-qwindowgeometry|300x300+10+10" \
  "ignored|-style|windows" \
  "ignored|-stylesheet|$WORK/red.qss" \
  "ignored|-reverse" \
  "ignored|-platform|offscreen" \
  "ignored|-display|:99" \
  "ignored|-name|other|-title|Other" \
  "ignored|-qwindowicon|$WORK/icon.xpm" \
  "ignored|-widgetcount|-sync|-nograb|-session|1_2" \
  "ignored|--help|-v|$WORK/contacts.db"
