# Shared by the build scripts: where the repo is, how many jobs to run.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# QV_JOBS caps the parallel build jobs (several builds sharing one machine).
jobs="${QV_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

# The clang build (build/clang): the clang checks parse its sources, the fuzz targets' among them
# (scripts/check-clang.sh), and scripts/fuzz.sh --build-only builds the fuzz targets in it. It is only
# compiled and linked, never run (QV_FUZZ_BUILD_ONLY: libraries without instrumentation, at -O0); fuzzing
# itself has an instrumented build of its own (build/fuzz). No tests.
clang_build="$repo_root/build/clang"
configure_clang_build() {
  cmake -S "$repo_root" -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_FUZZ=ON -DQV_FUZZ_BUILD_ONLY=ON -DQV_SANITIZE= \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@"
}
