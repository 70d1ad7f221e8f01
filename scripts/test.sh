#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless; then runs
# every test a second time in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/). Any sanitizer report, from a test
# or from a program a test starts, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
# How long each step took, for whoever watches the run's time.
step() { echo "test.sh: $1 done at ${SECONDS}s"; }
scripts/setup.sh
step setup

scripts/build.sh
step build

# The sanitizer build runs beside the normal tests at the lowest priority:
# the tests that drive windows run one at a time and leave cores idle, and
# the build takes only what the tests leave. Its output is shown when it
# ends; a failed test stops it.
asan_log=$root/build/sanitizer-build.log
setsid nice -n 19 scripts/build.sh sanitize >"$asan_log" 2>&1 &
asan_build=$!
trap 'kill -- -$asan_build 2>/dev/null || true' EXIT
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 300)
step tests

asan_status=0
wait "$asan_build" || asan_status=$?
trap - EXIT
cat "$asan_log"
((asan_status == 0)) || exit "$asan_status"
step "sanitizer build"
reports=$root/build-asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
status=0
(
  cd build-asan
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600
) || status=$?
step "sanitizer tests"
# LeakSanitizer now and then writes a file that says only that it could not
# read one exiting thread's registers while it stopped the process for its
# check; that line reports nothing about the program (the check itself went
# on). Such a file is shown, not counted; any other line fails the run.
for f in "$reports"/*; do
  [[ -e $f ]] || continue
  if [[ -s $f ]] && ! grep -qvE '^==[0-9]+==Unable to get registers from thread [0-9]+\.$' "$f"; then
    echo "Sanitizer note (not a report): $f: $(cat "$f")" >&2
    rm -f "$f"
  fi
done
if compgen -G "$reports/*" >/dev/null; then
  echo "Sanitizer reports:" >&2
  for f in "$reports"/*; do
    echo "== $f" >&2
    cat "$f" >&2
  done
  status=1
fi
exit "$status"
