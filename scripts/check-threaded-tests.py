#!/usr/bin/env python3
"""Threaded-tests check: every test that starts a thread runs under ThreadSanitizer.

  scripts/check-threaded-tests.py BUILD_DIR CENSUS_DIR

The ThreadSanitizer stage of CI builds and runs only the test binaries listed in cmake/QvThreadedTests.cmake
(label qv_threaded): a binary whose tests run on one thread cannot race, and leaving it out saves that
stage its build and its run. This keeps the list true. CENSUS_DIR holds what scripts/thread-census.c noted while the tests ran
(scripts/test.sh --thread-census): for each process that started a thread, its executable and those of its
ancestors. A process belongs to the nearest test binary among them, so threads of a child process (a
forked scenario, the game program that a test starts) count for the test that started it. A test that
started a thread without the label fails the check; a labelled one that started none is only reported,
since a test may start its threads on some machines only.
"""
import json
import os
import subprocess
import sys
from pathlib import Path

LABEL = "qv_threaded"


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    build, census = Path(sys.argv[1]).resolve(), Path(sys.argv[2])
    listing = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                                        capture_output=True, text=True).stdout)
    tests_by_exe = {}
    labelled = set()
    for test in listing.get("tests", []):
        command = test.get("command") or []
        if not command:
            continue
        tests_by_exe.setdefault(os.path.realpath(command[0]), []).append(test["name"])
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS" and LABEL in prop.get("value", []):
                labelled.add(test["name"])

    threaded = set()
    for note in census.iterdir() if census.is_dir() else []:
        for exe in note.read_text(errors="replace").splitlines():
            names = tests_by_exe.get(os.path.realpath(exe))
            if names:
                threaded.update(names)
                break

    missing = sorted(threaded - labelled)
    idle = sorted(labelled - threaded)
    for name in missing:
        print(f"threaded tests: {name} starts threads but is not in cmake/QvThreadedTests.cmake, so "
              f"ThreadSanitizer never runs it: add its binary there", file=sys.stderr)
    for name in idle:
        print(f"threaded tests: {name} is in cmake/QvThreadedTests.cmake but started no thread here")
    print(f"threaded tests: {len(threaded)} of {len(tests_by_exe)} test binaries start threads; "
          f"{len(missing)} of them missing from the list")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
