#!/usr/bin/env bash
# Install what is missing, configure, build and run every test, printing the time of each stage.
#   scripts/test.sh             the quick build (unity build, RelWithDebInfo)
#   scripts/test.sh --sanitize  the ASan+UBSan build (engine heap routed to the C library)
#   scripts/test.sh --tsan      the ThreadSanitizer build (with the engine heap; a report fails the test)
#   --core                      only the engine core's test binaries
#   --no-unity                  build every source on its own, so that a missing include fails the build
#                               (the standard headers precompiled once: QV_PCH_STD)
# CI (.ci/run) runs `--sanitize --no-unity` and `--tsan`. Every build has the engine asserts on.
# QV_WERROR=ON makes warnings errors (CI); QV_LINE_TABLES_ONLY=ON keeps only functions and lines in the
# debug information (CI: a cheaper compile, the same sanitizer reports); QV_JOBS caps the parallel jobs.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh"

build="$repo_root/build/test"
extra=()
targets=()
labels=""
unity=ON
for arg in "$@"; do
  case "$arg" in
    --sanitize) build="$repo_root/build/asan"; extra+=(-DQV_SANITIZE=address) ;;
    --tsan)     build="$repo_root/build/tsan"; extra+=(-DQV_SANITIZE=thread) ;;
    --core)     targets=(--target qv_system_tests qv_debugging_tests); labels="qv_system_tests|qv_debugging_tests" ;;
    --no-unity) unity=OFF ;;
    *) echo "usage: $0 [--sanitize|--tsan] [--core] [--no-unity]" >&2; exit 2 ;;
  esac
done
pch=OFF
if [[ $unity == OFF ]]; then build="$build-nounity"; pch=ON; fi

t0=$(date +%s)
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=$unity \
  -DQV_BUILD_TESTS=ON -DQV_ASSERTS=ON -DQV_WERROR="${QV_WERROR:-OFF}" -DQV_PCH_STD=$pch \
  -DQV_LINE_TABLES_ONLY="${QV_LINE_TABLES_ONLY:-OFF}" "${extra[@]}"
t1=$(date +%s)
cmake --build "$build" -j "$jobs" "${targets[@]}"
t2=$(date +%s)
status=0
ctest_args=(--output-on-failure -j "$jobs" --timeout 600)
if [[ -n "$labels" ]]; then ctest_args+=(-L "$labels"); fi
(cd "$build" && ctest "${ctest_args[@]}") || status=$?
t3=$(date +%s)
echo "times ($(basename "$build")): configure $((t1 - t0))s, build $((t2 - t1))s, test $((t3 - t2))s"
exit $status
