# Shared by the build scripts: where the repo is, how many jobs to run.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# QV_JOBS caps the parallel build jobs (several builds sharing one machine).
jobs="${QV_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

# A headless run of the main job (scripts/run.sh, and CI's run of it: scripts/check-main-job.py): nobody
# plays, so every car, the human's too, has a computer driver; nobody waits either, so the run is on the
# virtual clock (each frame 40 ms of game time, however long it took); the select key, pressed on the legal
# notice, then (after two presses of the down key) on the start screen's garage button, the car lot (another
# car), the options (a volume and the resolution changed), the profile (both kept) and the race set-up,
# takes it into a race on the sample level, which runs until
# every car has finished; the window closes a hundred frames after the results screen came up (or, bounding
# a run that never gets there, after this many frames in all). The one frame it keeps, the results over the
# race, is drawn at 800 x 600 (the options took it, on a 1280 x 720 monitor); the others are not drawn.
qv_headless_close_after_frames_default="30000"
qv_headless_close_after_results_default="100"
qv_headless_frame_ms_default="40"
qv_headless_display_default="1280x720"
qv_scripted_keys_default="RETURN@10 DOWN@14 DOWN@17 RETURN@20 RETURN@30 RETURN@40 RETURN@50 RETURN@60"

# The clang build (build/clang): scripts/fuzz.sh --build-only builds the fuzz targets in it. It is only
# compiled and linked, never run (QV_FUZZ_BUILD_ONLY: libraries without instrumentation, at -O0); fuzzing
# itself has an instrumented build of its own (build/fuzz). No tests.
clang_build="$repo_root/build/clang"
configure_clang_build() {
  cmake -S "$repo_root" -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_FUZZ=ON -DQV_FUZZ_BUILD_ONLY=ON -DQV_SANITIZE= \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@"
}

# The syntax build (build/syntax): the compile commands the clang checks parse every source and header with
# (scripts/check-clang.sh). Every source on its own, the tests, benchmarks and fuzz targets included, with
# the builds' precompiled headers named in its commands (the checks make their own); only configured, apart
# from the sources that build steps generate.
syntax_build="$repo_root/build/syntax"
configure_syntax_build() {
  cmake -S "$repo_root" -B "$syntax_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON -DQV_BUILD_FUZZ=ON -DQV_FUZZ_BUILD_ONLY=ON -DQV_SANITIZE= \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@"
}
