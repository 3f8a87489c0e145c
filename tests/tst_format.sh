#!/usr/bin/env bash
# The format rule: every C and C++ source of the tree reads as clang-format
# writes it with the tree's .clang-format. A misformatted sample is tried
# first, so that a check that formats nothing cannot pass. The mend for a
# file it names is `clang-format -i FILE`.
set -euo pipefail
root=${1:?usage: tst_format.sh SOURCE_DIR}
cf=${CLANG_FORMAT:-clang-format}
command -v "$cf" >/dev/null || { echo "format: $cf is not installed (scripts/setup.sh --test installs it)"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$root/.clang-format" "$tmp/"
printf 'int  main( ){return 0 ;}\n' >"$tmp/sample.cpp"
if "$cf" --dry-run --Werror "$tmp/sample.cpp" 2>/dev/null; then
  echo "format: the check passes a misformatted file"
  exit 1
fi

cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./.git -prune -o -path './build*' -prune -o \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "format: no source files found under $root"; exit 1; }

bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  "$cf" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "format: ${#bad[@]} file(s) differ from what clang-format writes; run clang-format -i on them:"
  printf '  %s\n' "${bad[@]}"
  for f in "${bad[@]:0:3}"; do "$cf" --dry-run "$f" 2>&1 | head -20; done
  exit 1
fi
echo "format: ${#files[@]} files as clang-format writes them"
