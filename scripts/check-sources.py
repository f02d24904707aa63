#!/usr/bin/env python3
"""The checks that parse the tree without building it, in one pass of clang over every source and header:

  sources        every .cpp of engine, game, platform, apps, tools, tests, bench and fuzz, each a translation
                 unit of its own (clang++ -fsyntax-only) after only what the builds precompile for it: the
                 standard headers for the libraries' sources, with GoogleTest for the tests', nothing for
                 the programs' (QV_PCH_STD): a source that leans on an include that a unity neighbour
                 provides fails here, whatever the unity builds happen to group together;
  headers        every project header as the only include of a translation unit, nothing before it (no
                 precompiled headers either), so that a header missing an include, a standard one too, fails;
  thread-safety  clang's thread-safety analysis as errors (engine/system/jobs/qv_ThreadSafety.h says how to
                 annotate) over the engine's, the game's and the fuzz targets' sources and the engine's and
                 the game's headers: a field touched without the lock it is QV_GUARDED_BY, a lock left held on
                 some path, a call that needs a lock its caller does not hold;
  naming         the naming rules of .clang-tidy over the names the engine's and the game's .cpp files keep
                 to themselves (what a header declares is API and keeps its subsystem's names), checked by a
                 clang plugin (scripts/naming-plugin.cpp) inside the same parse of each of those sources; a
                 probe file checked by both the plugin and clang-tidy must give the same reports, so that the
                 two never drift apart.

  scripts/check-sources.py [--only sources|headers|thread-safety|naming] [BUILD_DIR] [FILE...]

BUILD_DIR (default build/syntax, configured by scripts/check-clang.sh) is a clang build configured with every
source on its own, the tests, benchmarks and fuzz targets included; only its compile_commands.json and the
sources its build steps generate are used, and the naming plugin is built into it. Files given on the command
line are checked alone (sources and headers). Each check has a probe that must fail (a source leaning on an
include it does not make, a header without its standard include, a field read without its lock, names the
naming rules refuse, reported alike by the plugin and by clang-tidy), or the flags no longer reach clang and
every file would pass unchecked. QV_JOBS caps the parallel jobs.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
# The folders that hold the project's own sources and headers.
AREAS = ("apps", "bench", "engine", "fuzz", "game", "platform", "tests", "tools")
# Where the thread-safety analysis applies: the engine's and the game's code, and the fuzz targets' sources
# (tests and benchmarks break the rules on purpose, to show what the rules catch).
ANALYSED_SOURCES = ("engine", "game", "fuzz")
ANALYSED_HEADERS = ("engine", "game")
NAMED = ("engine", "game")
HEADER_SUFFIXES = (".h", ".hpp")
SOURCE_SUFFIXES = (".cpp", ".cc")
# The analysis's warnings as errors, and nothing else: the builds own every other warning.
ANALYSIS = ["-Wno-everything", "-Wthread-safety", "-Werror=thread-safety"]
QUIET = ["-Wno-everything"]
# Options of a compile command that name its output, its dependency file or a precompiled header, each
# with the word that follows it; options dropped on their own or by prefix.
DROP_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ", "-include", "-include-pch", "-x"}
DROP = {"-c", "-MD", "-MMD", "-Winvalid-pch", "-Werror"}
DROP_PREFIXES = ("-O", "-g", "-fsanitize", "-W")


def jobs():
    wanted = int(os.environ.get("QV_JOBS") or os.cpu_count() or 2)
    return max(1, min(wanted, len(os.sched_getaffinity(0))))


def area_of(path: Path):
    """The project folder a file lies in (engine, game, tests...), or None (a file a build step made)."""
    try:
        area = path.relative_to(REPO).parts[0]
    except ValueError:
        return None
    return area if area in AREAS else None


def syntax_words(words):
    """A compile command's words without its output, optimisation, sanitizers, warnings and precompiled
    header (clang names it as "-Xclang -include-pch -Xclang FILE -Xclang -include -Xclang FILE")."""
    args, skip, i = [], 0, 1
    while i < len(words):
        word = words[i]
        if word == "-Xclang" and i + 1 < len(words) and words[i + 1] in DROP_WITH_VALUE:
            i += 4  # the option and its value, each behind its -Xclang
            continue
        if word in DROP_WITH_VALUE:
            i += 2
            continue
        if word not in DROP and not word.startswith(DROP_PREFIXES):
            args.append(word)
        i += 1
    return [words[0], *args]


def pch_kind(words):
    """Which precompiled header the build starts the source from: the tests', the libraries' or none."""
    command = " ".join(words)
    if "qv_test_support.dir/cmake_pch" in command:
        return "test"
    if "cmake_pch" in command:
        return "library"
    return None


INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


class Database:
    """The build's compile commands: per source, and per folder (for the headers that folder holds)."""

    _includers = None

    def includers(self):
        """Header path -> the sources whose own text includes it (an include that names the end of its path)."""
        if self._includers is None:
            self._includers = {}
            for source in self.by_source:
                if area_of(source) is None:
                    continue
                for name in INCLUDE.findall(source.read_text(errors="replace")):
                    self._includers.setdefault(Path(name).name, []).append((source, name))
        return self._includers

    def __init__(self, build: Path):
        self.build = build
        self.by_source = {}
        self.by_folder = {}
        for entry in json.loads((build / "compile_commands.json").read_text()):
            source = Path(entry["file"])
            if not source.name.endswith(SOURCE_SUFFIXES):
                continue
            words = shlex.split(entry["command"])
            output = words[words.index("-o") + 1] if "-o" in words else ""
            # A target's objects sit in <build>/<folder>/CMakeFiles/<target>.dir/, its folder in the build
            # mirroring its folder in the repo.
            target = re.match(r"(.*?)/?CMakeFiles/[^/]+\.dir/", output)
            # A source in two targets (a fuzz target and its replay) is parsed once, with the first command
            # that is not the fuzzer's own.
            first = source not in self.by_source
            if first or "-fsanitize=fuzzer" in self.by_source[source][0]:
                self.by_source[source] = (words, entry["directory"])
            if not target:
                continue
            folder = target.group(1)
            if not folder.startswith("..") and folder not in self.by_folder:
                self.by_folder[folder] = (words, entry["directory"])

    def header_command(self, header: Path):
        """The command of a source that includes the header (one in its folder first: a header may need
        the macros its programs define), else of the deepest target whose folder holds it."""
        rel = header.relative_to(REPO)
        includers = [source for source, name in self.includers().get(header.name, [])
                     if rel.as_posix().endswith(name)]
        if includers:
            return self.by_source[min(includers, key=lambda source: source.parent != header.parent)]
        for folder in [rel.parent, *rel.parent.parents]:
            found = self.by_folder.get(folder.as_posix())
            if found:
                return found
        return None


