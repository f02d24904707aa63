#!/usr/bin/env bash
# Install what is missing, configure, build and run every test, printing the time of each stage.
#   scripts/test.sh             the quick build (unity build, RelWithDebInfo)
#   scripts/test.sh --sanitize  the ASan+UBSan build (engine heap routed to the C library)
#   scripts/test.sh --tsan      the ThreadSanitizer build (with the engine heap; a report fails the test)
#   --core                      only the engine core's test binaries
#   --threaded                  only the test binaries that start threads (cmake/QvThreadedTests.cmake)
#   --no-unity                  build every source on its own; CI proves that each does, more cheaply, by
#                               parsing each source and each header on its own (scripts/check-clang.sh)
#   --thread-census             note which test binaries start threads and fail when one of them is not in
#                               cmake/QvThreadedTests.cmake (scripts/check-threaded-tests.py)
#   --configure                 configure only (CI's checks read the build's code model and compile commands)
#   --shuffle                   run every binary's tests in a shuffled order (a fixed seed, printed, so that
#                               a failure can be run again: a test must not depend on which tests ran before
#                               it); QV_TEST_SEED picks another seed
# CI (.ci/run) runs `--sanitize --thread-census --shuffle` and `--tsan --threaded`. Every build has the engine asserts
# on. QV_WERROR=ON makes warnings errors (CI); QV_LINE_TABLES_ONLY=ON keeps only functions and lines in the
# debug information (CI: a cheaper compile, the same sanitizer reports); QV_JOBS caps the parallel jobs.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh"

build="$repo_root/build/test"
extra=()
targets=()
labels=""
unity=ON
census=0
configure_only=0
shuffle=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) build="$repo_root/build/asan"; extra+=(-DQV_SANITIZE=address) ;;
    --tsan)     build="$repo_root/build/tsan"; extra+=(-DQV_SANITIZE=thread) ;;
    --core)     targets=(--target qv_system_tests qv_debugging_tests); labels="qv_system_tests|qv_debugging_tests" ;;
    --threaded) targets=(--target qv_threaded_tests); labels="qv_threaded" ;;
    --no-unity) unity=OFF ;;
    --thread-census) census=1 ;;
    --configure) configure_only=1 ;;
    --shuffle) shuffle=1 ;;
    *) echo "usage: $0 [--sanitize|--tsan] [--core|--threaded] [--no-unity] [--thread-census] [--configure] [--shuffle]" >&2
       exit 2 ;;
  esac
done
if [[ $unity == OFF ]]; then build="$build-nounity"; fi

t0=$(date +%s)
# The code model (scripts/check-layering.py, scripts/check-link-layering.py) comes with every configure.
mkdir -p "$build/.cmake/api/v1/query" && touch "$build/.cmake/api/v1/query/codemodel-v2"
# The benchmarks off: CI's bench stage turns them on in build/asan after its tests (scripts/bench-smoke.py),
# and a later run of this script must not build the 154 programs with the tests.
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=$unity \
  -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF -DQV_ASSERTS=ON -DQV_WERROR="${QV_WERROR:-OFF}" -DQV_PCH_STD=ON \
  -DQV_LINE_TABLES_ONLY="${QV_LINE_TABLES_ONLY:-OFF}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${extra[@]}"
if ((configure_only)); then exit 0; fi
t1=$(date +%s)
cmake --build "$build" -j "$jobs" "${targets[@]}"
t2=$(date +%s)

status=0
if ((shuffle)); then
  export GTEST_SHUFFLE=1 GTEST_RANDOM_SEED="${QV_TEST_SEED:-2027}"
  echo "test.sh: every binary's tests in shuffled order, seed $GTEST_RANDOM_SEED (one binary again: GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$GTEST_RANDOM_SEED BINARY)"
fi
ctest_args=(--output-on-failure -j "$jobs" --timeout 600)
if [[ -n "$labels" ]]; then ctest_args+=(-L "$labels"); fi
census_dir="$build/thread-census"
if ((census)); then
  rm -rf "$census_dir" && mkdir -p "$census_dir"
  cc -O2 -shared -fPIC -o "$build/thread-census.so" "$repo_root/scripts/thread-census.c" -ldl
  # The census comes before the sanitizer's runtime in the processes it is loaded into.
  (cd "$build" && LD_PRELOAD="$build/thread-census.so" QV_THREAD_CENSUS_DIR="$census_dir" \
     ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" ctest "${ctest_args[@]}") || status=$?
else
  (cd "$build" && ctest "${ctest_args[@]}") || status=$?
fi
t3=$(date +%s)
if ((census)); then
  python3 "$repo_root/scripts/check-threaded-tests.py" "$build" "$census_dir" || status=1
fi
echo "times ($(basename "$build")): configure $((t1 - t0))s, build $((t2 - t1))s, test $((t3 - t2))s"
exit $status
