#!/usr/bin/env bash
# Checks that every tracked C and C++ file is formatted as .clang-format says (clang-format from
# Debian's package). Prints the files that differ and exits non-zero when there are any; run
# `clang-format -i FILE…` to format them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
else
  mapfile -d '' files < <(find app bench fuzz src tests ui windows \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0)
fi
# clang-format names each file that differs in its warnings ("FILE:LINE:COL: error: code should be…").
mapfile -t bad < <(printf '%s\0' "${files[@]}" |
  xargs -0 -r -n 40 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 >/dev/null |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if ((${#bad[@]})); then
  echo "Not formatted as .clang-format says (clang-format -i fixes them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
