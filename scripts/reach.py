#!/usr/bin/env python3
"""The reach census of the running game (scripts/reach.sh builds the coverage build and calls this).

  scripts/reach.py run BUILD [RUN...]
                                  the main job's four sample runs (or those named) in the coverage build
                                  BUILD (build/reach), as scripts/check-main-job.py runs them; each run
                                  writes its counts under BUILD/runs/<run> (GCOV_PREFIX), so that the runs'
                                  counts stay apart (and several reach.py may run different runs at once)
  scripts/reach.py report BUILD [LIBRARY...]
                                  the census from those counts: the table on the standard output, and with
                                  it the functions of the LIBRARY folders named (engine/system, ...) that
                                  never ran though they have a product caller; every library's list and
                                  the table go to BUILD/reach-report.txt
  scripts/reach.py --probe        the reporter's own checks of its parsing, on small made-up listings

The runs: "menus", the headless run of scripts/run.sh (the select key through the menus into a race on the
sample level that every car, driven by the computer, runs to its finish, then the results screen, after
which the window closes itself), "bench", `-bench sample:race_lap -bench_replay` (the race, then its
recording played back), "arena", `-bench arena:race_derby` (the arena's derby), the two benchmarks run
as the benchmark is run, on the virtual clock of 40 ms steps (QV_FIXED_FRAME_MS), to their end or
QV_REACH_BENCH_FRAMES frames when it is set, and "network", the race of two programs over loop-back to both
cars' finish (both programs' counts added up in the one run). Each has QV_MAIN_JOB_TIMEOUT seconds (900); a run that is killed writes no
counts, and the census says so. Each run's logs are kept in BUILD/runs/<run>-logs (the network run's under
host/ and join/; the session log's "Race activity" lines count what the race showed).

What is counted: the functions gcc's coverage (`gcov --json-format`) knows in the objects linked into the
game (the objects a run wrote counts for), each under the library whose CMake target's folder holds its
source or header (engine/system, game/peds, ...); a function inlined into several objects is one function,
its counts added up. A function ran when any run counted it. The standard library and generated sources
are left out.

The call graph comes from the objects' relocations (`objdump -rt`; the build puts each function and each
datum in a section of its own, so a relocation's section names the function or datum that refers). A
function has a product caller when another function of the game calls it or takes its address, directly or
through data that such a function refers to (a class's virtual table, which its constructors refer to; a
table of function pointers). For each function that has one but never ran the census names the run that ran
one of its callers: "menus", "bench", "arena", "network", those of them joined by "+", "all", or "neither" (its callers
did not run in any). The functions
gcov leaves out (those the compiler writes: implicit constructors, static initialisers) are not counted;
one of them that calls stands for its own callers, and a static initialiser ran in every run (the C runtime
starts it), so what it registers has a caller that ran. main has no product caller.

A tool to find what is built but idle, not a gate: it exits 0 whatever the shares are.
"""
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import defaultdict
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
RUNS = ("menus", "bench", "arena", "network")
BENCH_FRAMES = os.environ.get("QV_REACH_BENCH_FRAMES", "0")
# The benchmark races' step on the virtual clock, as the benchmark is run: on the real clock a slow coverage
# build races only a part of them within its frames.
BENCH_STEP_MS = "40"
NAME_WIDTH = 150


def load_script(file_name, module_name):
    """Another script of scripts/ as a module (their names have hyphens)."""
    spec = importlib.util.spec_from_file_location(module_name, REPO / "scripts" / file_name)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# ---------------------------------------------------------------------------------------------------------
# Parsing


def repo_path(name):
    """A source path as gcov gives it (relative to the compile's folder, or absolute; the build maps the
    repo root to "." in the paths it writes) -> its path in the repo, or None (outside it, or generated
    in a build folder)."""
    path = Path(name)
    if path.is_absolute():
        if not path.is_relative_to(REPO):
            return None
        path = path.relative_to(REPO)
    parts = [p for p in path.parts if p not in (".", "..")]
    if not parts or parts[0] == "build":
        return None
    return "/".join(parts)