def project_files(build: Path):
    sources, headers = [], []
    for area in AREAS:
        for dirpath, dirnames, filenames in os.walk(REPO / area):
            here = Path(dirpath)
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("build") and (here / d) != build)
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    sources.append(here / name)
                elif name.endswith(HEADER_SUFFIXES):
                    headers.append(here / name)
    return sources, headers


def standard_headers():
    """The standard headers the build precompiles (cmake/QvTargets.cmake's QV_PCH_STD_HEADERS)."""
    text = (REPO / "cmake" / "QvTargets.cmake").read_text()
    block = re.search(r"set\(QV_PCH_STD_HEADERS(.*?)\)", text, re.S)
    return re.findall(r"<([a-z_]+)>", block.group(1)) if block else []


def common_defines(commands):
    """The -D options every one of the commands has: what a shared precompiled header may be made with."""
    sets = [set(w for w in words if w.startswith("-D")) for words in commands]
    return sorted(set.intersection(*sets)) if sets else []


class Pch:
    """The precompiled standard headers (and GoogleTest's for the tests) the sources start from."""

    def __init__(self, db: Database, into: Path):
        self.files = {}
        kinds = {"library": [], "test": []}
        for words, _ in db.by_source.values():
            if pch_kind(words):
                kinds[pch_kind(words)].append(syntax_words(words))
        std = "".join(f"#include <{h}>\n" for h in standard_headers())
        for kind, commands in kinds.items():
            if not commands:
                continue
            header = into / f"{kind}.h"
            header.write_text(("#include <gtest/gtest.h>\n" if kind == "test" else "") + std)
            # The language and include options of one of them (every source of the kind shares them).
            words, flags, value = commands[0], [], False
            for word in words[1:]:
                if value or word.startswith(("-std=", "-f", "-I", "-m")):
                    flags.append(word)
                    value = False
                elif word == "-isystem":
                    flags.append(word)
                    value = True
            pch = into / f"{kind}.pch"
            command = [words[0], *flags, *common_defines(commands), "-x", "c++-header", str(header), "-o", str(pch)]
            made = subprocess.run(command, capture_output=True, text=True)
            if made.returncode:
                sys.exit(f"sources: the precompiled standard headers ({kind}) do not build:\n{made.stderr}")
            self.files[kind] = pch

    def args(self, words):
        """The options that start a source from the precompiled header its build starts it from, if any."""
        kind = pch_kind(words)
        return ["-include-pch", str(self.files[kind])] if kind else []


PLUGIN_SOURCE = REPO / "scripts" / "naming-plugin.cpp"


