#!/usr/bin/env python3
"""The benchmarks' smoke run: builds every benchmark program in a build that has the engine already and runs
each once, as briefly as Google Benchmark allows, to show that it still links, runs and agrees with its peers.

    scripts/bench-smoke.py BUILD_DIR [--jobs N] [--timeout SECONDS] [--programs REGEX] [--no-build]

BUILD_DIR is a configured build (CI: build/asan, right after its tests). The script turns its benchmarks on
(-DQV_BUILD_BENCH=ON: the engine's objects stay as they are, only the programs' own sources compile and the
programs link) and builds and runs every program the build lists (BUILD_DIR/bench/programs.txt), a batch at
a time, each batch run while the next builds, each program with --benchmark_min_time=0 and one repetition:
one iteration of each benchmark, or the iterations it fixes itself. Each benchmark checks after its loop that its side computed the
expected answer, the answer every side must reach (bench/qv_BenchCheck.h), and a mismatch aborts the program.

In a sanitized build the few sizes SANITIZED_SKIPS names (a benchmark whose one iteration takes minutes
there) are left out; a smaller size of the same benchmark runs. It fails on a program that is missing, exits non-zero or on a signal (a failed check aborts), prints a
sanitizer's report, outlasts the timeout, stops a benchmark with an error, or runs no benchmark at all. The
programs run several at a time (--jobs, default QV_JOBS or the processors), each in a fresh folder of its
own, with the tests' environment: the platform client's state in that folder, the render device recording,
the sanitizers' suppression lists. Every program's output is kept in BUILD_DIR/bench-smoke/<program>.log.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Benchmarks a sanitized build leaves out, each with its reason: a smaller size of the same benchmark runs,
# so the code and its check still do. Only for a size whose one iteration takes minutes there.
SANITIZED_SKIPS = {
    # The 5,000-box pile takes about a minute in the Release build and three under ASan+UBSan; the same
    # scene with 100 and 1,000 boxes runs on every side. The walled pen of 5,000 boxes, which has no
    # smaller size, takes the engine's side past the program's ten minutes there: it runs in the Release
    # table (scripts/bench-table.py) alone.
    "bench_physics_scenes": "(ScenePile|ScenePen)_.*/5000/",
}
# Programs whose one run takes longest under the sanitizers, started first so that the others fill the
# processors around them (only the order changes).
LONGEST_FIRST = ["bench_physics_scenes", "bench_ground_height", "bench_race_crowd", "bench_frustum_capture",
                 "bench_race_simulation", "bench_race_frame", "bench_peds", "bench_audio_update"]
# What a sanitizer prints when it finds something (the process may still exit 0 where it recovers).
SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer|ThreadSanitizer)|WARNING: ThreadSanitizer|"
                              r"runtime error: |SUMMARY: UndefinedBehaviorSanitizer")


def cache_value(build, key):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


def environment(build, home):
    env = dict(os.environ)
    # As every test runs (cmake/QvOptions.cmake): private platform client state, the recording render device.
    env.update({"QV_GALAXY_HOME": os.path.join(home, "galaxy-home"), "QV_GALAXY_USER": "tester",
                "QV_RENDER_BACKEND": "record", "LP_NUM_THREADS": "2", "XDG_RUNTIME_DIR": home, "HOME": home})
    sanitize = cache_value(build, "QV_SANITIZE")
    support = os.path.join(REPO, "tests", "support")
    if sanitize == "address":
        env["LSAN_OPTIONS"] = ("suppressions=%s/lsan-suppressions.txt:print_suppressions=0:intercept_tls_get_addr=0"
                               % support)
    elif sanitize == "thread":
        env["TSAN_OPTIONS"] = ("halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=%s/tsan-suppressions.txt"
                               % support)
    return env


def run_program(build, program, logs, timeout, sanitized):
    """(program, failure or None, benchmarks run, seconds)."""
    name = os.path.basename(program)
    skip = ["--benchmark_filter=-" + SANITIZED_SKIPS[name]] if sanitized and name in SANITIZED_SKIPS else []
    if not os.access(program, os.X_OK):
        return name, "not built", 0, 0.0
    home = tempfile.mkdtemp(prefix="qv-bench-smoke-")
    os.chmod(home, 0o700)
    out = os.path.join(home, "results.json")
    log_path = os.path.join(logs, name + ".log")
    t0 = time.monotonic()
    failure = None
    try:
        with open(log_path, "w", encoding="utf-8") as log:
            try:
                proc = subprocess.run([program, "--benchmark_min_time=0", "--benchmark_repetitions=1",
                                       "--benchmark_out=" + out, "--benchmark_out_format=json"] + skip,
                                      cwd=home, env=environment(build, home), stdin=subprocess.DEVNULL,
                                      stdout=log, stderr=subprocess.STDOUT, timeout=timeout)
                if proc.returncode < 0:
                    failure = "killed by signal %d" % -proc.returncode
                elif proc.returncode:
                    failure = "exit status %d" % proc.returncode
            except subprocess.TimeoutExpired:
                failure = "still running after %d s" % timeout
        seconds = time.monotonic() - t0
        with open(log_path, encoding="utf-8", errors="replace") as log:
            text = log.read()
        mismatch = re.search(r"RESULT MISMATCH.*", text)
        if mismatch:
            failure = mismatch.group(0) + (" (%s)" % failure if failure else "")
        elif SANITIZER_REPORT.search(text) and not failure:
            failure = "a sanitizer's report"
        ran = 0
        errors = []
        try:
            with open(out, encoding="utf-8") as f:
                data = json.load(f)
            for run in data.get("benchmarks", []):
                if run.get("run_type", "iteration") != "iteration":
                    continue
                if run.get("error_occurred"):
                    errors.append("%s: %s" % (run.get("name"), run.get("error_message", "error")))
                else:
                    ran += 1
        except (OSError, ValueError):
            pass
        if not failure and errors:
            failure = "stopped with an error: " + "; ".join(errors)
        if not failure and ran == 0:
            failure = "ran no benchmark"
        return name, failure, ran, seconds
    finally:
        shutil.rmtree(home, ignore_errors=True)


def build_programs(build, jobs, names):
    """Builds the named programs, going on past a failure (a program it could not build is "not built")."""
    keep_going = ["-k", "0"] if cache_value(build, "CMAKE_GENERATOR") == "Ninja" else ["-k"]
    subprocess.run(["cmake", "--build", build, "-j", str(jobs), "--target"] + names + ["--"] + keep_going)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("QV_JOBS", os.cpu_count() or 2)))
    parser.add_argument("--timeout", type=int, default=600, help="seconds one program may take (default 600)")
    parser.add_argument("--programs", default="", help="a regex over program names: run only those")
    parser.add_argument("--no-build", action="store_true", help="run what is built, without configuring or building")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        sys.exit("bench-smoke: %s is not a configured build" % build)
    jobs = max(1, args.jobs)

    t0 = time.monotonic()
    if not args.no_build:
        subprocess.run(["cmake", "-S", REPO, "-B", build, "-DQV_BUILD_BENCH=ON"], check=True,
                       stdout=subprocess.DEVNULL)
    listing = os.path.join(build, "bench", "programs.txt")
    if not os.path.exists(listing):
        sys.exit("bench-smoke: %s lists no programs (configured with -DQV_BUILD_BENCH=ON?)" % listing)
    with open(listing, encoding="utf-8") as f:
        programs = [line.strip() for line in f if line.strip()]
    if args.programs:
        programs = [p for p in programs if re.search(args.programs, os.path.basename(p))]
    if not programs:
        sys.exit("bench-smoke: no program to run")
    logs = os.path.join(build, "bench-smoke")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)

    sanitized = cache_value(build, "QV_SANITIZE") != ""
    order = sorted(programs, key=lambda p: LONGEST_FIRST.index(os.path.basename(p))
                   if os.path.basename(p) in LONGEST_FIRST else len(LONGEST_FIRST))
    # Built a few at a time, each run as soon as its batch is linked, so that the runs start while the rest
    # compiles. At most `waiting` programs are built and not yet run.
    batch = max(4, 2 * jobs)
    waiting = threading.BoundedSemaphore(2 * batch)
    lock = threading.Lock()
    failed = []
    counts = {"benchmarks": 0}

    def run_and_report(program):
        try:
            try:
                name, failure, ran, seconds = run_program(build, program, logs, args.timeout, sanitized)
            except Exception as e:  # a fault of this script counts against the program, never passes it
                name, failure, ran, seconds = os.path.basename(program), "the smoke run failed: %r" % e, 0, 0.0
            with lock:
                counts["benchmarks"] += ran
                if failure:
                    failed.append(name)
                    print("bench-smoke: FAILED %s (%.1f s): %s" % (name, seconds, failure), flush=True)
                    with open(os.path.join(logs, name + ".log"), encoding="utf-8", errors="replace") as log:
                        tail = log.read().splitlines()[-25:]
                    print("\n".join("    " + line for line in tail), flush=True)
                else:
                    print("bench-smoke: ok %s: %d benchmarks in %.1f s" % (name, ran, seconds), flush=True)
        finally:
            waiting.release()

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for i in range(0, len(order), batch):
            names = order[i:i + batch]
            for _ in names:
                waiting.acquire()
            if not args.no_build:
                build_programs(build, jobs, [os.path.basename(p) for p in names])
            for program in names:
                pool.submit(run_and_report, program)
    t1 = time.monotonic()
    print("bench-smoke: %d programs, %d benchmarks run, %d programs failed%s; %d s (logs in %s)"
          % (len(programs), counts["benchmarks"], len(failed), (": " + " ".join(sorted(failed))) if failed else "",
             t1 - t0, logs))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