def parse_gcov(text):
    """gcov --json-format --stdout output (one document a line) -> [(object, file, name, demangled, line,
    count)], where object is the data file's path without its .gcda/.gcno suffix."""
    functions = []
    for line in text.splitlines():
        if not line.strip():
            continue
        document = json.loads(line)
        data_file = document.get("data_file", "")
        obj = re.sub(r"\.gc(da|no)$", "", data_file)
        for entry in document.get("files", []):
            file = repo_path(entry["file"])
            for f in entry.get("functions", []):
                functions.append((obj, file, f["name"], f.get("demangled_name", f["name"]), f.get("start_line", 0),
                                  int(f.get("execution_count", 0))))
    return functions


SYMBOL = re.compile(r"^[0-9a-f]+ (.{7}) (\S+)\t[0-9a-f]+ (?:\.hidden )?(\S+)$")
RELOCATIONS_FOR = re.compile(r"^RELOCATION RECORDS FOR \[(.*)\]:$")
RELOCATION = re.compile(r"^[0-9a-f]+ (\S+) +(\S+)$")
SKIPPED_SECTIONS = re.compile(r"^\.(debug|eh_frame|gcc_except_table|note|comment|init_array|fini_array|ctors|dtors)")


def parse_objdump(text):
    """`objdump -rtw OBJECT` -> (symbols, relocations): symbols {name: (local, kind, section)} with kind
    "F" (function), "O" (datum) or "S" (a section's own symbol), relocations [(section, target name)]."""
    symbols = {}
    relocations = []
    section = None
    in_symbols = False
    for line in text.splitlines():
        if line.startswith("SYMBOL TABLE:"):
            in_symbols, section = True, None
            continue
        header = RELOCATIONS_FOR.match(line)
        if header:
            in_symbols = False
            section = None if SKIPPED_SECTIONS.match(header.group(1)) else header.group(1)
            continue
        if in_symbols:
            m = SYMBOL.match(line)
            if not m:
                continue
            flags, where, name = m.groups()
            kind = "S" if flags[5] == "d" else "F" if flags[6] == "F" else "O" if flags[6] == "O" else None
            if where == "*UND*" or kind is None:
                continue
            symbols[name] = (flags[0] == "l", kind, where)
        elif section:
            m = RELOCATION.match(line)
            if m and m.group(1) != "TYPE":
                relocations.append((section, re.sub(r"[+-]0x[0-9a-f]+$", "", m.group(2))))
    return symbols, relocations


# ---------------------------------------------------------------------------------------------------------
# The census


class Graph:
    """The game's functions and data, named by symbol (a local symbol by object and symbol), and who refers to
    whom."""

    def __init__(self):
        self.refers = defaultdict(set)   # referrer -> targets
        self.kind = {}                   # node -> "F" or "O"
        self.local = set()               # (object, name) of the local symbols
        self.alias = {}                  # node -> the one name of the function it shares a section with

    def node(self, obj, name):
        """The node of a symbol named in an object (after every object is added: aliases as one)."""
        node = (obj, name) if (obj, name) in self.local else name
        return self.alias.get(node, node)

    def add_object(self, obj, symbols, relocations):
        by_section = defaultdict(list)
        for name, (local, kind, section) in symbols.items():
            if name.startswith("__gcov") or kind == "S":
                continue
            if local:
                self.local.add((obj, name))
            by_section[section].append(name)
            self.kind[self.node(obj, name)] = kind
        # Functions sharing a section are one function under several names (a constructor's or a
        # destructor's complete and base object forms): gcov counts one of them, callers call either.
        for names in by_section.values():
            functions = sorted((self.node(obj, n) for n in names if symbols[n][1] == "F"), key=str)
            for other in functions[1:]:
                self.alias.setdefault(other, self.alias.get(functions[0], functions[0]))

        def resolve(name):
            # A section's own symbol (the assembler's form for a local symbol) stands for what it holds.
            if name.startswith("."):
                return [self.node(obj, n) for n in by_section.get(name, [])]
            if name.startswith("__gcov"):
                return []
            return [self.node(obj, name)]

        for section, target in relocations:
            for referrer in (self.node(obj, n) for n in by_section.get(section, [])):
                for t in resolve(target):
                    if t != referrer:
                        self.refers[referrer].add(t)

    def callers(self, counted=None):
        """{function: the functions that refer to it, directly or through data they refer to}. With counted
        (the functions gcov counts), a function it does not count (one the compiler wrote for a class, such
        as an implicit constructor, which gcov leaves out) stands for its own callers, as data does."""
        referrers = defaultdict(set)
        for source, targets in self.refers.items():
            source = self.alias.get(source, source)
            for t in targets:
                t = self.alias.get(t, t)
                if t != source:
                    referrers[t].add(source)
        result = {}
        for target in list(referrers):
            if self.kind.get(target, "F") != "F":
                continue
            found, seen, queue = set(), {target}, list(referrers[target])
            while queue:
                r = queue.pop()
                if r in seen:
                    continue
                seen.add(r)
                if self.kind.get(r) == "O" or (counted is not None and r not in counted):
                    queue.extend(referrers.get(r, ()))
                else:
                    found.add(r)
            result[target] = found
        return result


