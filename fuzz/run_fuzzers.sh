#!/bin/sh
# Builds the fuzzers with clang and runs each for a bounded time.
#   fuzz/run_fuzzers.sh [seconds per fuzzer, default 60] [build folder]
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_EACH=${1:-60}
BUILD=${2:-${FUZZ_BUILD:-/tmp/quorvil-fuzz-build}}
mkdir -p "$BUILD"

cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$BUILD/configure.log"
TARGETS="fuzz_bnet fuzz_bnls fuzz_chat fuzz_statstring fuzz_settings"
cmake --build "$BUILD" -j"${JOBS:-2}" --target $TARGETS >"$BUILD/build.log"

export QT_QPA_PLATFORM=offscreen
STATUS=0
for t in $TARGETS; do
    mkdir -p "$BUILD/corpus/$t" "$BUILD/findings/$t"
    echo "== $t for ${SECONDS_EACH}s"
    # Leak checks after every input cost nine tenths of the speed: fuzz
    # without them, then replay the whole corpus once with them.
    if "$BUILD/$t" -max_total_time="$SECONDS_EACH" -max_len=1024 -detect_leaks=0 \
        -print_final_stats=1 -artifact_prefix="$BUILD/findings/$t/" "$BUILD/corpus/$t" \
        >"$BUILD/$t.log" 2>&1 &&
        "$BUILD/$t" -runs=0 -detect_leaks=1 -artifact_prefix="$BUILD/findings/$t/" \
            "$BUILD/corpus/$t" >"$BUILD/$t.leaks.log" 2>&1; then
        echo "   no findings"
    else
        echo "   FINDING, see $BUILD/$t.log, $BUILD/$t.leaks.log and $BUILD/findings/$t/"
        STATUS=1
    fi
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$BUILD/$t.log" | sed 's/^/   /'
    echo "   corpus: $(ls "$BUILD/corpus/$t" | wc -l) inputs, replayed with leak checks"
done
exit $STATUS
