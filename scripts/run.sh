#!/usr/bin/env bash
# Install what is missing, build the game (Release) and run its main job on data/sample: in a real window on
# a desktop, where the player plays; headless (no display, QV_HEADLESS, "-headless") a whole race of the
# sample that nobody drives (see scripts/common.sh), then the results and where the logs and the picture
# went. Game options follow the command (scripts/run.sh -use_zads 0).
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh"
build="$repo_root/build/release"
# Sources grouped into unity groups as the tests' and CI's builds group them (CMAKE_UNITY_BUILD, the same
# QV_UNITY_BATCH, the standard headers precompiled): what CI has built is what this builds.
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON -DQV_PCH_STD=ON \
  -DQV_BUILD_TESTS=OFF -DQV_ASSERTS=OFF >/dev/null
# In a terminal the build shows its one status line; otherwise (a log, CI) it goes to a log of its own,
# shown when it fails, so that what the run prints is what it did.
if [[ -t 1 ]]; then
  cmake --build "$build" -j "$jobs" --target wrakkmonger
else
  echo "run.sh: building the game (Release, $build; its output: $build/build.log)"
  if ! cmake --build "$build" -j "$jobs" --target wrakkmonger >"$build/build.log" 2>&1; then
    tail -n 40 "$build/build.log"
    echo "run.sh: the build failed; its output: $build/build.log" >&2
    exit 1
  fi
fi
sample="$repo_root/data/sample"
cd "$sample"

headless=no
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" || ( -n "${QV_HEADLESS:-}" && "${QV_HEADLESS:-}" != 0 ) ]]; then headless=yes; fi
for arg in "$@"; do [[ $arg == -headless ]] && headless=yes; done

# The session and script logs go to RUNLOGS unless the options name a folder of their own ("-dumplogs"
# without a folder makes a dated one). The game takes the last of an option given twice.
args=("$@")
logs=RUNLOGS
dumplogs=no
picture=""
config=""
for ((i = 0; i < ${#args[@]}; i++)); do
  next="${args[i + 1]:-}"
  [[ $next == -* ]] && next=""
  case "${args[i]}" in
    -dumplogs) dumplogs=yes; logs="$next" ;;
    -screenshot) picture="$next" ;;
    -use_config) config=given ;;
  esac
done
if [[ $dumplogs == no ]]; then args=(-dumplogs "$logs" "${args[@]}"); fi
if [[ $headless == yes ]]; then
  # Each setting can be given in the environment instead (QV_SCRIPTED_KEYS= presses nothing).
  export QV_COMPUTER_DRIVERS="${QV_COMPUTER_DRIVERS:-1}"
  export QV_FIXED_FRAME_MS="${QV_FIXED_FRAME_MS:-$qv_headless_frame_ms_default}"
  export QV_CLOSE_AFTER_RESULTS_FRAMES="${QV_CLOSE_AFTER_RESULTS_FRAMES:-$qv_headless_close_after_results_default}"
  export QV_CLOSE_AFTER_FRAMES="${QV_CLOSE_AFTER_FRAMES:-$qv_headless_close_after_frames_default}"
  export QV_HEADLESS_DISPLAY="${QV_HEADLESS_DISPLAY:-$qv_headless_display_default}"
  export QV_SCRIPTED_KEYS="${QV_SCRIPTED_KEYS-$qv_scripted_keys_default}"
  # Its display settings (the headless monitor's mode) are not the player's: it keeps a configuration of
  # its own, headless_run.lua beside config.lua.
  if [[ -z $config ]]; then args+=(-use_config headless_run); fi
  if [[ -z $picture && -n $logs ]]; then
    picture="$logs/race.png"
    args+=(-screenshot "$picture")
  fi
fi

started=$(date +%s)
SECONDS=0
status=0
"$build/apps/wrakkmonger/wrakkmonger" "${args[@]}" || status=$?
took=$SECONDS

# A dated folder is the newest session log made by this run.
if [[ -z $logs ]]; then
  logs=$(find . -maxdepth 2 -name SESSION_LOG.TXT -newermt "@$started" -printf '%T@ %h\n' 2>/dev/null |
         sort -n | tail -n 1 | cut -d' ' -f2- | sed 's|^\./||')
fi
where() { if [[ $1 == /* ]]; then echo "$1"; else echo "data/sample/$1"; fi; }
session_log="$logs/SESSION_LOG.TXT"
if [[ -n $logs && -f $session_log ]]; then
  python3 "$repo_root/scripts/race-results.py" "$session_log" ${picture:+"$picture" "$(where "$picture")"} || true
fi
echo "run.sh: logs in $(where "${logs:-?}") (SESSION_LOG.TXT: start-up and the race; SCRIPT_LOG.TXT: what could not be loaded); the engine's in data/sample/LOGS"
echo "run.sh: the game ran ${took} s and exited with status $status"
exit $status
