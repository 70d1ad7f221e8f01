#!/bin/bash
# Builds the fuzzers with clang and runs each for a bounded time, then says
# for each how fast it ran at the end and how its memory went.
#   fuzz/run_fuzzers.sh [seconds per fuzzer, default 60] [build folder]
# With FIRST_CORE=N the fuzzers run side by side, each pinned to a core of its
# own from core N on; without it, one after another.
# BUILD/measure/NAME.samples has a line every 10 s: elapsed seconds, CPU
# seconds, RSS in MB; BUILD/measure/load the machine's load meanwhile.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_EACH=${1:-60}
BUILD=${2:-${FUZZ_BUILD:-/tmp/quorvil-fuzz-build}}
TARGETS=${TARGETS:-"fuzz_bnet fuzz_bnls fuzz_chat fuzz_statstring fuzz_settings"}
mkdir -p "$BUILD"

cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$BUILD/configure.log"
cmake --build "$BUILD" -j"${JOBS:-2}" --target $TARGETS >"$BUILD/build.log"

export QT_QPA_PLATFORM=offscreen
# AddressSanitizer notes where every block was allocated and freed. Its fast
# unwinder follows frame pointers, which Debian's Qt libraries do not keep:
# past the caller of malloc (most often inside Qt) what it notes is whatever
# the stack held, a new "stack" nearly every time. Kept, those fill its
# stack store without end (1.7 million of them, 91 MB, in half a minute of
# the settings fuzzer) and slow every allocation as the store grows. Only the
# first two frames are true there, so fuzzing notes those; a finding and the
# leak check replay their inputs with the slow unwinder, whose frames are
# right all the way down.
#
# At the end each fuzzer says how its heap stood (atexit, print_stats): the
# bytes still allocated, which a leak or an unbounded log would make grow,
# and those the quarantine holds. Freed blocks wait there, 256 MB of them,
# so that a use after free is caught; with their red zones and the
# allocator's free lists they are most of the memory a fuzzer shows.
FUZZ_ASAN=${FUZZ_ASAN:-malloc_context_size=2:atexit=1:print_stats=1}
REPLAY_ASAN=${REPLAY_ASAN:-fast_unwind_on_malloc=0:malloc_context_size=30}
OUT="$BUILD/measure"
mkdir -p "$OUT"
tick=$(getconf CLK_TCK)
core=${FIRST_CORE:-}

declare -A pid_of
start_one() {
    local t=$1
    mkdir -p "$BUILD/corpus/$t" "$BUILD/findings/$t"
    : >"$OUT/$t.samples"
    # Leak checks after every input cost nine tenths of the speed: fuzz
    # without them, then replay the whole corpus once with them.
    local pin=()
    if [ -n "$core" ]; then
        pin=(taskset -c "$core")
        core=$((core + 1))
    fi
    ASAN_OPTIONS=$FUZZ_ASAN "${pin[@]}" "$BUILD/$t" -max_total_time="$SECONDS_EACH" \
        -max_len=1024 -detect_leaks=0 -print_final_stats=1 \
        -artifact_prefix="$BUILD/findings/$t/" "$BUILD/corpus/$t" >"$OUT/$t.log" 2>&1 &
    pid_of[$t]=$!
}

# A sample of every running fuzzer each 10 s, until none runs.
sample_until_done() {
    local begun=$(date +%s) alive t pid
    : >"$OUT/load"
    while :; do
        alive=0
        for t in "$@"; do
            pid=${pid_of[$t]}
            [ -r "/proc/$pid/stat" ] || continue
            alive=1
            echo "$(($(date +%s) - begun)) $(awk -v t="$tick" '{printf "%.2f", ($14 + $15) / t}' \
                "/proc/$pid/stat") $(awk '/^VmRSS/ {printf "%.0f", $2 / 1024}' \
                "/proc/$pid/status")" >>"$OUT/$t.samples"
        done
        echo "$(($(date +%s) - begun)) $(cut -d' ' -f1-3 /proc/loadavg)" >>"$OUT/load"
        [ $alive = 1 ] || break
        sleep 10
    done
}

