#!/usr/bin/env bash
# Install what is missing, build the game (Release) and run its main job headless on data/sample.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh"
build="$repo_root/build/release"
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_ASSERTS=OFF
cmake --build "$build" -j "$jobs" --target wrakkmonger
cd "$repo_root/data/sample"
# Headless there is no player to close the window: the run closes it after this many front-end frames.
export QV_CLOSE_AFTER_FRAMES="${QV_CLOSE_AFTER_FRAMES:-120}"
exec "$build/apps/wrakkmonger/wrakkmonger" "$@"