STARTUP = re.compile(r"^(_GLOBAL__sub_I_|_Z\d+__static_initialization_and_destruction_)")


def library_of(file, folders):
    """The library folder (the deepest listed) that holds a repo file, or None."""
    best = None
    for folder in folders:
        if file == folder or file.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def census(functions_by_run, graph, folders, runs=RUNS):
    """(rows, idle): rows [(library, functions, ran in each run..., ran in any)] and idle
    {library: [(demangled, file, line, a caller's name, callers, reached)]} for the functions that never ran
    but have a product caller."""
    counts = defaultdict(lambda: [0] * len(runs))    # node -> count in each run
    where = {}                                       # node -> (library, file, line, demangled)
    for index, run in enumerate(runs):
        for obj, file, name, demangled, line, count in functions_by_run.get(run, []):
            node = graph.node(obj, name)
            counts[node][index] += count
            library = library_of(file, folders) if file else None
            if library and node not in where:
                where[node] = (library, file, line, demangled)
    demangled_of = {}
    # The static initialisers gcov leaves out: the C runtime runs every linked object's at the start of a run.
    for node, kind in graph.kind.items():
        obj, name = node if isinstance(node, tuple) else (None, node)
        if kind == "F" and STARTUP.match(name):
            counts[node] = [1 if functions_by_run.get(run) else 0 for run in runs]
            demangled_of[node] = f"the static initialisation of {Path(obj or name).name}"
    for run in runs:
        for obj, _file, name, demangled, _line, _count in functions_by_run.get(run, []):
            demangled_of.setdefault(graph.node(obj, name), demangled)
    callers = graph.callers(set(counts))
    rows = defaultdict(lambda: [0] * (len(runs) + 2))
    idle = defaultdict(list)
    for node, (library, file, line, demangled) in where.items():
        row = rows[library]
        row[0] += 1
        ran = [c > 0 for c in counts[node]]
        for index, r in enumerate(ran):
            row[1 + index] += r
        row[-1] += any(ran)
        if any(ran):
            continue
        mine = sorted(callers.get(node, ()), key=str)
        if not mine:
            continue
        reached = [run for index, run in enumerate(runs)
                   if any(counts[c][index] > 0 for c in mine if c in counts)]
        if len(reached) == len(runs):
            label = "both" if len(runs) == 2 else "all"
        else:
            label = "+".join(reached) if reached else "neither"
        first = next((c for c in mine if c in counts and any(counts[c])), mine[0])
        caller_name = demangled_of.get(first, first[1] if isinstance(first, tuple) else first)
        if re.search(r"D0Ev$", node[1] if isinstance(node, tuple) else node):
            demangled += " [deleting]"  # gcov names a class's two destructors alike
        idle[library].append((demangled, file, line, caller_name, len(mine), label))
    return [(lib, *rows[lib]) for lib in sorted(rows)], idle


