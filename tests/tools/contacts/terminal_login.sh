#!/usr/bin/env bash
# The password prompt of norvela-contacts on a real terminal (a pseudo-
# terminal that python3's pty module gives the program as its controlling
# terminal): the prompt names the user and the alias, the typed password
# is not echoed, the contacts are read, the data on standard input is not
# taken for the password, and a long import or export shows its progress
# line, and so does a sync.
# Expects NORVELA_CONTACTS, SQLITE3, SCHEMA_STEP_2 and SCHEMA_STEP_3 (the
# SQLite scripts of the sync's schema steps) set.
set -euo pipefail
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$SQLITE3" "$WORK/contacts.db" "CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, NOME VARCHAR(30),
  COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20))"
export NORVELA_ENGINE_CONFIG="$WORK/engine.ini"
printf '[nvo]\nDRIVER=SQLITE\nPATH=%s\nUSER NAME=SYSDBA\n' "$WORK/contacts.db" >"$NORVELA_ENGINE_CONFIG"
printf 'NOME,COGNOME\nAda,Rossi\n' >"$WORK/in.csv"
# The sync's tables, as norvela-engine upgrade makes them.
"$SQLITE3" "$WORK/contacts.db" <"$SCHEMA_STEP_2"
"$SQLITE3" "$WORK/contacts.db" <"$SCHEMA_STEP_3"
"$SQLITE3" "$WORK/contacts.db" "CREATE TABLE NORVELA_SCHEMA (VERSION INTEGER PRIMARY KEY); INSERT INTO NORVELA_SCHEMA VALUES (3)"

/usr/bin/python3 - "$NORVELA_CONTACTS" "$WORK/in.csv" <<'PY'
import os, pty, sys, threading, time

program, csv = sys.argv[1], sys.argv[2]

def run(args, stdin_path, password, feed=None):
    """Runs the program on a new pseudo-terminal; its standard input is the
    file stdin_path, or a pipe that feed() fills while the program runs."""
    if feed:
        reader, writer = os.pipe()
    pid, fd = pty.fork()
    if pid == 0:
        os.dup2(reader if feed else os.open(stdin_path, os.O_RDONLY), 0)
        if feed:
            os.close(writer)
        os.execv(program, [program] + args)
    seen, deadline = b"", time.time() + 30
    while b"Password for SYSDBA on nvo: " not in seen:
        assert time.time() < deadline, "no prompt: %r" % seen
        try:
            seen += os.read(fd, 1024)
        except OSError:
            raise AssertionError("no prompt before the end: %r" % seen)
    os.write(fd, password + b"\n")
    if feed:
        os.close(reader)
        threading.Thread(target=feed, args=(writer,)).start()
    rest = b""
    while True:
        try:
            chunk = os.read(fd, 1024)
        except OSError:
            break
        if not chunk:
            break
        rest += chunk
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), seen + rest

code, out = run(["import", "--format", "csv", "-"], csv, b"typed-s3cret")
assert code == 0, (code, out)
assert b"typed-s3cret" not in out, "the password was echoed: %r" % out
assert b"1 contact imported" in out, out
code, out = run(["list", "--format", "tsv"], "/dev/null", b"typed-s3cret")
assert code == 0 and b"1\tAda\tRossi" in out, (code, out)

# A long import shows its progress (count and rate) on the terminal: the
# contacts come in over a second and a half.
def feed(writer):
    os.write(writer, b"NOME,COGNOME,EMAIL\n")
    for chunk in range(15):
        rows = "".join("Nome%d,Cognome%d,n%d@example.org\n" % (i, i, i) for i in range(chunk * 2000, chunk * 2000 + 2000))
        os.write(writer, rows.encode())
        time.sleep(0.1)
    os.close(writer)

code, out = run(["import", "--format", "csv", "-"], None, b"typed-s3cret", feed)
assert code == 0 and b"30,000 contacts imported" in out, (code, out[-300:])
assert b" contacts read (" in out and b"/s)" in out, "no progress line: %r" % out[-300:]
# So does an export into a folder of cards.
code, out = run(["export", "--format", "vcard", "--split", os.path.dirname(csv) + "/cards"], "/dev/null", b"typed-s3cret")
assert code == 0 and b"30,001 contacts exported to " in out, (code, out[-300:])
assert b" contacts written (" in out and b"/s)" in out, "no progress line: %r" % out[-300:]
# And a sync (here, what it would do) with a folder.
os.mkdir(os.path.dirname(csv) + "/synced")
code, out = run(["sync-status", "vdir:" + os.path.dirname(csv) + "/synced"], "/dev/null", b"typed-s3cret")
assert code == 0 and b"would have sent 30,001 new, 0 changed, 0 deleted;" in out, (code, out[-300:])
assert b"syncing: " in out and b" of 30,001" in out, "no progress line: %r" % out[-300:]
print("terminal login: prompt shown, password not echoed, data read from standard input, progress shown")
PY
