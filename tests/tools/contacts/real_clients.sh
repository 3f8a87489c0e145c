#!/usr/bin/env bash
# Real clients read what norvela-contacts writes: Debian's python3-vobject
# parses the vCard export in both versions, and khard lists a --split
# folder (names, e-mail and every number). Expects NORVELA_CONTACTS and
# SQLITE3 set; works in a temporary folder of its own.
set -euo pipefail
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DB="$WORK/contacts.db"
"$SQLITE3" "$DB" <<'SQL'
CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, NOME VARCHAR(30), COGNOME VARCHAR(30), EMAIL VARCHAR(60),
  TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20));
INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) VALUES
  ('Ada', 'Rossi', 'ada.rossi@example.org', '011 555 0101', '333 555 0101', '011 555 0102'),
  ('Anna, Maria', 'D''Angelo; "Nena"', 'anna@example.org', '+39 (011) 555-0103', NULL, NULL),
  ('Zoë Åsa', 'Ñúñez 李 Ørsted', 'zoe@exämple.org', NULL, '333 555 0104', NULL),
  ('Pier' || char(10) || 'Luigi', 'Neri', NULL, NULL, NULL, '011 555 0105');
SQL
export NORVELA_ENGINE_CONFIG="$WORK/engine.ini"
printf '[nvo]\nDRIVER=SQLITE\nPATH=%s\n' "$DB" >"$NORVELA_ENGINE_CONFIG"

expected=$(printf '%s\n' \
  'Ada|Rossi|Ada Rossi|ada.rossi@example.org|voice 011 555 0101,cell 333 555 0101,fax 011 555 0102' \
  'Anna, Maria|D'"'"'Angelo; "Nena"|Anna, Maria D'"'"'Angelo; "Nena"|anna@example.org|voice +39 (011) 555-0103' \
  'Zoë Åsa|Ñúñez 李 Ørsted|Zoë Åsa Ñúñez 李 Ørsted|zoe@exämple.org|cell 333 555 0104' \
  'Pier\nLuigi|Neri|Pier\nLuigi Neri||fax 011 555 0105')

for version in 3.0 4.0; do
  out="$WORK/all-$version.vcf"
  "$NORVELA_CONTACTS" export --format vcard --vcard-version "$version" -o "$out" >/dev/null
  got=$(/usr/bin/python3 - "$out" "$version" <<'PY'
import sys, vobject
path, version = sys.argv[1], sys.argv[2]
with open(path, encoding="utf-8", newline="") as f:
    for card in vobject.readComponents(f):
        assert card.version.value == version, card.version.value
        assert card.uid.value.startswith("urn:uuid:"), card.uid.value
        n = card.n.value
        emails = [e.value for e in card.contents.get("email", [])]
        tels = ",".join(t.params["TYPE"][0].lower() + " " + t.value for t in card.contents.get("tel", []))
        row = [n.given, n.family, card.fn.value, ",".join(emails), tels]
        print("|".join(v.replace("\n", "\\n") for v in row))
PY
)
  [ "$got" = "$expected" ] || fail "python3-vobject read of vCard $version:
$got
expected:
$expected"
done

# khard on a folder of one card per contact, with a configuration of its own
# (its one-line listings have no room for a line break in a name).
"$SQLITE3" "$DB" "UPDATE TBLNORVELA SET NOME = 'Pier Luigi' WHERE ID = 4"
"$NORVELA_CONTACTS" export --format vcard --split "$WORK/cards" >/dev/null
cat >"$WORK/khard.conf" <<EOF
[addressbooks]
[[norvela]]
path = $WORK/cards

[general]
editor = /bin/false
merge_editor = /bin/false
EOF
khard() { command khard -c "$WORK/khard.conf" "$@"; }
list=$(khard list)
for name in "Ada Rossi" "Anna, Maria D'Angelo; \"Nena\"" "Zoë Åsa Ñúñez 李 Ørsted" "Pier Luigi Neri"; do
  grep -qF "$name" <<<"$list" || fail "khard list lacks $name:
$list"
done
[ "$(grep -c 'urn:uuid' <<<"$list")" -eq 4 ] || fail "khard list shows not four contacts:
$list"
emails=$(khard email --parsable | grep -v "^searching for" | sort)
[ "$emails" = "$(printf '%s\n' "ada.rossi@example.org	Ada Rossi	INTERNET" "anna@example.org	Anna, Maria D'Angelo; \"Nena\"	INTERNET" "zoe@exämple.org	Zoë Åsa Ñúñez 李 Ørsted	INTERNET" | sort)" ] \
  || fail "khard email:
$emails"
phones=$(khard phone --parsable | grep -v "^searching for" | cut -f1,3 | sort)
[ "$phones" = "$(printf '%s\n' "011 555 0101	VOICE" "333 555 0101	CELL" "011 555 0102	FAX" "+39 (011) 555-0103	VOICE" \
  "333 555 0104	CELL" "011 555 0105	FAX" | sort)" ] || fail "khard phone:
$phones"
echo "real clients: python3-vobject and khard read the export"
