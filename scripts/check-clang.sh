#!/usr/bin/env bash
# The clang checks of the engine's and the game's sources, as errors:
#   thread-safety  clang's thread-safety analysis: a field read or written without the lock it is
#                  declared QV_GUARDED_BY, a lock left held on some path, or a call that needs a lock the
#                  caller does not hold (engine/system/jobs/qv_ThreadSafety.h says how to annotate);
#   naming         the names a source file keeps to itself, against the repo's .clang-tidy (fields
#                  camelBack, private and protected ones m_..., file-scope variables g_..., thread-local
#                  ones t_..., constants k...). Only declarations in the engine's and the game's .cpp files
#                  are checked: what a header declares is API and keeps the names its subsystem gives it.
#   scripts/check-clang.sh                  both, in one clang pass per source (CI)
#   scripts/check-clang.sh --thread-safety  the analysis only (scripts/check-thread-safety.sh)
#   scripts/check-clang.sh --naming         the names only (scripts/check-naming.sh)
# Both parse the same sources, the engine's and the game's unity sources of the clang build (build/clang,
# which the fuzz targets are built in too: scripts/common.sh), so together they are one clang-tidy run with
# the analysis's warnings made errors: a compiler error is reported wherever it lies, so the analysis still
# covers the headers while the naming check keeps to the .cpp files (its header filter). The fuzz targets'
# sources are parsed too, under the analysis (clang is the only compiler that builds them, so a source of
# theirs that it rejects fails here rather than in the next fuzz run). Syntax only: nothing is generated
# or linked, so it stays cheap.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh" --fuzz

thread_safety=1
naming=1
label="thread-safety+naming"
case "${1:-}" in
  "") ;;
  --thread-safety) naming=0; label="thread-safety" ;;
  --naming) thread_safety=0; label="naming" ;;
  *) echo "usage: $0 [--thread-safety|--naming]" >&2; exit 2 ;;
esac

build="$clang_build"
t0=$(date +%s)
configure_clang_build >/dev/null
# The sources written by build steps that the checked sources include (the renderer's built-in lookup
# table): nothing else is built.
cmake --build "$build" --target qv_graphics_brdf_table qv_graphics_2d_shaders >/dev/null

# How a source is checked, the probe and every source alike: clang-tidy when the names are checked (the
# analysis's flags passed on to its compiler), clang++ -fsyntax-only for the analysis alone (clang-tidy
# will not run without a check of its own). The build's own warnings are not errors here, only the
# analysis's, so that nothing but these checks can fail the stage.
analysis=(-Wno-error -Wthread-safety -Werror=thread-safety)
if ((!thread_safety)); then analysis=(); fi

# Each check must be able to fail: a field read without its lock and a snake_case field have to be
# reported, or the macros or the configuration no longer reach clang and every source below would pass
# unchecked.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
cp "$repo_root/.clang-tidy" "$probe_dir/.clang-tidy"
cat > "$probe_dir/probe.cpp" <<'EOF'
#include "engine/system/jobs/qv_Mutex.h"
namespace {
struct Probe {
    qvMutex lock;
    int value QV_GUARDED_BY(lock) = 0;
    int snake_field = 0;
};
}  // namespace
int ProbeRead(Probe& probe) { return probe.value + probe.snake_field; }
EOF
if ((naming)); then
  probe_report=$(clang-tidy --quiet "${analysis[@]/#/--extra-arg=}" "$probe_dir/probe.cpp" -- -std=c++20 \
                   -I"$repo_root" 2>&1 || true)
else
  probe_report=$(clang++ -fsyntax-only "${analysis[@]}" -std=c++20 -I"$repo_root" "$probe_dir/probe.cpp" 2>&1 || true)
fi
if ((thread_safety)) && ! grep -q "requires holding mutex" <<<"$probe_report"; then
  echo "thread-safety: a field read without its lock was not reported; the analysis is not on" >&2
  exit 1
fi
if ((naming)) && ! grep -q "readability-identifier-naming" <<<"$probe_report"; then
  echo "naming: a snake_case field was not reported; the naming check is not on" >&2
  exit 1
fi

status=0
python3 - "$build" "$jobs" "$repo_root" "$label" "$naming" "${analysis[@]}" <<'PY' || status=$?
# Each engine and game unity source of the compile database (they include the .cpp files), and the fuzz
# targets' sources (fuzz/fuzz_*.cpp, built with clang only, so this is where a source of theirs that clang
# rejects fails; the test build links the same entry points with the replay driver). clang-tidy takes the
# source's command from the database, with the header filter on the engine's and the game's .cpp files so
# that what they include from headers keeps its names; clang++ gets the source's command without its
# output, dependency, optimisation and warning options, for the analysis alone and for the fuzz sources
# (their names are the fuzz harness's, not a library's).
import concurrent.futures, json, os, re, shlex, subprocess, sys

build, jobs, root, label = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
naming, analysis = sys.argv[5] == "1", sys.argv[6:]
areas = ("engine", "game")
fuzz_sources = os.path.join(root, "fuzz") + os.sep
database = json.load(open(os.path.join(build, "compile_commands.json")))
entries = [e for e in database
           if e["file"].startswith(tuple(os.path.join(build, area) + os.sep for area in areas))
           or (e["file"].startswith(fuzz_sources) and os.path.basename(e["file"]).startswith("fuzz_"))]
header_filter = "^" + re.escape(root) + "/(" + "|".join(areas) + r")/.*\.cpp$"

def clang_tidy(entry):
    return naming and not entry["file"].startswith(fuzz_sources)

def command(entry):
    if clang_tidy(entry):
        return (["clang-tidy", "--quiet", "-p", build, "--header-filter=" + header_filter]
                + ["--extra-arg=" + flag for flag in analysis] + [entry["file"]])
    args, skip_next = [], False
    for word in shlex.split(entry["command"]):
        if skip_next:
            skip_next = False
        elif word in ("-o", "-MF", "-MT"):
            skip_next = True
        elif word in ("-c", "-g", "-MD", "-Wall", "-Wextra", "-Werror") or word.startswith("-O"):
            pass
        else:
            args.append(word)
    return args + ["-fsyntax-only"] + analysis

def check(entry):
    run = subprocess.run(command(entry), cwd=entry["directory"], capture_output=True, text=True)
    # clang-tidy reports on its standard output; clang++ on its error output.
    return run.returncode, run.stdout if clang_tidy(entry) else run.stderr, clang_tidy(entry)

failed = 0
with concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
    for code, report, tidy in pool.map(check, entries):
        if code or (report and not tidy):
            sys.stderr.write(report)
        failed += code != 0
print(f"{label}: {len(entries)} sources, {failed} failed")
sys.exit(1 if failed else 0)
PY
echo "times ($label): $(( $(date +%s) - t0 ))s"
exit $status
