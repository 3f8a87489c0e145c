#!/usr/bin/python3
"""Reads the running program through the accessibility bus (AT-SPI).

The end-to-end tests call it as a command; each query prints plain lines
for the shell to compare. Queries that take --expect poll until their output
equals the expected text (a few seconds at most), since the bus reports a
change a moment after the program made it; on a mismatch they print what
they saw last and exit with 1.

    a11y.py ready                 the accessibility bus answers
    a11y.py windows               one line per window of the program: its role and title
    a11y.py boxes [--expect T]    the contact window's six edit boxes, top to bottom
    a11y.py focus [--expect T]    the focused object: window title, role, name
    a11y.py texts TITLE           the labels' texts of the window of that title

The program is the one whose process is NORVELA_PID, when that is set.

A box's line is "<focus> <selection> <text>": focus is "*" for the box with
the focus and "-" otherwise; selection is "start-end" of the selected text
(in characters), or "|caret" when nothing is selected.
"""

import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

APPLICATION = "Norvela"
MAIN_WINDOW = " NORVELA -"
POLL_SECONDS = 5.0


def application():
    """The program on the bus: the one of process NORVELA_PID when that is
    set (a program ended a moment ago may still be listed)."""
    pid = int(os.environ.get("NORVELA_PID", "0"))
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_name() != APPLICATION:
                continue
            if pid and app.get_process_id() != pid:
                continue
        except gi.repository.GLib.Error:
            continue
        return app
    return None


def windows():
    app = application()
    if app is None:
        return []
    found = []
    for i in range(app.get_child_count()):
        w = app.get_child_at_index(i)
        if w is not None and w.get_state_set().contains(Atspi.StateType.SHOWING):
            found.append(w)
    return found


def window(title):
    for w in windows():
        if w.get_name() == title:
            return w
    return None


def descendants(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def has(node, state):
    return node.get_state_set().contains(state)


def box_line(box):
    text = Atspi.Text.get_text(box, 0, -1)
    focus = "*" if has(box, Atspi.StateType.FOCUSED) else "-"
    if Atspi.Text.get_n_selections(box) > 0:
        r = Atspi.Text.get_selection(box, 0)
        selection = f"{r.start_offset}-{r.end_offset}"
    else:
        selection = f"|{Atspi.Text.get_caret_offset(box)}"
    return f"{focus} {selection} {text}"


def boxes():
    w = window(MAIN_WINDOW)
    if w is None:
        return f"no window '{MAIN_WINDOW}'"
    found = [d for d in descendants(w) if d.get_role() == Atspi.Role.TEXT]
    found.sort(key=lambda b: Atspi.Component.get_extents(b, Atspi.CoordType.SCREEN).y)
    return "\n".join(box_line(b) for b in found)


def focus():
    for w in windows():
        for d in [w, *descendants(w)]:
            if has(d, Atspi.StateType.FOCUSED):
                return f"{w.get_name()}\t{d.get_role_name()}\t{d.get_name()}"
    return "no focus"


def texts(title):
    w = window(title)
    if w is None:
        return f"no window '{title}'"
    lines = [d.get_name() or Atspi.Text.get_text(d, 0, -1)
             for d in descendants(w) if d.get_role() == Atspi.Role.LABEL]
    return "\n".join(line for line in lines if line)


def window_list():
    return "\n".join(f"{w.get_role_name()}\t{w.get_name()}" for w in windows())


def answer(query, expected):
    """The query's output; with expected text, polled until it matches."""
    deadline = time.monotonic() + POLL_SECONDS
    while True:
        try:
            seen = query()
        except gi.repository.GLib.Error as e:  # the object went away meanwhile
            seen = f"error: {e.message}"
        if expected is None or seen == expected or time.monotonic() > deadline:
            return seen
        time.sleep(0.1)


def ready():
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            Atspi.get_desktop(0).get_child_count()
            return True
        except gi.repository.GLib.Error:
            time.sleep(0.1)
    return False


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command, args = argv[1], argv[2:]
    expected = None
    if "--expect" in args:
        at = args.index("--expect")
        expected = args[at + 1]
        del args[at:at + 2]
    if command == "ready":
        return 0 if ready() else 1
    queries = {
        "windows": window_list,
        "boxes": boxes,
        "focus": focus,
        "texts": lambda: texts(args[0]),
    }
    if command not in queries:
        print(__doc__, file=sys.stderr)
        return 2
    seen = answer(queries[command], expected)
    print(seen)
    return 0 if expected is None or seen == expected else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