def naming_plugin(build: Path) -> Path:
    """The naming plugin, built against the installed clang's headers when its source is newer."""
    plugin = build / "qv-naming.so"
    if plugin.exists() and plugin.stat().st_mtime >= PLUGIN_SOURCE.stat().st_mtime:
        return plugin
    flags = subprocess.run(["llvm-config-14", "--cxxflags"], check=True, capture_output=True, text=True).stdout.split()
    flags = [f for f in flags if not f.startswith("-std=")]
    made = subprocess.run(["clang++", "-std=c++17", "-O1", "-fPIC", "-shared", "-fno-rtti", *flags, str(PLUGIN_SOURCE),
                           "-o", str(plugin)], capture_output=True, text=True)
    if made.returncode:
        sys.exit(f"naming: the plugin does not build:\n{made.stderr}")
    return plugin


def run(command, cwd, stdin=None):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, input=stdin)
    # clang-tidy reports on its standard output, the compiler on its error output.
    return done.returncode, (done.stdout + done.stderr).strip()


def source_task(db, pch, source, checks):
    """The parse of one source alone, with the analysis and the naming plugin where they apply."""
    words, cwd = db.by_source[source]
    analysed = "thread-safety" in checks and area_of(source) in ANALYSED_SOURCES
    named = checks.get("naming") if area_of(source) in NAMED else None
    command = syntax_words(words) + pch.args(words) + (ANALYSIS if analysed else QUIET) + ["-fsyntax-only"]
    if named:
        command.append(f"-fplugin={named}")
    if str(source) not in command:
        command.append(str(source))
    return ("sources", source, command, cwd, None)


def header_task(db, header):
    found = db.header_command(header)
    if not found:
        return None
    words, cwd = found
    analysed = area_of(header) in ANALYSED_HEADERS
    command = [w for w in syntax_words(words) if not w.endswith(SOURCE_SUFFIXES)]
    command += (ANALYSIS if analysed else QUIET) + ["-fsyntax-only", "-x", "c++", "-"]
    return ("headers", header, command, cwd, f'#include "{header}"\n')


NAMING_PROBE = """namespace {
struct Probe {
    int snake_field = 0;
    int goodField = 0;

private:
    int m_kept = 0;
    int unprefixed = 0;

protected:
    int m_shared = 0;
    int sharedBare = 0;
};
constexpr int kGood = 1;
constexpr int k16BitScale = 1;
constexpr int k3_x = 1;
constexpr int bad_constant = 2;
const int kAlsoGood = 3;
const int lowerConstant = 4;
int g_fine = 0;
int notFine = 0;
thread_local int t_local = 0;
}  // namespace
namespace Bad_Space {
int g_inside = 1;
}  // namespace Bad_Space
namespace good_space {
struct Counted {
    static constexpr int kLimit = 2;
    static int instances;
};
int Counted::instances = 0;
}  // namespace good_space
int Use() {
    constexpr int local_bad = 3;
    static int staticLocal = 0;
    const int localConstant = 1;
    return local_bad + staticLocal + localConstant + g_fine + notFine + t_local + kGood + k16BitScale + k3_x +
           bad_constant + kAlsoGood +
           lowerConstant + Bad_Space::g_inside + good_space::Counted::instances;
}
"""


def reported_names(report: str):
    """The (line, name) of every naming report, clang-tidy's and the plugin's alike."""
    return sorted(set(re.findall(r":(\d+):\d+: error: [^\n]*?'(\w+)'", report)))


