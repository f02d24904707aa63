#!/usr/bin/env bash
# Install clang, build the libFuzzer targets (fuzz/fuzz_*.cpp) with ASan+UBSan and run each one for a
# bounded time on its corpus.
#   scripts/fuzz.sh [-t SECONDS] [TARGET...]     default: 30 seconds for every target
#   scripts/fuzz.sh --build-only [TARGET...]     build them, run nothing (CI)
# They are built in the clang build that the clang checks parse (build/clang, scripts/common.sh). Corpus
# folders are build/clang/corpus/<target>, seeded by the target itself (QV_FUZZ_WRITE_SEEDS) when empty;
# crashing inputs go to build/clang/artifacts/<target>/. Extra libFuzzer flags can be given in
# QV_FUZZ_FLAGS. Exits non-zero when a target found a failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=30
build_only=0
case "${1:-}" in
  -t) seconds="${2:?-t needs a number of seconds}"; shift 2 ;;
  --build-only) build_only=1; shift ;;
esac
targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in "$repo_root"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi

"$repo_root/scripts/install-deps.sh" --fuzz
build="$clang_build"
t0=$(date +%s)
configure_clang_build >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
if ((build_only)); then
  echo "fuzz: ${#targets[@]} targets built in $(($(date +%s) - t0))s"
  exit 0
fi

failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  if [[ -z "$(ls -A "$corpus")" ]]; then
    QV_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/$target"
  fi
  echo "== $target (${seconds}s)"
  # shellcheck disable=SC2086  # QV_FUZZ_FLAGS is a list of flags
  if ! (cd "$artifacts" && "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
          -artifact_prefix="$artifacts/" ${QV_FUZZ_FLAGS:-} "$corpus"); then
    failed+=("$target")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz: failures in ${failed[*]} (inputs under $build/artifacts/)" >&2
  exit 1
fi
echo "fuzz: no failures in ${targets[*]}"
