#!/usr/bin/env bash
# The password prompt of norvela-contacts on a real terminal (a pseudo-
# terminal that python3's pty module gives the program as its controlling
# terminal): the prompt names the user and the alias, the typed password
# is not echoed, the contacts are read, and the data on standard input is
# not taken for the password. Expects NORVELA_CONTACTS and SQLITE3 set.
set -euo pipefail
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$SQLITE3" "$WORK/contacts.db" "CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, NOME VARCHAR(30),
  COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20))"
export NORVELA_ENGINE_CONFIG="$WORK/engine.ini"
printf '[nvo]\nDRIVER=SQLITE\nPATH=%s\nUSER NAME=SYSDBA\n' "$WORK/contacts.db" >"$NORVELA_ENGINE_CONFIG"
printf 'NOME,COGNOME\nAda,Rossi\n' >"$WORK/in.csv"

/usr/bin/python3 - "$NORVELA_CONTACTS" "$WORK/in.csv" <<'PY'
import os, pty, sys, time

program, csv = sys.argv[1], sys.argv[2]

def run(args, stdin_path, password):
    pid, fd = pty.fork()
    if pid == 0:
        os.dup2(os.open(stdin_path, os.O_RDONLY), 0)
        os.execv(program, [program] + args)
    seen, deadline = b"", time.time() + 30
    while b"Password for SYSDBA on nvo: " not in seen:
        assert time.time() < deadline, "no prompt: %r" % seen
        seen += os.read(fd, 1024)
    os.write(fd, password + b"\n")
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
print("terminal login: prompt shown, password not echoed, data read from standard input")
PY
