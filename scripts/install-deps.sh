#!/usr/bin/env bash
# The one list of Debian packages the project needs. Installs only what is missing; runs
# `apt-get update` once, and only when something has to be installed.
#   scripts/install-deps.sh          build and test packages
#   scripts/install-deps.sh --bench  also the peer libraries the benchmarks compare against
#   scripts/install-deps.sh --fuzz   also clang, its sanitizer/libFuzzer runtimes and clang-tidy
#   scripts/install-deps.sh --check  what the source checks need (scripts/check-clang.sh): clang, clang-tidy,
#                                    clang's own headers (the naming check is a clang plugin) and Google
#                                    Benchmark's headers, so that the benchmarks' sources are parsed too
#                                    (their peer libraries are optional)
# Options combine.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config python3
  liblua5.1-0-dev libexpat1-dev libpugixml-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libboost-dev
  liblz4-dev libxxhash-dev libdeflate-dev libssl-dev
  libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri
  libsdl2-dev libx11-dev
  libmpg123-dev libmp3lame-dev
  libgtest-dev libgmock-dev
  xvfb xdotool
)
bench_packages=(
  libbenchmark-dev libmimalloc-dev libtbb-dev libglm-dev libeigen3-dev libfmt-dev
  libzip-dev libminizip-dev libbullet-dev libqhull-dev libicu-dev libmeshoptimizer-dev libnanoflann-dev librecast-dev
  libharfbuzz-dev fonts-dejavu-core libsquish-dev libstb-dev libabsl-dev libgsl-dev libenet-dev
  libirrlicht-dev libcgal-dev libcairo2-dev
)
fuzz_packages=(
  clang libclang-rt-14-dev clang-tidy
)
check_packages=(
  clang libclang-rt-14-dev clang-tidy libclang-14-dev llvm-14-dev libbenchmark-dev
)
for option in "$@"; do
  case "$option" in
    --bench) packages+=("${bench_packages[@]}") ;;
    --fuzz) packages+=("${fuzz_packages[@]}") ;;
    --check) packages+=("${check_packages[@]}") ;;
    *) echo "usage: $0 [--bench] [--fuzz] [--check]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${#missing[@]} missing Debian packages: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
# The package manager's progress goes to a log, shown only when something fails.
log=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX.log")
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo_cmd[@]}" apt-get update -q >"$log" 2>&1; then
  echo "install-deps: the package lists could not be updated (apt-get update); its output: $log" >&2
  exit 1
fi
# Only the packages named, at the versions the lists give: nothing installed already is upgraded, and no
# recommended extras come along.
if ! "${sudo_cmd[@]}" apt-get install -y -q --no-upgrade --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
  unknown=()
  for p in "${missing[@]}"; do
    apt-cache show "$p" >/dev/null 2>&1 || unknown+=("$p")
  done
  if ((${#unknown[@]})); then
    echo "install-deps: no such package in the package lists: ${unknown[*]}; the package manager's output: $log" >&2
  else
    echo "install-deps: installing failed (one of: ${missing[*]}); the package manager's output: $log" >&2
  fi
  exit 1
fi
rm -f "$log"
