#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the program's own code,
# one compiler at a time per core, with the compile commands of build/ (run
# scripts/build.sh first). `scripts/tidy.sh` checks host/ and lumetta/;
# `scripts/tidy.sh host/registry lumetta/ChatForm.cpp` checks only those.
# Each finding is printed once, however many files include its header; the
# script fails when there is any. JOBS sets the parallelism, BUILD the folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build}
jobs=${JOBS:-$(nproc)}

if ! command -v clang-tidy >/dev/null 2>&1; then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang-tidy
fi
database=$build/compile_commands.json
if [[ ! -f $database ]]; then
  echo "$database is missing: run scripts/build.sh first" >&2
  exit 2
fi

(($#)) || set -- host lumetta
mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" | sort -u |
  while read -r file; do
    relative=${file#"$root"/}
    for wanted in "$@"; do
      wanted=${wanted%/}
      if [[ $relative == "$wanted" || $relative == "$wanted"/* ]]; then
        echo "$file"
        break
      fi
    done
  done)
if ((${#files[@]} == 0)); then
  echo "no compiled file under: $*" >&2
  exit 2
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# clang-tidy reads GCC's compile commands; a warning flag only GCC knows is
# no finding.
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c \
  'clang-tidy --quiet -p "$1" --extra-arg=-Wno-unknown-warning-option "$2" >"$3/$(echo "$2" | tr / _).log" 2>&1 || true' \
  sh "$build" {} "$out"

findings=$(cat "$out"/*.log | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | sort -u || true)
if [[ -n $findings ]]; then
  echo "$findings" | sed "s|^$root/||"
  echo "$(echo "$findings" | wc -l) findings in ${#files[@]} files" >&2
  exit 1
fi
echo "clang-tidy: ${#files[@]} files clean"
