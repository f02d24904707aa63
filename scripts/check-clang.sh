#!/usr/bin/env bash
# The checks that parse the tree with clang without building it, as errors, in one pass
# (scripts/check-sources.py says what each reports):
#   sources        every .cpp of engine, game, platform, apps, tools, tests, bench and fuzz compiles on its own,
#                  so that none leans on an include that its unity group happens to provide;
#   headers        every project header compiles on its own, the standard includes too;
#   thread-safety  clang's thread-safety analysis over the engine's, the game's and the fuzz targets' code;
#   naming         the names the engine's and the game's .cpp files keep to themselves, against .clang-tidy;
#   lengths        no header over 600 lines but the listed ones (read from the files: no build, no clang).
#   scripts/check-clang.sh                  all of them (CI)
#   scripts/check-clang.sh --thread-safety  the analysis only (scripts/check-thread-safety.sh)
#   scripts/check-clang.sh --naming         the names only (scripts/check-naming.sh)
#   scripts/check-clang.sh --sources | --headers | --lengths   one of the others
#   scripts/check-clang.sh [--MODE] FILE... the given sources and headers only
# The compile commands come from the syntax build (build/syntax: scripts/common.sh), a clang configuration
# with every source on its own, the tests, benchmarks and fuzz targets included. Nothing is built but the
# sources that build steps write and the checked sources include (the renderer's built-in tables).
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh" --check

only=()
case "${1:-}" in
  --thread-safety | --naming | --sources | --headers) only=(--only "${1#--}"); shift ;;
  --lengths) exec python3 "$repo_root/scripts/check-sources.py" --only lengths "${@:2}" ;;
  -*) echo "usage: $0 [--thread-safety|--naming|--sources|--headers|--lengths] [FILE...]" >&2; exit 2 ;;
esac

t0=$(date +%s)
configure_syntax_build >/dev/null
cmake --build "$syntax_build" --target qv_graphics_brdf_table qv_graphics_2d_shaders >/dev/null
status=0
python3 "$repo_root/scripts/check-sources.py" "${only[@]}" "$syntax_build" "$@" || status=$?
echo "times (check-clang): $(($(date +%s) - t0))s"
exit $status
