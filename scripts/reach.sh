#!/usr/bin/env bash
# A reach census of the running game: what is built into it but never runs in the main job on the sample.
#   scripts/reach.sh            build the coverage build (build/reach), run the main job's four sample runs in
#                               it and print the census (scripts/reach.py)
#   scripts/reach.sh --report [LIBRARY...]
#                               only the census again, from the counts of the last runs; with the functions
#                               of the library folders named (game/peds, ...) that have a caller but never ran
#   scripts/reach.sh LIBRARY... the whole census with those libraries' functions (every library's are in
#                               build/reach/reach-report.txt)
#   scripts/reach.sh --probe    only the reporter's own checks of its parsing (no build)
# The build is gcc at -O0 with --coverage, each function and each datum in a section of its own (the call
# graph is read from the objects' relocations), the asserts as scripts/run.sh has them (off), no tests,
# benchmarks or fuzz targets, and the sources grouped into unity groups as every other build groups them.
# The four runs are check-main-job.py's (headless, on a fresh copy of data/sample each, with private runtime
# and home folders); each writes its counts under build/reach/runs/<run> (GCOV_PREFIX), so they stay apart.
# The two benchmark races run on the virtual clock to their end (QV_REACH_BENCH_FRAMES bounds them), QV_MAIN_JOB_TIMEOUT
# each run (seconds). A tool to find what is built but idle, not a gate: no threshold, no CI stage.
set -euo pipefail
source "$(dirname "$0")/common.sh"
build="$repo_root/build/reach"
case "${1:-}" in
  --probe) exec python3 "$repo_root/scripts/reach.py" --probe ;;
  --report) shift; exec python3 "$repo_root/scripts/reach.py" report "$build" "$@" ;;
  -*) echo "usage: $0 [--report|--probe] [LIBRARY...]" >&2; exit 2 ;;
esac
"$repo_root/scripts/install-deps.sh"
started=$(date +%s)
# The code model names each library's folder (scripts/reach.py reads it).
mkdir -p "$build/.cmake/api/v1/query" && touch "$build/.cmake/api/v1/query/codemodel-v2"
# The Debug build type with its -g dropped: no debug information is needed, and without it the objects
# take a fraction of the disk.
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_UNITY_BUILD=ON -DQV_PCH_STD=ON \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_FUZZ=OFF -DQV_ASSERTS=OFF \
  -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
  "-DCMAKE_C_FLAGS=--coverage -ffunction-sections -fdata-sections" \
  "-DCMAKE_CXX_FLAGS=--coverage -ffunction-sections -fdata-sections" \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build" -j "$jobs" --target wrakkmonger
built=$(date +%s)
python3 "$repo_root/scripts/reach.py" run "$build"
ran=$(date +%s)
python3 "$repo_root/scripts/reach.py" report "$build" "$@"
echo "reach.sh: build $((built - started))s, runs $((ran - built))s, report $(($(date +%s) - ran))s"
