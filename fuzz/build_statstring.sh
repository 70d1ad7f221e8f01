set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:-fuzz_statstring}
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -I"$ROOT" -I"$ROOT/host" \
    $(pkg-config --cflags Qt6Core) \
    "$ROOT/fuzz/fuzz_statstring.cpp" \
    "$ROOT/host/events/modStatstring.cpp" \
    "$ROOT/host/events/modFunctions.cpp" \
    "$ROOT/host/events/MakeLong.cpp" \
    "$ROOT/host/protocol/W3Icons.cpp" \
    $(pkg-config --libs Qt6Core) -o "$OUT"
