#!/usr/bin/env bash
# Install what is missing, configure, build and run every test.
#   scripts/test.sh             the normal build (unity build, RelWithDebInfo)
#   scripts/test.sh --sanitize  the ASan+UBSan build (engine heap routed to the C library)
#   scripts/test.sh --tsan      the ThreadSanitizer build
#   --core                      with either sanitizer: only the engine core's test binaries
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh"

build="$repo_root/build/test"
extra=()
targets=()
labels=""
for arg in "$@"; do
  case "$arg" in
    --sanitize) build="$repo_root/build/asan"; extra=(-DQV_SANITIZE=address) ;;
    --tsan)     build="$repo_root/build/tsan"; extra=(-DQV_SANITIZE=thread) ;;
    --core)     targets=(--target qv_system_tests qv_debugging_tests); labels="qv_system_tests|qv_debugging_tests" ;;
    *) echo "usage: $0 [--sanitize|--tsan] [--core]" >&2; exit 2 ;;
  esac
done

t0=$(date +%s)
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
  -DQV_BUILD_TESTS=ON "${extra[@]}"
t1=$(date +%s)
cmake --build "$build" -j "$jobs" "${targets[@]}"
t2=$(date +%s)
status=0
ctest_args=(--output-on-failure -j "$jobs" --timeout 600)
if [[ -n "$labels" ]]; then ctest_args+=(-L "$labels"); fi
(cd "$build" && ctest "${ctest_args[@]}") || status=$?
t3=$(date +%s)
echo "times: configure $((t1 - t0))s, build $((t2 - t1))s, test $((t3 - t2))s"
exit $status
