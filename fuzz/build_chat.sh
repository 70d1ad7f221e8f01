#!/bin/sh
# Builds the chat-phase fuzzer with the host's widget-free core compiled in.
# Usage: fuzz/build_chat.sh [output] ; then run: ./fuzz_chat -max_total_time=60
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:-fuzz_chat}
MOC=${MOC:-$(pkg-config --variable=libexecdir Qt6Core)/moc}
GEN=$(mktemp -d)
trap 'rm -rf "$GEN"' EXIT

# moc for the core's QObject classes and the fuzzer's own plugin class.
MOCS=""
for h in "$ROOT"/host/registry/*.h "$ROOT"/host/plugins/*.h "$ROOT"/host/ui/Console.h; do
    if grep -q Q_OBJECT "$h"; then
        out="$GEN/moc_$(basename "$h" .h).cpp"
        "$MOC" "$h" -o "$out"
        MOCS="$MOCS $out"
    fi
done
"$MOC" "$ROOT/fuzz/fuzz_chat.cpp" -o "$GEN/fuzz_chat.moc"

SOURCES=$(ls "$ROOT"/host/registry/*.cpp "$ROOT"/host/connection/*.cpp "$ROOT"/host/protocol/*.cpp \
              "$ROOT"/host/events/*.cpp "$ROOT"/host/plugins/*.cpp "$ROOT"/host/ui/Console.cpp \
              "$ROOT"/platform/IniFile.cpp "$ROOT"/platform/Component.cpp)

clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined \
    -DQUORVIL_VERSION='"fuzz"' -DQVCOMPONENT_BUILD \
    -I"$ROOT" -I"$ROOT/host" -I"$ROOT/platform" -I"$GEN" \
    $(pkg-config --cflags Qt6Core Qt6Network Qt6Gui) \
    "$ROOT/fuzz/fuzz_chat.cpp" $SOURCES $MOCS \
    $(pkg-config --libs Qt6Core Qt6Network Qt6Gui) -lz -ldl -o "$OUT"
