# Shared by the build scripts: where the repo is, how many jobs to run.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# QV_JOBS caps the parallel build jobs (several builds sharing one machine).
jobs="${QV_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

# The clang build (build/clang): the clang checks parse its sources (scripts/check-clang.sh) and the fuzz
# targets are built in it (scripts/fuzz.sh), so that CI configures clang once. libFuzzer wants the engine
# code under ASan+UBSan with the engine heap on the C library (QV_SANITIZE=address) and coverage
# instrumentation (QV_BUILD_FUZZ); no tests.
clang_build="$repo_root/build/clang"
configure_clang_build() {
  cmake -S "$repo_root" -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_FUZZ=ON -DQV_SANITIZE=address -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DQV_LINE_TABLES_ONLY="${QV_LINE_TABLES_ONLY:-OFF}" "$@"
}
