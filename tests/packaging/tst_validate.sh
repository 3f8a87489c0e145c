#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks what it puts on the
# desktop with the freedesktop and Debian tools: the menu entry
# (desktop-file-validate), the AppStream entry and the tree around it
# (appstreamcli), the icon in every size, and the manual pages (man's own
# warnings, as lintian runs them). Prints each validator's output.
# Expects NORVELA_BUILD_DIR, NORVELA_VERSION and the relative install folders
# NORVELA_DATADIR and NORVELA_MANDIR.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$NORVELA_BUILD_DIR" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "install failed"; }
share="$work/root/usr/$NORVELA_DATADIR"

echo "== desktop-file-validate"
desktop="$share/applications/norvela.desktop"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
echo "${out:-(no remarks)}"
grep -qx 'StartupWMClass=Norvela' "$desktop" || fail "StartupWMClass is not the window's class"
if grep -E '^Exec=.*%[fFuU]' "$desktop"; then fail "the entry passes files or URLs"; fi

echo "== appstreamcli validate"
metainfo="$share/metainfo/org.norvela.Norvela.metainfo.xml"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate"
echo "== appstreamcli validate-tree"
appstreamcli validate-tree --no-net "$work/root" || fail "appstreamcli validate-tree"
grep -q "<release version=\"$NORVELA_VERSION\"" "$metainfo" || fail "the metainfo's release is not $NORVELA_VERSION"
# Software centres take the categories from the metainfo, menus from the
# desktop entry: the two say the same.
categories=$(sed -n 's:.*<category>\(.*\)</category>.*:\1;:p' "$metainfo" | tr -d '\n')
grep -qx "Categories=$categories" "$desktop" || fail "the metainfo's categories $categories differ from the entry's"

echo "== icons"
[ -f "$share/icons/hicolor/scalable/apps/norvela.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/norvela.png"
  [ -f "$png" ] || fail "no ${size}-pixel icon"
  # Width and height are the two big-endian words after "IHDR".
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}-pixel icon is $dims"
  echo "${size}x${size}/apps/norvela.png"
done

echo "== manual pages"
man="$work/root/usr/$NORVELA_MANDIR"
pages=(man1/norvela.1 man1/norvela-engine.1 man5/norvela-engine.ini.5)
# Every installed program has its page.
for program in "$work/root/usr/$NORVELA_BINDIR"/*; do
  page="man1/$(basename "$program").1"
  [[ " ${pages[*]} " == *" $page "* ]] || pages+=("$page")
done
for page in "${pages[@]}"; do
  file="$man/$page.gz"
  [ -f "$file" ] || fail "no manual page $page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
  zcat "$file" | grep -q "^\.TH .*\"Norvela $NORVELA_VERSION\"" || fail "$page does not carry the version"
  echo "$page: no warnings"
done
echo "PASS"
