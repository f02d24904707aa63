#!/usr/bin/env bash
# Check the names a source file keeps to itself against the repo's .clang-tidy (fields camelBack, private
# and protected ones m_..., file-scope variables g_..., thread-local ones t_..., constants k...), as
# errors. Only declarations in the engine's .cpp files are checked: what a header declares is API and
# keeps the names its subsystem gives it. Uses build/clang-check (configured with clang, without tests),
# as the thread-safety stage does.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh" --fuzz

build="$repo_root/build/clang-check"
t0=$(date +%s)
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQV_BUILD_TESTS=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

# The stage must be able to fail: a snake_case field has to be reported, or the configuration no longer
# reaches clang-tidy and every source below would pass unchecked.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
cp "$repo_root/.clang-tidy" "$probe_dir/.clang-tidy"
printf 'namespace {\nstruct Probe {\n    int snake_field = 0;\n};\n}  // namespace\nint ProbeRead() { return Probe{}.snake_field; }\n' \
  > "$probe_dir/probe.cpp"
if clang-tidy --quiet "$probe_dir/probe.cpp" -- -std=c++20 >/dev/null 2>&1; then
  echo "naming: a snake_case field was not reported; the naming check is not on" >&2
  exit 1
fi

status=0
python3 - "$build" "$jobs" "$repo_root" <<'PY' || status=$?
# Each engine unity source of the compile database (they include the .cpp files), checked with the
# header filter on the engine's .cpp files, so that what they include from headers is left alone.
import concurrent.futures, json, os, re, subprocess, sys

build, jobs, root = sys.argv[1], int(sys.argv[2]), sys.argv[3]
files = [e["file"] for e in json.load(open(os.path.join(build, "compile_commands.json")))
         if e["file"].startswith(os.path.join(build, "engine") + os.sep)]
header_filter = "^" + re.escape(os.path.join(root, "engine")) + r"/.*\.cpp$"

def check(path):
    run = subprocess.run(["clang-tidy", "--quiet", "-p", build, "--header-filter=" + header_filter, path],
                         capture_output=True, text=True)
    return run.returncode, run.stdout

failed = 0
with concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
    for code, report in pool.map(check, files):
        if code:
            sys.stderr.write(report)
        failed += code != 0
print(f"naming: {len(files)} sources, {failed} failed")
sys.exit(1 if failed else 0)
PY
echo "times (naming): $(( $(date +%s) - t0 ))s"
exit $status