def format_report(rows, idle, notes, runs=RUNS):
    out = []
    for note in notes:
        out.append(f"reach: {note}")
    header = ["library", "functions", *(f"ran:{r}" for r in runs), "ran", "share", "idle+caller"]
    table = []
    totals = [0] * (len(runs) + 2)
    for lib, *numbers in rows:
        totals = [a + b for a, b in zip(totals, numbers)]
        table.append([lib, *map(str, numbers), f"{100 * numbers[-1] / max(numbers[0], 1):.0f}%",
                      str(len(idle.get(lib, ())))])
    table.append(["all", *map(str, totals), f"{100 * totals[-1] / max(totals[0], 1):.0f}%",
                  str(sum(len(v) for v in idle.values()))])
    widths = [max(len(r[i]) for r in [header, *table]) for i in range(len(header))]
    lines = [" ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths)))
             for r in [header, *table]]
    listing = []
    for lib in sorted(idle):
        listing.append(f"{lib}: {len(idle[lib])} functions with a product caller that never ran")
        for demangled, file, line, caller, callers, reached in sorted(idle[lib], key=lambda e: (e[1], e[2])):
            more = f" (+{callers - 1})" if callers > 1 else ""
            listing.append(f"  {file}:{line} {demangled[:NAME_WIDTH]}")
            listing.append(f"      caller reached: {reached}; caller: {caller[:NAME_WIDTH]}{more}")
    return out + lines, listing


# ---------------------------------------------------------------------------------------------------------
# Commands


def run_all(build, names=RUNS):
    job = load_script("check-main-job.py", "check_main_job")
    exe = build / "apps" / "wrakkmonger" / "wrakkmonger"
    if not exe.exists():
        sys.exit(f"reach: {exe} is not built")
    # The menus run is scripts/run.sh's headless one, which closes itself after its race's results.
    plans = {"menus": (job.menus_environment(), ["-screenshot", job.PICTURE], None),
             "bench": ({"QV_CLOSE_AFTER_FRAMES": BENCH_FRAMES, "QV_FIXED_FRAME_MS": BENCH_STEP_MS},
                       ["-bench", "sample:race_lap", "-bench_replay"], None),
             "arena": ({"QV_CLOSE_AFTER_FRAMES": BENCH_FRAMES, "QV_FIXED_FRAME_MS": BENCH_STEP_MS},
                       ["-bench", "arena:race_derby"], None)}
    strip = str(len(build.parts) - 1)
    with tempfile.TemporaryDirectory(prefix="reach.") as work:
        for name in names:
            prefix = build / "runs" / name
            shutil.rmtree(prefix, ignore_errors=True)
            prefix.mkdir(parents=True)
            counts = {"GCOV_PREFIX": str(prefix), "GCOV_PREFIX_STRIP": strip}
            if name == "network":
                # Both programs write into the one prefix: gcov's run-time adds a program's counts to those
                # already in a file, under the file's lock.
                failures, _lines = job.network_race(exe, Path(work), counts, build / "runs" / f"{name}-logs")
            else:
                env, args, close_after = plans[name]
                # The run's logs are kept beside its counts: the session log says what its race did.
                failures, _lines = job.run(name, exe, Path(work), {**env, **counts}, args, close_after,
                                           build / "runs" / f"{name}-logs")
            # Not a gate: a run's faults are check-main-job.py's to judge; the census only needs its counts.
            for failure in failures:
                print(f"reach: {name}: {failure}", file=sys.stderr)
            written = sum(1 for _ in prefix.rglob("*.gcda"))
            print(f"reach: {name}: counts written for {written} objects", flush=True)


def gcov_run(build, run):
    """The functions of one run's counts, read by gcov beside the build's notes files."""
    prefix = build / "runs" / run
    data = sorted(prefix.rglob("*.gcda"))
    for gcda in data:
        notes = build / gcda.relative_to(prefix).with_suffix(".gcno")
        link = gcda.with_suffix(".gcno")
        if notes.exists() and not link.exists():
            link.symlink_to(notes)
    functions = []
    with tempfile.TemporaryDirectory(prefix="reach-gcov.") as cwd:
        for start in range(0, len(data), 50):
            batch = [str(d) for d in data[start:start + 50]]
            ended = subprocess.run(["gcov", "--json-format", "--stdout", "--demangled-names", *batch], cwd=cwd,
                                   capture_output=True, text=True, errors="replace")
            if ended.returncode != 0:
                sys.exit(f"reach: gcov failed on {batch[0]}...: {ended.stderr[-2000:]}")
            functions.extend(parse_gcov(ended.stdout))
    # The object each count belongs to: the build's, not the run's copy.
    return [(str(build / Path(obj).relative_to(prefix)) if obj.startswith(str(prefix)) else obj, *rest)
            for obj, *rest in functions], {str(build / d.relative_to(prefix).with_suffix(".o")) for d in data}


