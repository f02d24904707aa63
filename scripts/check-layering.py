#!/usr/bin/env python3
"""Layering check: every library and program includes only headers of libraries below it.

  scripts/check-layering.py [BUILD_DIR]      (default build/test; configured if it is not yet)

A file belongs to the target whose folder holds it (the deepest one: tests/engine/physics/scenes before
tests/engine/physics). An include of another target's header is allowed when that target is among the
includer's link dependencies, direct or not, as CMake resolved them; a program's header (a test binary's
helpers) when the includer links everything that program links, so that the helpers of a library's tests
serve the tests of the libraries above it. Two libraries that depend on each other are a cycle and fail
too.

Targets, folders, include paths and dependencies come from CMake's file API (codemodel), so a new
qv_library() or qv_test() is checked as soon as its folder is configured, with no edit here.
"""
import json
import os
import re
import subprocess
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".inl", ".cpp", ".cc", ".c"}


def load_codemodel(build: Path, repo: Path):
    """Returns (targets by name, repo root) from the file API reply, configuring first if needed."""
    query = build / ".cmake/api/v1/query/codemodel-v2"
    reply = build / ".cmake/api/v1/reply"
    if not query.exists() or not reply.is_dir():
        query.parent.mkdir(parents=True, exist_ok=True)
        query.touch()
        configure = ["cmake", "-S", str(repo), "-B", str(build)]
        if not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
    index = max(reply.glob("index-*.json"))
    codemodel_file = json.loads(index.read_text())["reply"]["codemodel-v2"]["jsonFile"]
    codemodel = json.loads((reply / codemodel_file).read_text())
    root = Path(codemodel["paths"]["source"])
    config = codemodel["configurations"][0]

    raw = [json.loads((reply / t["jsonFile"]).read_text()) for t in config["targets"]]
    names = {t["id"]: t["name"] for t in raw}
    targets = {}
    for t in raw:
        folder = t["paths"]["source"]
        if folder == ".":
            continue  # a target declared at the top would own the whole tree
        includes = [Path(i["path"]) for group in t.get("compileGroups", []) for i in group.get("includes", [])]
        sources = {(root / s["path"]).resolve() for s in t.get("sources", []) if not s.get("isGenerated")}
        targets[t["name"]] = {
            "type": t["type"],
            "folder": (root / folder).resolve(),
            "deps": {names[d["id"]] for d in t.get("dependencies", []) if d["id"] in names},
            "includes": list(dict.fromkeys(includes or [root])),
            "sources": sources,
            "artifacts": [(build / a["path"]).resolve() for a in t.get("artifacts", [])],
        }
    return targets, root


def owner_finder(targets):
    """Maps a file to the target that owns it, or None (third-party, generated, or a shared folder)."""
    by_folder = {}
    for name, t in targets.items():
        by_folder.setdefault(t["folder"], []).append(name)

    def owner(path: Path):
        for folder in [path.parent, *path.parent.parents]:
            names = by_folder.get(folder)
            if not names:
                continue
            if len(names) == 1:
                return names[0]
            # Several programs in one folder (benchmarks, fuzz targets): a source belongs to the one that
            # compiles it, a header to none of them.
            listed = [n for n in names if path in targets[n]["sources"]]
            return listed[0] if len(listed) == 1 else None
        return None

    return owner


def source_files(root: Path, build: Path):
    skip = {".git", build.resolve()}
    for dirpath, dirnames, filenames in os.walk(root):
        here = Path(dirpath)
        dirnames[:] = [d for d in dirnames
                       if d not in skip and (here / d).resolve() not in skip and not d.startswith("build")]
        for f in filenames:
            if Path(f).suffix in SOURCE_SUFFIXES:
                yield (here / f).resolve()


def resolve(include: str, including: Path, search: list):
    for base in [including.parent, *search]:
        candidate = (base / include)
        if candidate.is_file():
            return candidate.resolve()
    return None


def main() -> int:
    repo = Path(__file__).resolve().parent.parent
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else repo / "build/test"
    if not build.is_absolute():
        build = Path.cwd() / build
    targets, root = load_codemodel(build, repo)
    owner = owner_finder(targets)

    def below(other, me):
        if other == me or other in targets[me]["deps"]:
            return True
        return targets[other]["type"] == "EXECUTABLE" and targets[other]["deps"] <= targets[me]["deps"]

    problems = []
    for a, ta in sorted(targets.items()):
        for b in sorted(ta["deps"]):
            if b in targets and a in targets[b]["deps"] and a < b:
                problems.append(f"{a} and {b} depend on each other (a cycle: one of them holds a type that "
                                f"belongs lower)")

    for path in source_files(root, build):
        me = owner(path)
        if me is None:
            continue
        text = path.read_text(errors="replace")
        for m in INCLUDE.finditer(text):
            target_file = resolve(m.group(1), path, targets[me]["includes"])
            if target_file is None:
                continue
            other = owner(target_file)
            if other is None or below(other, me):
                continue
            line = text.count("\n", 0, m.start()) + 1
            problems.append(f"{path.relative_to(root)}:{line}: includes {target_file.relative_to(root)} of "
                            f"{other}, which is not below {me} (declare the dependency if it is below; "
                            f"otherwise the code belongs in another library)")

    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"layering: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    print(f"layering: {len(targets)} targets, every include points downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
