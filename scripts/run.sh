#!/usr/bin/env bash
# Install what is missing, build the game (Release) and run its main job on data/sample (headless without a
# display; in a real window on a desktop), then say where its logs went and what it loaded.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh"
build="$repo_root/build/release"
# Sources grouped into unity groups as the tests' and CI's builds group them (CMAKE_UNITY_BUILD, the same
# QV_UNITY_BATCH, the standard headers precompiled): what CI has built is what this builds.
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON -DQV_PCH_STD=ON \
  -DQV_BUILD_TESTS=OFF -DQV_ASSERTS=OFF
cmake --build "$build" -j "$jobs" --target wrakkmonger
sample="$repo_root/data/sample"
cd "$sample"
# Headless (no display, QV_HEADLESS, "-headless") there is no player to close the window: the run closes it
# after this many racing frames of its race (or, bounding a run that never races, this many frames). On a
# desktop the player plays until they quit or close the window.
headless=no
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" || ( -n "${QV_HEADLESS:-}" && "${QV_HEADLESS:-}" != 0 ) ]]; then headless=yes; fi
for arg in "$@"; do [[ $arg == -headless ]] && headless=yes; done
# Nor anyone at the keyboard: the select key, pressed on the legal notice, the start screen and the race
# set-up, takes the run into a race on the sample level, where the accelerator is held until the window
# closes (QV_SCRIPTED_KEYS= presses nothing).
if [[ $headless == yes ]]; then
  export QV_CLOSE_AFTER_RACE_FRAMES="${QV_CLOSE_AFTER_RACE_FRAMES:-$qv_close_after_race_frames_default}"
  export QV_CLOSE_AFTER_FRAMES="${QV_CLOSE_AFTER_FRAMES:-$qv_close_after_frames_default}"
  export QV_SCRIPTED_KEYS="${QV_SCRIPTED_KEYS-$qv_scripted_keys_default}"
fi

# The session and script logs go to RUNLOGS unless the options name a folder of their own ("-dumplogs"
# without a folder makes a dated one). The game takes the last of an option given twice.
args=("$@")
logs=RUNLOGS
loose=no
dumplogs=no
for ((i = 0; i < ${#args[@]}; i++)); do
  next="${args[i + 1]:-}"
  [[ $next == -* ]] && next=""
  case "${args[i]}" in
    -dumplogs) dumplogs=yes; logs="$next" ;;
    -use_zads) [[ ${next:-0} =~ ^[+-]?0*([^0-9].*)?$ ]] && loose=yes || loose=no ;;
  esac
done
if [[ $dumplogs == no ]]; then args=(-dumplogs "$logs" "${args[@]}"); fi
started=$(date +%s)
status=0
"$build/apps/wrakkmonger/wrakkmonger" "${args[@]}" || status=$?

# A dated folder is the newest session log made by this run.
if [[ -z $logs ]]; then
  logs=$(find . -maxdepth 2 -name SESSION_LOG.TXT -newermt "@$started" -printf '%T@ %h\n' 2>/dev/null |
         sort -n | tail -n 1 | cut -d' ' -f2- | sed 's|^\./||')
fi
where="data/sample/${logs:-?}"
[[ $logs == /* ]] && where="$logs"
echo "run.sh: logs in $where (SESSION_LOG.TXT: the start-up steps; SCRIPT_LOG.TXT: what could not be loaded), the engine's in data/sample/LOGS"
script_log="$logs/SCRIPT_LOG.TXT"
if [[ -n $logs && -f $script_log ]]; then
  if [[ $loose == yes ]]; then
    from="the loose folders Data_Core/Content and Data_Misc"
  else
    from="the archives of ZAD ($(cd ZAD 2>/dev/null && ls -- *.zad 2>/dev/null | tr '\n' ' ' | sed 's/ $//')) and Data_Misc"
  fi
  missing=$(grep -o 'Could not load "[^"]*"' "$script_log" | cut -d'"' -f2 || true)
  count=$(printf '%s' "$missing" | grep -c . || true)
  packages=$(printf '%s\n' "$missing" | grep -c '^frontend\.' || true)
  others=$(printf '%s\n' "$missing" | grep -v '^frontend\.' | grep . | tr '\n' ' ' | sed 's/ $//' || true)
  summary="run.sh: loaded the scripts, texts and tables from $from; $count scripts not loaded ($packages menu packages"
  if [[ -n $others ]]; then summary+="; also: $others"; fi
  summary+=")"
  if grep -q 'WARNING! Modified ZADs' "$script_log"; then summary+="; the archives differ from the release's: saving is off"; fi
  echo "$summary"
fi
session_log="$logs/SESSION_LOG.TXT"
if [[ -n $logs && -f $session_log ]]; then
  menus=$(grep -o 'Menu entered: [^[:cntrl:]]*' "$session_log" | cut -d' ' -f3 | tr '\n' ' ' | sed 's/ $//; s/ / > /g' || true)
  races=$(grep -c 'Starting Race Session' "$session_log" || true)
  echo "run.sh: menus entered: ${menus:-none}; races started: ${races:-0}"
  # What the race did, as its own lines in the session log say it.
  started=$(grep -o 'Race progress: started with [0-9]* cars, [0-9]* checkpoints' "$session_log" | tail -n 1 || true)
  if [[ -n $started ]]; then
    echo "run.sh: the race ${started#Race progress: }"
    grep -o 'Race result: player .*' "$session_log" | sed 's/^Race result: /run.sh:   /' || true
    grep -o "Race result: the human's car.*" "$session_log" | sed 's/^Race result: /run.sh: /' || true
    updates=$(grep -o 'Race result: [0-9]* racing updates' "$session_log" | tail -n 1 | grep -o '[0-9]*' || true)
    finished=$(grep -c 'Race progress: player .* finished at' "$session_log" || true)
    echo "run.sh: ${finished:-0} cars finished in ${updates:-?} racing frames"
  elif [[ ${races:-0} -gt 0 ]]; then
    echo "run.sh: the race never left its set-up and count-down"
  fi
fi
exit $status
