#!/usr/bin/env python3
"""Layering check: every library and program includes only headers of libraries below it.

  scripts/check-layering.py [BUILD_DIR]      (default build/test; configured if it is not yet)

A file belongs to the target whose folder holds it (the deepest one: tests/engine/physics/scenes before
tests/engine/physics). An include of another target's header is allowed when that target is among the
includer's link dependencies, direct or not, as CMake resolved them; a program's header (a test binary's
helpers) when the includer links everything that program links, so that the helpers of a library's tests
serve the tests of the libraries above it. Two libraries that depend on each other are a cycle and fail
too.

Inside each library the same holds between its sub-folders: the include graph between the folders
directly below the library's folder (and its root folder, "."; a folder that is a library of its own is
not part of it) must have no pair of folders that include each other both ways, so that the sub-folders
stand in an order. A two-way pair fails unless SUBFOLDER_EXCEPTIONS lists it with its reason; a listed
pair that no longer includes both ways fails too, so that the list says what is true. --subfolders prints
every library's two-way pairs (listed or not) and their count.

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

# Two-way pairs of sub-folders that stay for now: (library folder, folder, folder) -> why. The folders of a
# pair are in sorted order; "." is the library's root folder.
SUBFOLDER_EXCEPTIONS = {
    ("engine/content", "lump", "model"):
        "the models are drawn, merged, cut into shapes and solids, edited and made into primitives over the lumps that carry them (model/qv_ModelDraw.cpp, qv_ModelMerge.cpp, qv_ModelShapes.cpp, qv_ModelPrimitives.cpp, 12 files), and a material installs its part of the lump hooks (model/qv_Material.cpp), while the lumps load, gather, pass, ray-cast and form the models they carry (lump/qv_LumpFile.cpp, qv_LumpRayCast.cpp, qv_FormLumps.cpp, 8 files): the scene graph and the mesh data it carries are one concept split in two",
    ("engine/physics", "collision", "core"):
        "collision tests core's bodies, objects and joints, while the physics record (core/qv_PhysicsState.h) holds the collision routines' state by value (the pair under test, the world collision state, the caches' default face page), the step's scratch (core/qv_PhysScratch.cpp) is sized by collision's contact rows, a new world takes the caches' default face page (core/qv_PhysicsBody.cpp) and a dying body frees its collision cache (core/qv_PhysicsObject.cpp): those records and the cache's life belong with the bodies that own them, a move of the contact row and the cache records below both",
    ("engine/scripting", "binding", "stack"):
        "the typed stack pushes and reads bound values through the value boxes, value classes and class cores of the bindings (stack/qv_LuaStack.cpp, qv_LuaStackTransport.cpp, qv_LuaWideString.h), and its variadic tables are built of the bindings' accessors and collections (stack/qv_LuaVariadicTable.h), while every binding pushes and reads through the stack (37 includes): the two are the one value transport between the engine and Lua",
    ("engine/scripting", "binding", "state"):
        "a state keeps its host objects in the bindings' value boxes, registers the type registry and the global properties as its layer starts and binds the content interface as a class (state/qv_LuaHosts.cpp, qv_LuaLayer.cpp, qv_LuaContentInterface.h), while the bindings reach their state, hosts and guard (binding/qv_LuaClass.h, qv_LuaValueBox.cpp, 12 includes): a bound class lives in a state that is made of bound classes",
    ("game/peds", "animation", "ped"):
        "the animation is the ped's own motion, driven from both ends at once: the ped holds its animation manager, queue and low-level animation by value (ped/CPed.h, ped/CPedSnapshot.h) and its sync records save and replay the animation's bones, splines and dead frames (ped/PedSync.cpp), while the low-level animation steps the ped it belongs to (its frame events, history, brain heading, freeze, fall and parking, animation/CLowLevelAnimation.cpp) and raises those sync records, the animation manager picks by its ped's type definition, filters, voice and the manager's random generator and conditions (animation/CAnimationManager.cpp), and the animation folder defines the manager's loading and matching of the animation files (animation/PedAnimFiles.cpp): one walking ped, whose state and whose motion read each other every step",
    ("game/vehicles", "attachments", "structure"):
        "the wheels, suspensions, tracks and lights hang on the structure's parts and frames (17 attachment files, 38 includes), while the structure's set-up, geometry, shape tracker, part actions, body shape, wheel slots and IK reach a wheel part's own wheel (a CComplicatedWheel: its axle state, blades, arms and pose; 7 structure files): a wheel part and its wheel are one piece of the car, kept in two folders",
    ("game/vehicles", "damage", "structure"):
        "the damage frame crumples, splits, smashes and repairs the structure's parts, welds and crumple models (21 damage files, 93 includes), while the structure's part actions, welds, detaching, geometry and set-up play crash sounds, smash, split and log their changes through the damage and their vehicle's damage object (20 structure files): a car's structure and its damage are one model of the body",
}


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


def subfolder_of(path: Path, folder: Path) -> str:
    """The folder directly below the library's folder that holds path, or "." for the root folder."""
    parts = path.relative_to(folder).parts
    return parts[0] if len(parts) > 1 else "."


