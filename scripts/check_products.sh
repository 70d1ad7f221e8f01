#!/usr/bin/env bash
# Fails when a product's code is spelt anywhere in the program or its plugin
# but the product table: every fact of a product is one row there, so adding
# a product is adding a row. (The local realm keeps its own server facts.)
set -euo pipefail
cd "$(dirname "$0")/.."

table=host/protocol/ProductTable.h
mapfile -t codes < <(grep -oE '^ *\{"[A-Z0-9]{4}",' "$table" | grep -oE '[A-Z0-9]{4}')
if ((${#codes[@]} == 0)); then
  echo "$table: no product rows found" >&2
  exit 1
fi
pattern=$(IFS='|'; echo "${codes[*]}")
if grep -rnE "\"($pattern)|($pattern)\"" host lumetta --include='*.h' --include='*.cpp' |
    grep -v "^$table:"; then
  echo "product codes belong in $table alone" >&2
  exit 1
fi