def report(build, only):
    layering = load_script("check-layering.py", "check_layering")
    targets, _root = layering.load_codemodel(build, REPO)
    folders = sorted({str(t["folder"].relative_to(REPO)) for t in targets.values()
                      if t["type"] in ("STATIC_LIBRARY", "OBJECT_LIBRARY", "EXECUTABLE")
                      and t["folder"].is_relative_to(REPO)})
    functions_by_run, linked, notes = {}, set(), []
    for run in RUNS:
        if not (build / "runs" / run).is_dir():
            notes.append(f"{run}: no counts (scripts/reach.sh runs it first)")
            continue
        functions, objects = gcov_run(build, run)
        if not objects:
            notes.append(f"{run}: the run wrote no counts (killed, or it never ended normally)")
        functions_by_run[run] = functions
        linked |= objects
    graph = Graph()
    for obj in sorted(linked):
        base = re.sub(r"\.o$", "", obj)
        listing = subprocess.run(["objdump", "-rtw", obj], capture_output=True, text=True, errors="replace",
                                 check=True).stdout
        graph.add_object(base, *parse_objdump(listing))
    rows, idle = census(functions_by_run, graph, folders)
    unknown = [lib for lib in only if lib not in folders]
    if unknown:
        sys.exit(f"reach: not a library folder: {' '.join(unknown)} (they are: {' '.join(folders)})")
    table, listing = format_report(rows, idle, notes)
    (build / "reach-report.txt").write_text("\n".join(listing + [""] + table) + "\n")
    _table, shown = format_report(rows, {lib: v for lib, v in idle.items() if lib in only}, [])
    print("\n".join(shown + ([""] if shown else []) + table))
    print(f"reach: every library's functions with a product caller that never ran: {build / 'reach-report.txt'}")


# ---------------------------------------------------------------------------------------------------------
# The probe: the parsing and the census on small made-up listings.

PROBE_OBJDUMP = """
a.o:     file format elf64-x86-64

SYMBOL TABLE:
0000000000000000 l    df *ABS*\t0000000000000000 unity_0_cxx.cxx
0000000000000000 l    d  .text._ZL6helperv\t0000000000000000 .text._ZL6helperv
0000000000000000 l     F .text._ZL6helperv\t0000000000000010 _ZL6helperv
0000000000000000 g     F .text._Z4mainv\t0000000000000020 _Z4mainv
0000000000000000 l     O .bss.__gcov0._Z4mainv\t0000000000000008 __gcov0._Z4mainv
0000000000000000 g     F .text._ZN4Shape4drawEv\t0000000000000010 _ZN4Shape4drawEv
0000000000000000 g     F .text._ZN4ShapeC2Ev\t0000000000000010 _ZN4ShapeC2Ev
0000000000000000 g     F .text._ZN4ShapeC2Ev\t0000000000000010 _ZN4ShapeC1Ev
0000000000000000  w    O .data.rel.ro._ZTV4Shape\t0000000000000018 _ZTV4Shape
0000000000000000 g     F .text._ZN4Shape6createEv\t0000000000000010 _ZN4Shape6createEv
0000000000000000 l     F .text._Z41__static_initialization_and_destruction_0ii\t0000000000000010 _Z41__static_initialization_and_destruction_0ii
0000000000000000 g     F .text._Z6atinitv\t0000000000000010 _Z6atinitv
0000000000000000 g     F .text._Z4idlev\t0000000000000010 _Z4idlev
0000000000000000 g     F .text._Z5orphv\t0000000000000010 _Z5orphv
0000000000000000 g     F .text._ZN4Shape4moveEv\t0000000000000010 .hidden _ZN4Shape4moveEv
0000000000000000         *UND*\t0000000000000000 _Z8externalv

RELOCATION RECORDS FOR [.text._Z4mainv]:
OFFSET           TYPE              VALUE
0000000000000005 R_X86_64_PC32     .bss.__gcov0._Z4mainv+0x0000000000000004
000000000000000a R_X86_64_PC32     .text._ZL6helperv-0x0000000000000004
000000000000000f R_X86_64_PLT32    _ZN4ShapeC1Ev-0x0000000000000004
0000000000000014 R_X86_64_PLT32    _Z8externalv-0x0000000000000004

RELOCATION RECORDS FOR [.text._ZN4Shape6createEv]:
OFFSET           TYPE              VALUE
0000000000000003 R_X86_64_PLT32    _ZN4ShapeC1Ev-0x0000000000000004

RELOCATION RECORDS FOR [.text._Z41__static_initialization_and_destruction_0ii]:
OFFSET           TYPE              VALUE
0000000000000003 R_X86_64_32S      _Z6atinitv

RELOCATION RECORDS FOR [.text._ZN4ShapeC2Ev]:
OFFSET           TYPE              VALUE
0000000000000003 R_X86_64_32S      _ZTV4Shape+0x0000000000000010

RELOCATION RECORDS FOR [.data.rel.ro._ZTV4Shape]:
OFFSET           TYPE              VALUE
0000000000000010 R_X86_64_64       _ZN4Shape4drawEv

RELOCATION RECORDS FOR [.text._ZL6helperv]:
OFFSET           TYPE              VALUE
0000000000000003 R_X86_64_PLT32    _Z4idlev-0x0000000000000004
0000000000000008 R_X86_64_PLT32    _ZN4Shape4moveEv-0x0000000000000004

RELOCATION RECORDS FOR [.text._ZN4Shape4moveEv]:
OFFSET           TYPE              VALUE
0000000000000003 R_X86_64_PLT32    _ZN4Shape4moveEv-0x0000000000000004

RELOCATION RECORDS FOR [.eh_frame]:
OFFSET           TYPE              VALUE
0000000000000020 R_X86_64_PC32     .text._Z5orphv
"""