def two_way_pairs(edges):
    """{library: {(a, b) sorted: (an include a -> b, an include b -> a)}} from {(library, a, b): example}."""
    pairs = {}
    for (library, a, b), example in edges.items():
        if a < b and (library, b, a) in edges:
            pairs.setdefault(library, {})[(a, b)] = (example, edges[(library, b, a)])
    return pairs


def subfolder_problems(pairs, verbose):
    problems, listed = [], set()
    total = sum(len(p) for p in pairs.values())
    for library in sorted(pairs):
        for (a, b), (there, back) in sorted(pairs[library].items()):
            key = (library, a, b)
            reason = SUBFOLDER_EXCEPTIONS.get(key)
            if verbose:
                print(f"{library}: {a} <-> {b} ({there}; {back})" + (f" [excepted: {reason}]" if reason else ""))
            if reason:
                listed.add(key)
                continue
            problems.append(f"{library}: the sub-folders {a} and {b} include each other ({there}; {back}): move "
                            f"what both need below them, or list the pair in SUBFOLDER_EXCEPTIONS with its reason")
    for key in sorted(set(SUBFOLDER_EXCEPTIONS) - listed):
        problems.append(f"{key[0]}: {key[1]} and {key[2]} no longer include each other both ways: take the pair "
                        f"out of SUBFOLDER_EXCEPTIONS")
    if verbose:
        print(f"sub-folders: {total} two-way pair(s) in {len(pairs)} librar{'y' if len(pairs) == 1 else 'ies'}, "
              f"{len(listed)} of them excepted")
    return problems


def main() -> int:
    repo = Path(__file__).resolve().parent.parent
    args = [a for a in sys.argv[1:] if a != "--subfolders"]
    verbose = len(args) != len(sys.argv) - 1
    build = Path(args[0]) if args else repo / "build/test"
    if not build.is_absolute():
        build = Path.cwd() / build
    targets, root = load_codemodel(build, repo)
    owner = owner_finder(targets)

    def below(other, me):
        if other == me or other in targets[me]["deps"]:
            return True
        return targets[other]["type"] == "EXECUTABLE" and targets[other]["deps"] <= targets[me]["deps"]

    problems = []
    subfolder_edges = {}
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
            if other == me and targets[me]["type"] != "EXECUTABLE":
                folder = targets[me]["folder"]
                here, there = subfolder_of(path, folder), subfolder_of(target_file, folder)
                if here != there:
                    line = text.count("\n", 0, m.start()) + 1
                    subfolder_edges.setdefault((str(folder.relative_to(root)), here, there),
                                               f"{path.relative_to(root)}:{line}")
            if other is None or below(other, me):
                continue
            line = text.count("\n", 0, m.start()) + 1
            problems.append(f"{path.relative_to(root)}:{line}: includes {target_file.relative_to(root)} of "
                            f"{other}, which is not below {me} (declare the dependency if it is below; "
                            f"otherwise the code belongs in another library)")

    problems += subfolder_problems(two_way_pairs(subfolder_edges), verbose)

    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"layering: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    print(f"layering: {len(targets)} targets, every include points downwards, and no two sub-folders of a "
          f"library include each other but the {len(SUBFOLDER_EXCEPTIONS)} excepted pairs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
