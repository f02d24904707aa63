#!/usr/bin/env python3
"""Header check: every project header compiles on its own, so that a missing include fails here.

  scripts/check-headers.py [BUILD_DIR] [HEADER...]   (default build/test; configured if it is not yet)

The unity builds compile several sources as one, so a header that leans on what an earlier source of its
group happened to include still builds there, until a change regroups the sources. Here each header is
the only include of a translation unit of its own: `#include "<header>"` and nothing before it (no
precompiled standard headers either, so a missing standard include fails too), parsed with
-fsyntax-only, with the compile command of the library or test binary whose folder holds it (the deepest
one: tests/engine/physics/scenes before tests/engine/physics), from the build's compile_commands.json.
Nothing is generated or linked; the headers are parsed in parallel, each once (QV_JOBS caps the jobs).
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

HEADER_SUFFIXES = {".h", ".hpp"}
# The folders that hold the project's own headers.
AREAS = ("apps", "engine", "fuzz", "game", "platform", "tests", "tools")
# Options of a compile command that name its output, its dependency file or the precompiled header it
# starts from, each with the word that follows it; options dropped on their own.
DROP_WITH_VALUE = {"-o", "-c", "-MF", "-MT", "-MQ", "-include", "-x"}
DROP = {"-MD", "-MMD", "-Winvalid-pch"}


def configure(build: Path, repo: Path):
    if (build / "compile_commands.json").exists():
        return
    command = ["cmake", "-S", str(repo), "-B", str(build), "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"]
    if not (build / "CMakeCache.txt").exists():
        command += ["-G", "Ninja"]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def commands_by_folder(build: Path, repo: Path):
    """Source folder (relative to the repo) -> the compile command of one of its target's sources, as words.

    A target's objects sit in <build>/<folder>/CMakeFiles/<target>.dir/, and its folder in the build
    mirrors its folder in the repo."""
    by_folder = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        words = shlex.split(entry["command"])
        output = words[words.index("-o") + 1] if "-o" in words else ""
        if "/CMakeFiles/" not in "/" + output:
            continue
        folder = ("/" + output).split("/CMakeFiles/")[0].strip("/")
        if folder.startswith(".."):
            continue
        # A target's first C++ source in the database (a C source's command has no C++ standard).
        if folder not in by_folder and entry["file"].endswith((".cpp", ".cxx", ".cc")):
            by_folder[folder] = words
    return by_folder


def syntax_command(words):
    args, skip = [], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in DROP_WITH_VALUE:
            skip = True
        elif word in DROP or word.startswith("-O") or word.startswith("-g"):
            pass
        else:
            args.append(word)
    return [words[0], *args, "-fsyntax-only", "-x", "c++", "-"]


def project_headers(repo: Path, build: Path):
    for area in AREAS:
        for dirpath, dirnames, filenames in os.walk(repo / area):
            here = Path(dirpath)
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("build") and (here / d) != build)
            for f in sorted(filenames):
                if Path(f).suffix in HEADER_SUFFIXES:
                    yield here / f


def main() -> int:
    repo = Path(__file__).resolve().parent.parent
    args = sys.argv[1:]
    build = Path(args.pop(0)) if args and not args[0].endswith(tuple(HEADER_SUFFIXES)) else repo / "build/test"
    build = build if build.is_absolute() else Path.cwd() / build
    configure(build, repo)
    by_folder = commands_by_folder(build, repo)
    jobs = int(os.environ.get("QV_JOBS") or os.cpu_count() or 2)
    jobs = min(jobs, len(os.sched_getaffinity(0)))

    headers = [Path(h).resolve() for h in args] if args else list(project_headers(repo, build))
    work, unowned = [], []
    for header in headers:
        rel = header.relative_to(repo)
        for folder in [rel.parent, *rel.parent.parents]:
            words = by_folder.get(folder.as_posix())
            if words:
                work.append((rel, words))
                break
        else:
            unowned.append(rel)

    def compile_alone(header: Path, words):
        return subprocess.run(syntax_command(words), cwd=build, capture_output=True, text=True,
                              input=f'#include "{header}"\n')

    def check(item):
        rel, words = item
        run = compile_alone(repo / rel, words)
        return rel, run.returncode, run.stderr

    # The check must be able to fail: a header that uses a standard container without its include has to
    # be reported, or the commands no longer compile what they are given and every header would pass.
    if work:
        with tempfile.TemporaryDirectory() as probe_dir:
            probe = Path(probe_dir) / "probe.h"
            probe.write_text("#pragma once\ninline int ProbeSize(const std::vector<int>& v) { return int(v.size()); }\n")
            if compile_alone(probe, work[0][1]).returncode == 0:
                print("headers: a header without the include it needs compiled; the check is not on",
                      file=sys.stderr)
                return 1

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
        for rel, code, report in pool.map(check, work):
            if code:
                failed.append(rel)
                sys.stderr.write(f"{rel}: does not compile on its own (an include is missing)\n{report}")
    for rel in unowned:
        print(f"headers: {rel} lies in no library's or program's folder; not checked", file=sys.stderr)
    print(f"headers: {len(work)} headers, each compiled on its own; {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