def probes(db: Database, pch: Pch, into: Path, plugin: Path):
    """Each check must be able to fail; returns the ones that did not."""
    lib_source = next((s for s in db.by_source if area_of(s) == "engine"), None)
    if lib_source is None:
        return ["no engine source in the compile database"]
    words, cwd = db.by_source[lib_source]
    base = [w for w in syntax_words(words) if not w.endswith(SOURCE_SUFFIXES)]
    leaning = into / "leaning.cpp"
    # Uses the matrix header's identity without including it: what a unity neighbour would have provided.
    leaning.write_text('#include "engine/system/jobs/qv_Mutex.h"\nconst void* Probe() { return qv_M34_Identity(); }\n')
    locked = into / "locked.cpp"
    locked.write_text('#include "engine/system/jobs/qv_Mutex.h"\nnamespace {\nstruct Probe {\n    qvMutex lock;\n'
                      '    int value QV_GUARDED_BY(lock) = 0;\n};\n}  // namespace\n'
                      'int ProbeRead(Probe& probe) { return probe.value; }\n')
    bare = into / "bare.h"
    bare.write_text("#pragma once\ninline int ProbeSize(const std::vector<int>& v) { return int(v.size()); }\n")
    names = into / "names.cpp"
    names.write_text(NAMING_PROBE)
    (into / ".clang-tidy").write_text((REPO / ".clang-tidy").read_text())
    failed = []
    code, _ = run(base + pch.args(words) + QUIET + ["-fsyntax-only", str(leaning)], cwd)
    if code == 0:
        failed.append("sources: a source that leans on an include it does not make was not reported")
    code, report = run(base + ANALYSIS + ["-fsyntax-only", str(locked)], cwd)
    if "requires holding mutex" not in report:
        failed.append("thread-safety: a field read without its lock was not reported")
    code, _ = run(base + QUIET + ["-fsyntax-only", "-x", "c++", "-"], cwd, f'#include "{bare}"\n')
    if code == 0:
        failed.append("headers: a header without the include it needs compiled")
    _, by_plugin = run(base + QUIET + ["-fsyntax-only", f"-fplugin={plugin}", str(names)], cwd)
    _, by_tidy = run(["clang-tidy", "--quiet", str(names), "--", *base[1:], *QUIET], cwd)
    if not reported_names(by_plugin):
        failed.append("naming: the plugin reported none of the probe's names")
    elif reported_names(by_plugin) != reported_names(by_tidy):
        failed.append("naming: the plugin and clang-tidy's naming check (.clang-tidy) disagree on the probe: "
                      f"plugin {reported_names(by_plugin)}, clang-tidy {reported_names(by_tidy)}")
    return failed


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", choices=("sources", "headers", "thread-safety", "naming"))
    parser.add_argument("build", nargs="?", default=str(REPO / "build" / "syntax"))
    parser.add_argument("files", nargs="*")
    options = parser.parse_args()
    build = Path(options.build).resolve()
    if options.build.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES):
        options.files.insert(0, options.build)
        build = (REPO / "build" / "syntax").resolve()
    db = Database(build)

    with tempfile.TemporaryDirectory(prefix="check-sources.") as scratch:
        scratch = Path(scratch)
        pch = Pch(db, scratch)
        plugin = naming_plugin(build)
        failed_probes = probes(db, pch, scratch, plugin)
        for failure in failed_probes:
            print(f"{failure}; the check is not on", file=sys.stderr)
        if failed_probes:
            return 1

        sources, headers = project_files(build)
        if options.files:
            chosen = [Path(f).resolve() for f in options.files]
            sources = [f for f in chosen if f.name.endswith(SOURCE_SUFFIXES)]
            headers = [f for f in chosen if f.name.endswith(HEADER_SUFFIXES)]
        only = options.only
        # What the parse of a source carries besides itself: the analysis, and the naming plugin's path.
        checks = {"thread-safety": True, "naming": plugin}
        if only == "thread-safety":
            sources = [s for s in sources if area_of(s) in ANALYSED_SOURCES]
            headers = [h for h in headers if area_of(h) in ANALYSED_HEADERS]
            checks = {"thread-safety": True}
        elif only == "naming":
            sources = [s for s in sources if area_of(s) in NAMED]
            checks = {"naming": plugin}
        elif only == "sources":
            checks = {}
        tasks, unchecked = [], []
        if only in (None, "sources", "thread-safety", "naming"):
            for source in sources:
                if source in db.by_source:
                    tasks.append(source_task(db, pch, source, checks))
                else:
                    unchecked.append(f"{source.relative_to(REPO)}: no target of this configuration compiles it")
        if only in (None, "headers", "thread-safety"):
            for header in headers:
                task = header_task(db, header)
                if task:
                    tasks.append(task)
                else:
                    unchecked.append(f"{header.relative_to(REPO)}: lies in no library's or program's folder")

        # The costliest first, so that the pool does not end on one long task: the tests' sources, the
        # other sources, then the headers.
        order = {"sources": 0, "headers": 1}
        tasks.sort(key=lambda t: (order[t[0]], area_of(t[1]) != "tests"))
        counts, failures = {}, {}
        with concurrent.futures.ThreadPoolExecutor(jobs()) as pool:
            results = pool.map(lambda t: (t, run(t[2], t[3], t[4])), tasks)
            for (kind, what, _, _, _), (code, report) in results:
                counts[kind] = counts.get(kind, 0) + 1
                if code:
                    failures[kind] = failures.get(kind, 0) + 1
                    print(f"{kind}: {what.relative_to(REPO)}: does not pass\n{report}\n", file=sys.stderr, flush=True)
        for line in unchecked:
            print(f"not checked: {line}", file=sys.stderr)
        summary = "; ".join(f"{kind} {counts[kind]} checked, {failures.get(kind, 0)} failed" for kind in sorted(counts))
        print(f"check-sources: {summary or 'nothing to check'}")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
