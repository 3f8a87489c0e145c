#!/usr/bin/env bash
# The contact window at several scale factors on a 1280 x 800 screen: it is
# wholly on the screen, at its stored place when that keeps it whole and
# moved just enough otherwise, at its stored size scaled. (The toolkit
# rounds the frame to whole logical pixels, so sizes and edges are checked
# to within one logical pixel.) Its icon comes in a picture for each scale.
. "$(dirname "$0")/../fixtures/e2e.sh"

SCREEN_W=1280
SCREEN_H=800

# One axis: the window at $1 with size $2 on a screen of $3 pixels, stored
# at $4 and $5 long at scale $6.
check_axis() {
  local at=$1 size=$2 screen=$3 stored=$4 length=$5 scale=$6 what=$7
  local want_size want_at slack
  want_size=$(awk "BEGIN { printf \"%d\", $length * $scale }")
  slack=$(awk "BEGIN { printf \"%d\", $scale + 0.999 }")
  [ $((size - want_size)) -le "$slack" ] && [ $((want_size - size)) -le "$slack" ] ||
    fail "$what: the window is $size long, not $want_size"
  [ "$at" -ge 0 ] && [ $((at + size)) -le "$screen" ] || fail "$what: the window spans $at to $((at + size)) of $screen"
  want_at=$(awk "BEGIN { printf \"%d\", $stored * $scale }")
  if [ $((want_at + size)) -le "$screen" ]; then
    [ $((at - want_at)) -le "$slack" ] && [ $((want_at - at)) -le "$slack" ] ||
      fail "$what: the window is at $at, not at its stored place $want_at"
  else
    # Moved just enough: to the screen's edge, but for what rounding hides.
    [ $((at + size)) -ge $((screen - 2 * slack)) ] || fail "$what: the window ends at $((at + size)), short of $screen"
  fi
}

whole_on_the_screen() {
  local scale=$1 x y w h
  fresh_db "NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20),
            TELEFONINO VARCHAR(20), FAX VARCHAR(20)" "INSERT INTO TBLNORVELA (NOME) VALUES ('Lidia'), ('Bruno');"
  QT_SCALE_FACTOR=$scale start_window
  # Once the window manager has framed and placed it.
  poll 30 sh -c "xprop -id $WIN _NET_FRAME_EXTENTS | grep -q ="
  sleep 0.5
  read -r x y w h < <("$XWM" outer "$WIN")
  check_axis "$x" "$w" "$SCREEN_W" 454 234 "$scale" "across"
  check_axis "$y" "$h" "$SCREEN_H" 120 241 "$scale" "down"
  # It works at that scale as at any other.
  a11y_press Next
  expect_values "* Bruno" "- " "- " "- " "- " "- "
  close_window "$WIN"
}

# The window manager gets the icon at 16 and 32 pixels and at 1.5, 2 and 3
# times those, each drawn for its size.
icon_for_every_scale() {
  fresh_db "NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20),
            TELEFONINO VARCHAR(20), FAX VARCHAR(20)"
  start_window
  local sizes
  sizes=$(xprop -id "$WIN" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
  [ "$sizes" = "Icon (16 x 16) Icon (24 x 24) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) Icon (96 x 96) " ] ||
    fail "the window's icon comes as $sizes"
  close_window "$WIN"
}

start_desktop
run_cases icon_for_every_scale "whole_on_the_screen|1" "whole_on_the_screen|1.5" "whole_on_the_screen|2" "whole_on_the_screen|3"
