#!/usr/bin/env bash
# A cold CI run on a small machine, the measure the CI figures of docs/ci.md come from: a fresh clone of a commit
# into a temporary folder, .ci/run with the compiler cache off (CCACHE_DISABLE=1) on two cores
# (taskset -c 0,1; QV_JOBS unset, so the jobs follow the two cores), its log kept.
#   scripts/ci-cold.sh [COMMIT]        default HEAD; the log goes to $TMPDIR/ci-cold-<commit>.log
# QV_CI_CPUS picks other cores (for example 2,3 while a second run uses 0,1); QV_CI_KEEP=1 keeps the clone.
# The clone is a few gigabytes once built. On a machine that others share, wall times vary with their load;
# the CPU seconds that every stage prints vary much less.
set -euo pipefail
source "$(dirname "$0")/common.sh"

commit=$(git -C "$repo_root" rev-parse "${1:-HEAD}")
cpus="${QV_CI_CPUS:-0,1}"
work=$(mktemp -d "${TMPDIR:-/tmp}/ci-cold.XXXXXX")
log="${TMPDIR:-/tmp}/ci-cold-${commit:0:8}.log"
if [[ "${QV_CI_KEEP:-0}" != 1 ]]; then trap 'rm -rf "$work"' EXIT; fi

git clone --quiet --no-local "$repo_root" "$work/repo"
git -C "$work/repo" checkout --quiet --detach "$commit"
echo "ci-cold: $commit in $work/repo on cores $cpus, cache off; log $log"
status=0
(cd "$work/repo" && env -u QV_JOBS CCACHE_DISABLE=1 taskset -c "$cpus" bash .ci/run) 2>&1 | tee "$log" ||
  status=$?
grep '^ci: ' "$log" | grep -v 'ci: stage' || true
exit $status
