#!/usr/bin/env bash
# Install clang, build the libFuzzer targets (fuzz/fuzz_*.cpp) with ASan+UBSan and run each one for a
# bounded time on its corpus.
#   scripts/fuzz.sh [-t SECONDS] [TARGET...]     default: 30 seconds for every target
#   scripts/fuzz.sh --build-only [TARGET...]     only see that they compile and link: in the clang
#                                                build the clang checks parse (build/clang, uninstrumented
#                                                libraries at -O0: scripts/common.sh), running nothing
# Corpus folders are build/fuzz/corpus/<target>, seeded by the target itself (QV_FUZZ_WRITE_SEEDS) when
# empty; crashing inputs go to build/fuzz/artifacts/<target>/. Extra libFuzzer flags can be given in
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
if ((build_only)); then
  t0=$(date +%s)
  configure_clang_build >/dev/null
  cmake --build "$clang_build" -j "$jobs" --target "${targets[@]}"
  echo "fuzz: ${#targets[@]} targets built in $(($(date +%s) - t0))s"
  exit 0
fi
build="$repo_root/build/fuzz"
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQV_BUILD_FUZZ=ON -DQV_SANITIZE=address -DQV_BUILD_TESTS=OFF
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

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