# A second object with a local function of the same name as a.o's, which nothing calls.
PROBE_OBJDUMP_B = """
SYMBOL TABLE:
0000000000000000 l     F .text._ZL6helperv\t0000000000000010 _ZL6helperv
"""


def probe_gcov(data_file, counts):
    files = defaultdict(list)
    for file, name, count in counts:
        files[file].append({"name": name, "demangled_name": name.upper(), "start_line": 3,
                            "execution_count": count})
    return json.dumps({"data_file": data_file, "current_working_directory": str(REPO / "build" / "reach"),
                       "files": [{"file": f, "functions": fs} for f, fs in files.items()]})


def probe():
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append(f"{what}: got {got!r}, want {want!r}")

    # Source paths as gcov writes them.
    cwd = str(REPO / "build" / "reach")
    for name, want in [("engine/system/a.cpp", "engine/system/a.cpp"),
                       ("../../engine/system/a.h", "engine/system/a.h"),
                       ("./game/peds/b.cpp", "game/peds/b.cpp"),
                       (str(REPO / "game/hud/c.cpp"), "game/hud/c.cpp"),
                       ("/usr/include/c++/12/cmath", None),
                       ("build/reach/generated.cpp", None)]:
        check(f"repo_path({name})", repo_path(name), want)
    # The deepest library folder wins; a file outside every library has none.
    folders = ["engine/graphics", "engine/graphics/render", "game/peds"]
    for file, want in [("engine/graphics/render/x.cpp", "engine/graphics/render"),
                       ("engine/graphics/y.h", "engine/graphics"), ("game/pedtypes/z.cpp", None),
                       ("game/peds/w/v.cpp", "game/peds")]:
        check(f"library_of({file})", library_of(file, folders), want)
    # The symbol table and the relocations.
    symbols, relocations = parse_objdump(PROBE_OBJDUMP)
    check("local function", symbols.get("_ZL6helperv"), (True, "F", ".text._ZL6helperv"))
    check("weak datum", symbols.get("_ZTV4Shape"), (False, "O", ".data.rel.ro._ZTV4Shape"))
    check("hidden function", symbols.get("_ZN4Shape4moveEv"), (False, "F", ".text._ZN4Shape4moveEv"))
    check("undefined symbols are not the object's", "_Z8externalv" in symbols, False)
    check("relocations (unwind tables skipped)", len(relocations), 11)
    check("addend dropped", relocations[1], (".text._Z4mainv", ".text._ZL6helperv"))
    # The call graph: a section symbol is the function in that section, a local function is its object's,
    # the vtable's method is called by whoever refers to the vtable, a self call is no caller.
    graph = Graph()
    graph.add_object("a", symbols, relocations)
    graph.add_object("b", *parse_objdump(PROBE_OBJDUMP_B))
    callers = graph.callers()
    check("caller through a section symbol", callers.get(("a", "_ZL6helperv")), {"_Z4mainv"})
    check("caller through a vtable", callers.get("_ZN4Shape4drawEv"), {"_ZN4ShapeC1Ev"})
    check("aliases are one function", callers.get("_ZN4ShapeC1Ev"), {"_Z4mainv", "_ZN4Shape6createEv"})
    check("self call", callers.get("_ZN4Shape4moveEv"), {("a", "_ZL6helperv")})
    check("no caller from unwind tables", callers.get("_Z5orphv"), None)
    counted = {"_Z4mainv", ("a", "_ZL6helperv"), "_ZN4Shape6createEv", "_ZN4Shape4drawEv"}
    check("an uncounted caller stands for its callers", graph.callers(counted).get("_ZN4Shape4drawEv"),
          {"_Z4mainv", "_ZN4Shape6createEv"})
    check("the gcov counters are no data", [t for t in graph.refers["_Z4mainv"] if "gcov" in str(t)], [])
    # gcov's documents, and the census over both runs.
    a_file = "../../game/peds/a.cpp"
    menus = probe_gcov(cwd + "/a.gcda", [(a_file, "_Z4mainv", 1), (a_file, "_ZL6helperv", 2),
                                         (a_file, "_ZN4ShapeC2Ev", 0), (a_file, "_ZN4Shape4drawEv", 0),
                                         (a_file, "_Z4idlev", 0), (a_file, "_Z5orphv", 0),
                                         (a_file, "_ZN4Shape4moveEv", 0), (a_file, "_Z6atinitv", 0),
                                         ("/usr/include/c++/12/cmath", "_ZSt4fabsf", 5)])
    menus += "\n" + probe_gcov(cwd + "/b.gcda", [("engine/system/b.cpp", "_ZL6helperv", 0)])
    bench = probe_gcov(cwd + "/a.gcda", [(a_file, "_Z4mainv", 1), (a_file, "_ZN4ShapeC2Ev", 3),
                                         (a_file, "_Z4idlev", 0), (a_file, "_ZN4Shape4drawEv", 0),
                                         (a_file, "_ZL6helperv", 0), (a_file, "_Z5orphv", 0),
                                         (a_file, "_ZN4Shape4moveEv", 0), (a_file, "_Z6atinitv", 0)])
    parsed = parse_gcov(menus)
    check("gcov functions", len(parsed), 10)
    check("gcov function", parsed[1], (cwd + "/a", "game/peds/a.cpp", "_ZL6helperv", "_ZL6HELPERV", 3, 2))
    by_run = {"menus": [(Path(o).name, *rest) for o, *rest in parsed],
              "bench": [(Path(o).name, *rest) for o, *rest in parse_gcov(bench)]}
    rows, idle = census(by_run, graph, ["engine/system", "game/peds"], ("menus", "bench"))
    check("rows", rows, [("engine/system", 1, 0, 0, 0), ("game/peds", 8, 2, 2, 3)])
    got = {(e[0], e[5]) for e in idle["game/peds"]}
    check("idle with the run that reached a caller", got,
          {("_Z4IDLEV", "menus"), ("_ZN4SHAPE4DRAWEV", "bench"), ("_ZN4SHAPE4MOVEEV", "menus"),
           ("_Z6ATINITV", "both")})
    check("b's helper has no caller", idle.get("engine/system"), None)
    table, _listing = format_report(rows, idle, [], ("menus", "bench"))
    check("table's total", table[-1].split(), ["all", "9", "2", "2", "3", "33%", "4"])
    for failure in failures:
        print(f"reach --probe: {failure}", file=sys.stderr, flush=True)
    print(f"reach --probe: {'failed' if failures else 'passed'}", flush=True)
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--probe"]:
        return probe()
    if len(sys.argv) < 3 or sys.argv[1] not in ("run", "report") or (
            sys.argv[1] == "run" and not set(sys.argv[3:]) <= set(RUNS)):
        print(__doc__, file=sys.stderr)
        return 2
    build = Path(sys.argv[2]).resolve()
    if sys.argv[1] == "run":
        run_all(build, sys.argv[3:] or RUNS)
    else:
        report(build, [lib.rstrip("/") for lib in sys.argv[3:]])
    return 0


if __name__ == "__main__":
    sys.exit(main())
