#!/usr/bin/env bash
# Builds everything into build/ (the build folder is a working program folder).
# `scripts/build.sh sanitize` builds the program and its tests with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ instead,
# with clang: its one runtime for both can write every report to a file (GCC's
# sends UndefinedBehaviorSanitizer's to stderr only). The benchmarks are left
# out there, as their figures would mean nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
# CI builds with every warning an error; a developer's build only shows them.
werror=OFF
[[ ${CI:-} == true ]] && werror=ON
# CI's normal build keeps line tables only (-g1): a backtrace still names
# every function, file and line, the build takes a fifth less time, and
# nothing CI runs reads variables from it. Anyone else keeps full debug info.
debug=()
if [[ ${CI:-} == true ]]; then
  debug=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
fi
if [[ ${1:-} == sanitize ]]; then
  flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVIL_SKIP=bench -DQUORVIL_WERROR="$werror" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build build-asan -j"$jobs"
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DQUORVIL_WERROR="$werror" "${debug[@]}" >/dev/null
  cmake --build build -j"$jobs"
fi
