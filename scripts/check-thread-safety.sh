#!/usr/bin/env bash
# Compile the engine's libraries with clang's thread-safety analysis, warnings as errors: a field read or
# written without the lock it is declared QV_GUARDED_BY, a lock left held on some path, or a call that
# needs a lock the caller does not hold fails here (engine/system/jobs/qv_ThreadSafety.h says how to
# annotate). Syntax only, over the unity build's sources: nothing is generated or linked, so it stays
# cheap. Uses build/clang-check (configured with clang, without tests).
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh" --fuzz

build="$repo_root/build/clang-check"
t0=$(date +%s)
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQV_BUILD_TESTS=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

# The stage must be able to fail: a field read without its lock has to be reported, or the macros no
# longer reach the compiler and every source below would pass unchecked.
if clang++ -std=c++20 -I"$repo_root" -fsyntax-only -Wthread-safety -Werror -x c++ - 2>/dev/null <<'EOF'
#include "engine/system/jobs/qv_Mutex.h"
struct Guarded {
    qvMutex lock;
    int value QV_GUARDED_BY(lock) = 0;
};
int ReadWithoutTheLock(Guarded& guarded) { return guarded.value; }
EOF
then
  echo "thread-safety: a field read without its lock was not reported; the analysis is not on" >&2
  exit 1
fi

status=0
python3 - "$build" "$jobs" <<'EOF' || status=$?
# Each engine library source of the compile database, compiled again with -fsyntax-only and the
# analysis on; the build's own warning flags are dropped so that only the analysis can fail the stage.
import concurrent.futures, json, os, shlex, subprocess, sys

build, jobs = sys.argv[1], int(sys.argv[2])
engine_objects = os.path.join(build, "engine") + os.sep
entries = [e for e in json.load(open(os.path.join(build, "compile_commands.json")))
           if e["file"].startswith(engine_objects) and e["file"].endswith((".cxx", ".cpp"))]

def check(entry):
    args, words = [], shlex.split(entry["command"])
    skip_next = False
    for word in words:
        if skip_next:
            skip_next = False
        elif word in ("-o", "-MF", "-MT"):
            skip_next = True
        elif word in ("-c", "-g", "-MD", "-Wall", "-Wextra", "-Werror") or word.startswith("-O"):
            pass
        else:
            args.append(word)
    args += ["-fsyntax-only", "-Wthread-safety", "-Werror"]
    run = subprocess.run(args, cwd=entry["directory"], capture_output=True, text=True)
    return run.returncode, run.stderr

failed = 0
with concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
    for code, errors in pool.map(check, entries):
        if code or errors:
            sys.stderr.write(errors)
        failed += code != 0
print(f"thread-safety: {len(entries)} sources, {failed} failed")
sys.exit(1 if failed else 0)
EOF
echo "times (thread-safety): $(( $(date +%s) - t0 ))s"
exit $status
