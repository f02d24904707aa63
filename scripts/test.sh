#!/usr/bin/env bash
# Install what is missing, configure, build and run every test.
#   scripts/test.sh             the normal build (unity build, RelWithDebInfo)
#   scripts/test.sh --sanitize  the ASan+UBSan build (engine heap routed to the C library)
#   scripts/test.sh --tsan      the ThreadSanitizer build
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh"

build="$repo_root/build/test"
extra=()
case "${1:-}" in
  --sanitize) build="$repo_root/build/asan"; extra=(-DQV_SANITIZE=address) ;;
  --tsan)     build="$repo_root/build/tsan"; extra=(-DQV_SANITIZE=thread) ;;
  "") ;;
  *) echo "usage: $0 [--sanitize|--tsan]" >&2; exit 2 ;;
esac

t0=$(date +%s)
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
  -DQV_BUILD_TESTS=ON "${extra[@]}"
t1=$(date +%s)
cmake --build "$build" -j "$jobs"
t2=$(date +%s)
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=$?
t3=$(date +%s)
echo "times: configure $((t1 - t0))s, build $((t2 - t1))s, test $((t3 - t2))s"
exit $status
