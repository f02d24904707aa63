#!/usr/bin/env bash
# Install the benchmark peers, build the Google Benchmark programs (Release) and run each one.
#   scripts/bench.sh [benchmark filter regex]
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh" --bench
build="$repo_root/build/bench"
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"
for b in "$build"/bench/bench_*; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_filter="${1:-.}" --benchmark_min_time=0.1
done
