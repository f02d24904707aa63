# Shared by the build scripts: where the repo is, how many jobs to run.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# QV_JOBS caps the parallel build jobs (several builds sharing one machine).
jobs="${QV_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
