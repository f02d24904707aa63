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
    ("engine/content", "async", "front"):
        "to be untangled: async/qv_ContentLoadRequests.cpp uses front and front/qv_ContentFrontEnd.cpp uses async",
    ("engine/content", "lump", "model"):
        "to be untangled: lump/qv_LumpHierarchy.cpp uses model and model/qv_ModelMerge.cpp uses lump",
    ("engine/dynamics", "accessories", "pool"):
        "to be untangled: accessories/qv_DynAccessoryType.cpp uses pool and pool/qv_DynPool.cpp uses accessories",
    ("engine/dynamics", "events", "netstate"):
        "to be untangled: events/qv_DynEvents.cpp uses netstate and netstate/qv_DynNetStates.cpp uses events",
    ("engine/dynamics", "failures", "joints"):
        "to be untangled: failures/qv_JointFailures.cpp uses joints and joints/qv_DynWorldJoints.cpp uses failures",
    ("engine/dynamics", "history", "pool"):
        "to be untangled: history/qv_DynHistory.cpp uses pool and pool/qv_DynPool.cpp uses history",
    ("engine/dynamics", "netstate", "recorded"):
        "to be untangled: netstate/qv_DynNetSyncCheck.cpp uses recorded and recorded/qv_DynRecordedDynamicObject.cpp uses netstate",
    ("engine/dynamics", "netstate", "vehicle"):
        "to be untangled: netstate/qv_DynNetVehicleState.cpp uses vehicle and vehicle/qv_DynRecordedVehicle.cpp uses netstate",
    ("engine/graphics/data", ".", "loading"):
        "to be untangled: the root's qv_ModelRenderBuffers.cpp uses loading, and loading/qv_PendingWork.cpp includes the root's headers",
    ("engine/graphics/data", "image", "loading"):
        "to be untangled: image/qv_Image.cpp uses loading and loading/qv_ImageRequests.cpp uses image",
    ("engine/input", ".", "touch"):
        "to be untangled: the root's qv_InputPC.cpp uses touch, and touch/qv_TouchDevice.h includes the root's headers",
    ("engine/network", ".", "udp"):
        "to be untangled: udp is the socket transport under the root's messages (udp/ uses the root's packet, address, data-distribution and trace headers), and the root's local provider (qv_LocalNetProvider.cpp) opens and reads udp's sockets; the provider belongs in udp/",
    ("engine/physics", "callbacks", "core"):
        "to be untangled: the call-back registry (callbacks/qv_DynCallbackRegistry.cpp) reads core's bodies, motion and state flags, while core's bodies, integration and rest fire the call-backs and the physics record (core/qv_PhysicsState.h) holds their state",
    ("engine/physics", "collision", "core"):
        "to be untangled: collision tests core's bodies, objects and joints (39 includes), while core's bodies and objects run collision queries and the physics record holds the collision pairs",
    ("engine/physics", "collision", "step"):
        "to be untangled: collision's pair tests read step's mechanics clock, island gathering and step, while step gathers its islands and rows from collision's contacts (12 includes)",
    ("engine/physics", "core", "solver"):
        "to be untangled: the solver's rows and reports work on core's bodies, objects and record (48 includes), while core's bodies and objects report contacts and impacts and set row targets through the solver",
    ("engine/physics", "core", "step"):
        "to be untangled: the step walks core's bodies, joints and island rings (54 includes), while core's bodies start the step's island gathering and solve and read its clock",
    ("engine/physics", "core", "substances"):
        "to be untangled: substances/qv_Substances.cpp sets and reads a lump's substance through core's body holder and physics object, while core/qv_PhysicsBody.cpp starts and stops the substance table with the physics; a start-up above both ends the pair",
    ("engine/physics", "solver", "step"):
        "to be untangled: the solver's contact reports and limit rows read step's island solve, hierarchy and clock, while step builds its rows with the solver's friction, LCP and row system (22 includes)",
    ("engine/scripting", "binding", "stack"):
        "to be untangled: binding/qv_LuaClass.cpp uses stack and stack/qv_LuaWideString.h uses binding",
    ("engine/scripting", "binding", "state"):
        "to be untangled: binding/qv_LuaClass.cpp uses state and state/qv_LuaHosts.cpp uses binding",
    ("engine/scripting", "stack", "state"):
        "to be untangled: stack/qv_LuaStackTransport.cpp uses state and state/qv_LuaState.h uses stack",
    ("engine/system", "diag", "objects"):
        "to be untangled: diag keeps its records with the process-state helpers of objects (objects/qv_ProcessState.h), while the objects assert and set errors through diag; the helpers belong below both, a move that touches every library's records",
    ("engine/ui", ".", "parts"):
        "to be untangled: the root's qv_ZorvMenuItemScript.cpp uses parts, and parts/qv_ZorvMIPScene.cpp includes the root's headers",
    ("game/levels", ".", "accessories"):
        "to be untangled: the track (the root's CGameTrack) owns the accessory set, its checkpoints and its culling, while the accessories reach the current track and the level's data names (LevelDataNames.h, 14 includes); the names and the track's services they use belong below both",
    ("game/levels", ".", "lua"):
        "to be untangled: the root's level accessories (CLevelAccessories.cpp) hand out the Lua accessory handles and run the picker, while a handle (lua/CLuaAccessory.h) holds a root placement and lua/LuaAccessoryFields.cpp reads the current track",
    ("game/peds", "animation", "ped"):
        "the ped holds its animation manager and low-level animation (ped/CPed.h), and the animation code reads and drives the ped, its type and the manager (animation/CAnimationManager.cpp, animation/CLowLevelAnimation.cpp)",
    ("game/peds", "body", "ped"):
        "the ped's dynamics instance builds and cuts the body form and its lumps (ped/CPedDynamicsInstance.cpp), and the body's collision, limb, slice and impale code acts on the ped and its manager (body/CPedBodyCollisions.cpp, body/CPedImpale.cpp)",
    ("game/peds", "brains", "ped"):
        "the ped holds its random-walk brain (ped/CPed.h, ped/CPedSnapshot.h), and the brain steers the ped through the ped, its props, the manager and the sync records (brains/CPedBrainRandomWalk.cpp)",
    ("game/peds", "death", "ped"):
        "the ped's dynamics instance carries the blood effects (ped/CPedDynamicsInstance.h) and the manager and sync place blood decals and damage records (ped/CPedManager.cpp, ped/PedSync.cpp), while the death and blood code acts on the ped, its type and the manager (death/CPedDeath.cpp, death/PedBloodEffects.cpp)",
    ("game/vehicles", "attachments", "structure"):
        "the wheels, suspensions, tracks and lights hang on the structure's parts and frames (43 includes), while the structure's set-up, geometry, shape tracker, part actions, wheel slots and IK reach a part's wheel (a CComplicatedWheel: its axle state, blades and arms) through the vehicle's wheel set (7 structure files); the wheel records are the wheel parts' other half",
    ("game/vehicles", "attachments", "vehicle"):
        "the vehicle holds, sets up, steps and checksums its wheel set, tracks and lights (vehicle/object, vehicle/setup, vehicle/network), while they read and drive their vehicle's body, dynamics, owner and race (CVehicle.h in 18 attachment files); the vehicle object (CVehicle.h) is the hub that every part of the car is reached through",
    ("game/vehicles", "damage", "structure"):
        "the damage frame crumples, splits, smashes and repairs the structure's parts, welds and crumple models (80 includes), while the structure's part actions, welds, detaching and set-up play crash sounds, check the replay gates, record and log their changes and smash through damage (23 structure files): a car's structure and its damage are one model of the body",
    ("game/vehicles", "damage", "vehicle"):
        "the vehicle carries its damage state (impact details, the damage random, the collision-manager base in vehicle/object/CCollisionManager.h) and runs the damage frame, while the damage code reads and changes its vehicle's body, owner, race and state (CVehicle.h in 20 damage files, the shared record in 16); the vehicle object (CVehicle.h) is the hub that the damage reaches the car through",
    ("game/vehicles", "structure", "vehicle"):
        "the vehicle holds its car structure (through the collision-manager base), part anchors and shape diagnostics by value and drives the structure's set-up, step and checksum, while the structure's parts act on their vehicle's body, wheels, race and owner (CVehicle.h in 15 structure files, the shared record in 16); the vehicle object (CVehicle.h) is the hub that every part of the car is reached through",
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
