#!/usr/bin/env bash
# Checks the tree's style: every C++ file as .clang-format formats it, and
# every commit subject since the style rules came in at most 72 characters.
# --fix formats the files in place instead of checking them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-style: not a git checkout; style not checked" >&2
  exit 0
fi
# Versions of clang-format lay code out differently: the tree is held to 14.
formatter=$(command -v clang-format-14 || true)
if [ -z "$formatter" ] && clang-format --version 2>/dev/null | grep -q "version 14\."; then
  formatter=$(command -v clang-format)
fi
if [ -z "$formatter" ]; then
  echo "check-style: clang-format 14 is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i --style=file "${files[@]}"
  exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$formatter" --dry-run -Werror --style=file "${files[@]}" 2>"$log"; then
  grep -m 20 'error:' "$log" >&2 || true
  echo "check-style: files differ from .clang-format; scripts/check-style.sh --fix formats them" >&2
  exit 1
fi

# The rule holds from the commit that brought .clang-format in; a shallow
# clone without that commit checks what it has.
first=$(git log --diff-filter=A --format=%H -- .clang-format 2>/dev/null | tail -1)
range=HEAD
[ -n "$first" ] && range="$first^..HEAD"
git rev-parse -q --verify "$first^" >/dev/null 2>&1 || range=HEAD
long=$(git log --no-merges --format='%h %s' "$range" | awk 'length($0) - index($0, " ") > 72')
if [ -n "$long" ]; then
  echo "check-style: commit subjects longer than 72 characters:" >&2
  echo "$long" >&2
  exit 1
fi