# libFuzzer's status lines give the inputs run (#N) and the mean rate so far,
# so the time of each: the rate over the last minute is wall-clock, made per
# CPU second by the share of the core the fuzzer had meanwhile.
summary() {
    local t=$1
    grep -ao '^#[0-9]*.*exec/s: [0-9]*' "$OUT/$t.log" |
        sed -E 's/^#([0-9]+).*exec\/s: ([0-9]+)/\1 \2/' >"$OUT/$t.status" || true
    awk -v name="$t" -v status="$OUT/$t.status" '
        { n++; el[n] = $1; c[n] = $2; m[n] = $3; if ($3 > peak) peak = $3 }
        END {
            while ((getline line < status) > 0) {
                split(line, f, " ")
                if (f[2] > 0) { s++; N[s] = f[1]; T[s] = f[1] / f[2] }
            }
            k = s; while (k > 1 && T[s] - T[k] < 60) k--
            wall = (T[s] > T[k]) ? (N[s] - N[k]) / (T[s] - T[k]) : 0
            j = n; while (j > 1 && el[n] - el[j] < 60) j--
            share = (el[n] > el[j]) ? (c[n] - c[j]) / (el[n] - el[j]) : 1
            w = 1; while (w < n && el[w] < 30) w++
            printf "   %d inputs in %.0f CPU s; at the end %.0f inputs per CPU second (%.0f/s wall, %.0f%% of a core); memory %d MB at 30 s, %d MB at most\n",
                N[s], c[n], (share > 0 ? wall / share : 0), wall, 100 * share, m[w], peak
        }' "$OUT/$t.samples"
}

finish_one() {
    local t=$1 status=0
    wait "${pid_of[$t]}" 2>/dev/null || true # bash may have reaped it already
    # libFuzzer closes a run that found nothing with "Done N runs", and leaves
    # an input in findings/ for whatever it found.
    grep -aq '^Done [0-9]* runs' "$OUT/$t.log" || status=1
    [ -z "$(ls -A "$BUILD/findings/$t")" ] || status=1
    if [ $status = 0 ] &&
        ASAN_OPTIONS=$REPLAY_ASAN "$BUILD/$t" -runs=0 -detect_leaks=1 \
            -artifact_prefix="$BUILD/findings/$t/" "$BUILD/corpus/$t" >"$OUT/$t.leaks.log" 2>&1; then
        echo "== $t: no findings"
    else
        echo "== $t: FINDING, see $OUT/$t.log, $OUT/$t.leaks.log and $BUILD/findings/$t/"
        # The report again, its allocations and frees traced right.
        for input in "$BUILD/findings/$t"/*; do
            case $input in *.report) continue ;; esac
            [ -f "$input" ] || continue
            ASAN_OPTIONS=$REPLAY_ASAN "$BUILD/$t" "$input" >"$input.report" 2>&1 || true
            echo "   $input.report"
        done
        STATUS=1
    fi
    summary "$t"
    grep -a '^stat::peak_rss_mb' "$OUT/$t.log" | sed 's/^/   /' || true
    awk '/^Stats: [0-9]+M malloced/ { m = $2 + 0 }
         /^Stats: [0-9]+M freed/ { f = $2 + 0 }
         /^Global quarantine stats/ { match($0, /bytes: [0-9]+/); q = substr($0, RSTART + 7, RLENGTH - 7) / 1048576 }
         END { if (m) printf "   heap at the end: about %d MB allocated (in whole MB), %.0f MB in the quarantine\n", m - f, q }' \
        "$OUT/$t.log"
    echo "   corpus: $(ls "$BUILD/corpus/$t" | wc -l) inputs, replayed with leak checks"
}

STATUS=0
echo "${SECONDS_EACH}s each, ${FIRST_CORE:+side by side from core $FIRST_CORE, }ASAN_OPTIONS=$FUZZ_ASAN"
if [ -n "$core" ]; then
    for t in $TARGETS; do start_one "$t"; done
    sample_until_done $TARGETS
    echo "machine load (1, 5, 15 min) near the end: $(tail -2 "$OUT/load" | head -1 | cut -d' ' -f2-)"
    for t in $TARGETS; do finish_one "$t"; done
else
    for t in $TARGETS; do
        start_one "$t"
        sample_until_done "$t"
        finish_one "$t"
    done
fi
exit $STATUS
