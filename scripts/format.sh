#!/usr/bin/env bash
# Formats every C and C++ file git tracks with the project's .clang-format;
# `scripts/format.sh --check` changes nothing and fails, naming the files,
# when any file is not formatted (the test command runs the check).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -co --exclude-standard -- '*.c' '*.cpp' '*.h' | while read -r f; do [[ -f $f ]] && echo "$f"; done)
if [[ ${1:-} == --check ]]; then
  if ! out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
    echo "$out" | grep -o '^[^:]*:[0-9]*:[0-9]*: error' | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
    echo "run scripts/format.sh to format them"
    exit 1
  fi
  echo "all ${#files[@]} files formatted"
else
  clang-format -i "${files[@]}"
fi
