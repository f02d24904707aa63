#!/usr/bin/env bash
# The sample race's frame and memory, at 1280 x 720 and 1920 x 1080, in one run: the frame benchmark
# (bench/bench_race_frame.cpp: the engine's frame against a hand-written GL program drawing the same
# frame, by pass and whole, its pictures checked to be the same), then the benchmark race
# (`wrakkmonger -headless -bench sample:race_lap` on a copy of data/sample) under /usr/bin/time -v for its
# peak resident set, with its session log's end-of-race memory line and its start-up time. Writes the table
# (scripts/race-frame-table.py) to build/bench/RACE_FRAME.md and prints it.
#   scripts/bench-race-frame.sh
# Settings (environment):
#   LP_NUM_THREADS    the software rasteriser's threads (default 4)
#   QV_BENCH_CPUS     run everything under `taskset -c $QV_BENCH_CPUS` (for example 8-11)
#   QV_RACE_SIZES     the window sizes (default "1280x720 1920x1080")
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh" --bench
build="$repo_root/build/bench"
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs" --target bench_race_frame wrakkmonger
export LP_NUM_THREADS="${LP_NUM_THREADS:-4}"
sizes="${QV_RACE_SIZES:-1280x720 1920x1080}"
pin=()
[[ -n "${QV_BENCH_CPUS:-}" ]] && pin=(taskset -c "$QV_BENCH_CPUS")
out="$build/race_frame"
rm -rf "$out"
mkdir -p "$out"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
for size in $sizes; do
  echo "== frame at $size"
  QV_BENCH_FRAME_SIZE="$size" "${pin[@]}" "$build/bench/bench_race_frame" --benchmark_out="$out/frame_$size.json" \
    --benchmark_out_format=json > "$out/frame_$size.log" 2>&1 || echo "!! bench_race_frame at $size exited with $?"
  echo "== memory at $size"
  work=$(mktemp -d)
  cp -r "$repo_root/data/sample" "$work/sample"
  width=${size%x*}
  height=${size#*x}
  printf 'config = { display = { start_in_fullscreen = false, vsync = false,\n  windowed = { width = %s, height = %s } } }\n' \
    "$width" "$height" > "$work/sample/config.lua"
  mkdir -m 700 "$work/runtime" "$work/home"
  (cd "$work/sample" && XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" "${pin[@]}" /usr/bin/time -v \
    "$build/apps/wrakkmonger/wrakkmonger" -headless -dumplogs RUNLOGS -bench sample:race_lap) > "$out/memory_$size.log" 2>&1 ||
    echo "!! the benchmark race at $size exited with $?"
  cp "$work/sample/RUNLOGS/SESSION_LOG.TXT" "$out/session_$size.txt" 2>/dev/null || true
  rm -rf "$work"
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
python3 "$repo_root/scripts/race-frame-table.py" "$out" "$sizes" "$(git -C "$repo_root" rev-parse --short HEAD)" \
  "$load_start" "$load_end" | tee "$build/RACE_FRAME.md"
