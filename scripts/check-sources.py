#!/usr/bin/env python3
"""The checks that parse the tree without building it, in one pass of clang over every source and header:

  sources        every .cpp of engine, game, platform, apps, tools, tests, bench and fuzz, each a translation
                 unit of its own (clang++ -fsyntax-only) after only what the builds precompile for it: the
                 standard headers for the libraries' sources, with GoogleTest for the tests', nothing for
                 the programs' (QV_PCH_STD): a source that leans on an include that a unity neighbour
                 provides fails here, whatever the unity builds happen to group together;
  headers        every project header as the only include of a translation unit, nothing before it (no
                 precompiled headers either), so that a header missing an include, a standard one too, fails;
  thread-safety  clang's thread-safety analysis as errors (engine/system/locks/qv_ThreadSafety.h says how to
                 annotate) over the engine's, the game's and the fuzz targets' sources and the engine's and
                 the game's headers: a field touched without the lock it is QV_GUARDED_BY, a lock left held on
                 some path, a call that needs a lock its caller does not hold;
  naming         the naming rules of .clang-tidy over the names the engine's and the game's .cpp files keep
                 to themselves, and the header rules (docs/naming.md) over what their headers declare and the
                 forms of the type names they define (qvX, QV::X, CX, IX by the kind of type and its place),
                 each header in its own parse above; checked by a clang plugin (scripts/naming-plugin.cpp) inside
                 the same parse of each of those files. A probe file checked by both the plugin and clang-tidy
                 must give the same reports, so that the two never drift apart, and a probe header must get
                 the header rules' reports. The names a header keeps in another form are listed in
                 HEADER_NAMING_EXCEPTIONS and TYPE_NAMING_EXCEPTIONS, each with its reason; a run over every
                 header fails on a listed type name that no longer needs its rule;
  lengths        no project header over HEADER_LINE_LIMIT (600) lines, so that a header reads as a table of
                 contents: one type or one interface. The headers over it today are listed in
                 LONG_HEADER_EXCEPTIONS, each with its reason; a run over the whole tree fails on a listed
                 header that is back under the limit or gone, so that the list only shrinks. It reads the files
                 only: `--only lengths` needs no build and no clang (`--only headers` runs it too).

  scripts/check-sources.py [--only sources|headers|thread-safety|naming|lengths] [BUILD_DIR] [FILE...]

BUILD_DIR (default build/syntax, configured by scripts/check-clang.sh) is a clang build configured with every
source on its own, the tests, benchmarks and fuzz targets included; only its compile_commands.json and the
sources its build steps generate are used, and the naming plugin is built into it. Files given on the command
line are checked alone (sources and headers). Each check has a probe that must fail (a source leaning on an
include it does not make, a header without its standard include, a field read without its lock, names the
naming rules refuse, reported alike by the plugin and by clang-tidy), or the flags no longer reach clang and
every file would pass unchecked; the length check's probe is an over-long header of its own. QV_JOBS caps
the parallel jobs.
"""
import argparse
import concurrent.futures
import fnmatch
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


# A header longer than this holds more than one room: split it along the types and interfaces it declares.
HEADER_LINE_LIMIT = 600
# The headers over the limit that stay for now: path below the repo -> why.
LONG_HEADER_EXCEPTIONS = {
}


def line_count(path: Path) -> int:
    with path.open("rb") as f:
        data = f.read()
    return data.count(b"\n") + (0 if not data or data.endswith(b"\n") else 1)


def long_headers(headers, exceptions, whole_tree):
    """The problems of the given (path, name) headers against the line limit: an unlisted header over it, and
    (over the whole tree) a listed one that is no longer over it."""
    problems, seen = [], set()
    for path, name in headers:
        if not path.is_file():
            problems.append(f"lengths: {name}: no such header")
            continue
        lines = line_count(path)
        if lines > HEADER_LINE_LIMIT:
            seen.add(name)
            if name not in exceptions:
                problems.append(f"lengths: {name}: {lines} lines, over {HEADER_LINE_LIMIT}: split it along the "
                                f"types and interfaces it declares, or list it in LONG_HEADER_EXCEPTIONS with "
                                f"its reason")
    if whole_tree:
        for name in sorted(set(exceptions) - seen):
            problems.append(f"lengths: LONG_HEADER_EXCEPTIONS lists {name}, which is no longer over "
                            f"{HEADER_LINE_LIMIT} lines (or is gone): take it out")
    return problems


def length_probe(into: Path):
    """The length check must report an unlisted header one line over the limit, and pass one at the limit
    and one that its exceptions list; returns what it got wrong."""
    over, at = into / "over.h", into / "at.h"
    over.write_text("#pragma once\n" + "// a line\n" * HEADER_LINE_LIMIT)
    at.write_text("#pragma once\n" + "// a line\n" * (HEADER_LINE_LIMIT - 1))
    got = long_headers([(over, "probe/over.h"), (at, "probe/at.h")], {}, whole_tree=False)
    failed = []
    if len(got) != 1 or "probe/over.h" not in got[0]:
        failed.append(f"lengths: a header of {HEADER_LINE_LIMIT + 1} lines beside one of {HEADER_LINE_LIMIT} "
                      f"gave {got}, not one report of the longer")
    if long_headers([(over, "probe/over.h")], {"probe/over.h": "a probe"}, whole_tree=True):
        failed.append("lengths: a listed over-long header was reported")
    if not long_headers([(at, "probe/at.h")], {"probe/at.h": "a probe"}, whole_tree=True):
        failed.append("lengths: a listed header back under the limit was not reported")
    return failed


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


def header_task(db, header, checks):
    """The parse of one header as the only include of a translation unit, with the analysis and the naming
    plugin (told which file is the header) where they apply."""
    found = db.header_command(header)
    if not found:
        return None
    words, cwd = found
    analysed = "thread-safety" in checks and area_of(header) in ANALYSED_HEADERS
    named = checks.get("naming") if area_of(header) in NAMED else None
    command = [w for w in syntax_words(words) if not w.endswith(SOURCE_SUFFIXES)]
    command += (ANALYSIS if analysed else QUIET) + ["-fsyntax-only"]
    if named:
        command += [f"-fplugin={named}", "-Xclang", "-plugin-arg-qv-naming", "-Xclang", f"header={header}",
                    "-Xclang", "-plugin-arg-qv-naming", "-Xclang", f"rel={header.relative_to(REPO).as_posix()}",
                    "-ferror-limit=0"]
    command += ["-x", "c++", "-"]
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


# The names headers declare that keep the form their data, scripts or callers spell, each rule with its
# reason: (header glob below the repo, the kind of declaration as the plugin names it, the names, why).
# A header's naming reports that a rule here covers are dropped; any other fails the header.
KEPT_BINDING_NAMES = ("The ped-type binding template reads a record class's Lua name, method table and field table "
    "by these names.")
KEPT_DATA_FIELDS = ("The records' fields keep the names the game's data files and scripts know them by (their field "
    "tables spell them).")
KEPT_NAME_TABLES = ("The ped types' name tables keep the names their readers and the sample's scripts spell.")
KEPT_UPPER_CASE = ("Constants that stand for the values of the same upper-case names, which the code that uses them "
    "spells.")
KEPT_INTERFACE_NAMES = ("The library's interface names these in the qv_Area form of its functions (docs/naming.md: the "
    "process-wide variables and tables the interface names).")
KEPT_DEFERRED_CALLS = ("The deferred calls' namespace keeps the name the audio thread's call records are known by.")
KEPT_TO_RENAME = ("To be renamed (fields camelBack, private and protected ones m_ then camelBack): spelt at every use "
    "of the type across the libraries, they change when no other branch edits them.")
KEPT_DEFAULT_REQUEST = ("The pool's default request, a class constant named as its callers spell it.")
KEPT_CLASS_SWITCHES = ("The per-class switches the registration sets, named as the registrations spell them.")
KEPT_LIVE_COUNT = ("The per-class count of live objects, named as the code that reads it spells it.")
KEPT_LUA_STATE = ("The Lua state a stack works on, m_L as Lua's own code names it.")
KEPT_TRAIT = ("A variable template that answers whether a type fits the inline storage, named as the standard "
    "library's trait values are.")
KEPT_GENERATED_TABLE = ("The table the data generator writes under this name (game/core/content/ZadHashes.inc).")
HEADER_NAMING_EXCEPTIONS = [
    ("game/pedtypes/*.h", "constexpr variable|global constant", r"LuaClassName|LuaListClassName|LuaMethods|LuaFields",
     KEPT_BINDING_NAMES),
    ("game/tuning/*.h", "public member|protected member", r"[A-Z][A-Za-z0-9_]*",
     KEPT_DATA_FIELDS),
    ("game/pedtypes/*.h", "public member|protected member", r"[A-Z][A-Za-z0-9_]*",
     KEPT_DATA_FIELDS),
    ("game/powerups/parameters/*.h", "public member|protected member", r"[A-Z][A-Za-z0-9_]*",
     KEPT_DATA_FIELDS),
    ("game/levels/*.h", "public member|protected member", r"[A-Z][A-Za-z0-9_]*",
     KEPT_DATA_FIELDS),
    ("game/players/WatchedActions.h", "public member|protected member", r"[A-Z][A-Za-z0-9_]*",
     KEPT_DATA_FIELDS),
    ("game/profile/CLuaLeaderboard.h", "public member|protected member", r"[A-Z][A-Za-z0-9_]*",
     KEPT_DATA_FIELDS),
    ("game/race/CActionReplayConfig.h", "public member|protected member", r"[A-Z][A-Za-z0-9_]*",
     KEPT_DATA_FIELDS),
    ("engine/network/qv_DataDist.h", "public member|protected member", r"[A-Z][A-Za-z0-9_]*",
     KEPT_DATA_FIELDS),
    ("engine/scripting/binding/qv_LuaAutoClass.h", "public member|protected member", r"[A-Z][A-Za-z0-9_]*",
     KEPT_DATA_FIELDS),
    ("game/pedtypes/PedNameTables.h", "global constant", r"Ped[A-Za-z]+Names",
     KEPT_NAME_TABLES),
    ("engine/*.h", "constexpr variable", r"(QV|QVWIN|F_LIGHT|LIGHT_DIRTY)_[A-Z0-9_]+",
     KEPT_UPPER_CASE),
    ("engine/*.h", "constexpr variable|global constant|global variable", r"qv_?[A-Z][A-Za-z0-9]*(_[A-Za-z0-9]+)*",
     KEPT_INTERFACE_NAMES),
    ("engine/audio/deferred/qv_AudioDeferredCall.h", "namespace", r"SOUNDSYSTEM_DEFERRED",
     KEPT_DEFERRED_CALLS),
    ("engine/content/async/qv_LoadHandler.h", "private member", r"completed",
     KEPT_TO_RENAME),
    ("engine/content/async/qv_LoadHandler.h", "protected member", r"request",
     KEPT_TO_RENAME),
    ("engine/content/async/qv_LoadRequest.h", "protected member", r"lock|mode|name|object|refCount|status|type|wanted",
     KEPT_TO_RENAME),
    ("engine/content/front/qv_ContentRoutines.h", "public member", r"cipher_kind",
     KEPT_TO_RENAME),
    ("engine/content/install/qv_ChunkInstaller.h", "public member", r"chunk_id|names_size",
     KEPT_TO_RENAME),
    ("engine/content/lump/qv_Camera.h", "private member", r"m_fov_set|m_fov_tangent|m_ortho_height|m_ortho_width",
     KEPT_TO_RENAME),
    ("engine/content/lump/qv_Viewport.h", "private member", r"m_camera_lump|m_display_factor",
     KEPT_TO_RENAME),
    ("engine/content/model/qv_Material.h", "private member", r"mConstantBuffers|mDeferredTechniqueHash|mEffect|mEffectName|mFixedSlots|mLastUpdateFrame|mLayers|mLightingTechniqueHash|mMaterialDataBuffer|mName|mNameHash|mResources|mSamplers|mShortName|mTextureAnimationUsed|mTextureAnimations|mTextureTransformBuffer|mTextures|mVirtualTexturingBuffer",
     KEPT_TO_RENAME),
    ("engine/content/model/qv_Model.h", "private member", r"registered",
     KEPT_TO_RENAME),
    ("engine/debugging/qv_ILuaDebug.h", "public member", r"line_offset",
     KEPT_TO_RENAME),
    ("engine/dynamics/console/qv_NetConsole.h", "public member", r"add_lost_time|broadcast_text|create_player|create_session|destroy_player|get_bundle_delay|get_controls_lag|get_port|get_state|guarantee_test|is_connected|join_session|leave_session|list_classes|list_connections|list_members|list_players|list_sessions|reset_statistics|send_debug_break|set_broadcast|set_bundle_delay|set_controls_lag|set_option|set_port|set_show_mode|start_connection|stop_connection",
     KEPT_TO_RENAME),
    ("engine/dyncontroller/qv_DynController.h", "public member", r"attribute_set|element_class|extra_requestable|first_derived|flushing_through_lock|item_size|next_sibling|offset_count|pending_callbacks",
     KEPT_TO_RENAME),
    ("engine/dyncontroller/qv_DynControllerState.h", "public member", r"flush_event|flush_point",
     KEPT_TO_RENAME),
    ("engine/dyncontroller/qv_DynDependency.h", "public member", r"influencer_node|one_shot|target_node",
     KEPT_TO_RENAME),
    ("engine/files/crypto/qv_Ciphers.h", "private member", r"m_key_length",
     KEPT_TO_RENAME),
    ("engine/files/io/qv_FileHandle.h", "public member", r"data_word|entry_flags|folder_query|in_use|memory_block|stream_state",
     KEPT_TO_RENAME),
    ("engine/files/io/qv_FileSearch.h", "public member", r"access_time|archive_open|archive_returned|archive_state|archives_hide_disk|content_open|content_state|creation_time|disk_allowed|disk_open|entry_details|first_pending|write_time",
     KEPT_TO_RENAME),
    ("engine/files/paths/qv_ShortNames.h", "public member", r"has_extension|new_name|old_name",
     KEPT_TO_RENAME),
    ("engine/files/sheets/qv_XmlSheet.h", "public member", r"column_count|current_cell|current_row|first_cell|first_row|narrow_name|row_count",
     KEPT_TO_RENAME),
    ("engine/files/sheets/qv_XmlSheetLayout.h", "private member", r"m_book_cells|m_cell_limit|m_last_column|m_reported_budget|m_row_number",
     KEPT_TO_RENAME),
    ("engine/files/sheets/qv_XmlSheetWorkbook.h", "public member", r"column_count|current_cell|current_row|current_worksheet|row_count",
     KEPT_TO_RENAME),
    ("engine/files/textscript/qv_Scripting.h", "public member", r"cipher_key_generation|find_data_file|line_start|load_image|load_lump|load_material|load_model|load_observer|preloaded_copy|preloaded_size|section_start",
     KEPT_TO_RENAME),
    ("engine/files/wad/qv_WADFile.h", "public member", r"current_position|data_size|entry_count|extra_size|first_entry|first_stamp|first_subfolder|folder_count|is_folder|names_size|node_count|offset_count|owned_tables|second_stamp|source_size|stamp_count|uncompressed_size",
     KEPT_TO_RENAME),
    ("engine/files/xml/qv_XmlDoc.h", "public member", r"content_end|content_start|element_end|element_start|first_attribute|first_child|name_end|name_start|node_count|prefix_end|prefix_start",
     KEPT_TO_RENAME),
    ("engine/files/zip/qv_ZipArchive.h", "protected member", r"m_directory_size|m_end_offset|m_end_record|m_local_headers|m_local_headers_tried|m_raw_end|m_raw_end_size|m_raw_end_view",
     KEPT_TO_RENAME),
    ("engine/files/zip/qv_ZipArchive.h", "public member", r"comment_length|compressed_size|directory_disk|directory_offset|directory_size|disk_number|disk_start|dos_date|dos_time|entries_on_disk|entries_total|external_attributes|extra_length|internal_attributes|local_header_offset|name_length|record_length|uncompressed_size|version_made_by|version_needed",
     KEPT_TO_RENAME),
    ("engine/files/zip/qv_ZipEntry.h", "public member", r"archive_path|check_crc|compressed_size|data_offset|source_flags|uncompressed_size",
     KEPT_TO_RENAME),
    ("engine/files/zip/qv_ZipMemoryArchives.h", "public member", r"not_owned",
     KEPT_TO_RENAME),
    ("engine/files/zip/qv_ZipPreLoad.h", "public member", r"end_record_offset|entry_count|mount_folder|open_handles",
     KEPT_TO_RENAME),
    ("engine/graphics/data/image/qv_BitBuffer.h", "public member", r"limit_bits|owns_data|read_bit|read_byte|write_bytes|write_mask",
     KEPT_TO_RENAME),
    ("engine/graphics/data/image/qv_CodeTree.h", "public member", r"node_block_size|node_count|payload_size",
     KEPT_TO_RENAME),
    ("engine/graphics/data/material/qv_MaterialManager.h", "private member", r"mSelectedOwned",
     KEPT_TO_RENAME),
    ("engine/graphics/device/qv_ShaderParams.h", "private member", r"mConstantBuffers|mMaterialConstants|mResources",
     KEPT_TO_RENAME),
    ("engine/graphics/effects/qv_EmitterMeasure.h", "public member", r"largest_area|smallest_area|total_area",
     KEPT_TO_RENAME),
    ("engine/graphics/effects/qv_LumpSlots.h", "public member", r"in_use",
     KEPT_TO_RENAME),
    ("engine/graphics/effects/qv_ParticleCurves.h", "public member", r"apply_modifier|base_position|inverse_widths|out_first|out_second|particle_count|user_data|world_position",
     KEPT_TO_RENAME),
    ("engine/graphics/effects/qv_VFXBehaviour.h", "public member", r"secondary_effect|secondary_effect_limit",
     KEPT_TO_RENAME),
    ("engine/graphics/effects/qv_VFXDefinitions.h", "public member", r"black_hole|debug_vis|diag_on",
     KEPT_TO_RENAME),
    ("engine/graphics/effects/qv_VFXEffect.h", "public member", r"global_lighting|is_loopy|is_prime|render_debug",
     KEPT_TO_RENAME),
    ("engine/graphics/effects/qv_VFXInstance.h", "public member", r"emitters_lock",
     KEPT_TO_RENAME),
    ("engine/graphics/effects/qv_VFXLightningScript.h", "public member", r"arcing_intensity|arcing_proportion|begin_effect|bolt_up_prop|child_cos_factor|child_ejection_tend_distance|child_ejection_tend_factor|child_end_fraction|child_min_cos_angle|child_near_enough|child_percent_end|child_percent_start|child_shift_p|child_shift_s|child_start_fraction|child_strikes_per_shot|cos_factor|depth_limit|dynamic_spin_rate|end_effect|end_fraction|explosion_time|fade_time|firing_intensity|initial_strike|main_ejection_tend_distance|main_ejection_tend_factor|max_child_lightning_points|max_main_lightning_points|max_prim_reseed_time|max_sec_reseed_time|max_shots|max_wander_dir|max_wander_pos|min_colour|min_cos_angle|min_prim_reseed_time|min_sec_reseed_time|min_wander_dir|min_wander_pos|near_enough|num_facets|radius_factor_max|radius_factor_min|shift_p|shift_s|speed_max|speed_min|static_spin_rate|texture_v_offset|uniform_radius|use_uniform_radius",
     KEPT_TO_RENAME),
    ("engine/graphics/effects/qv_VFXModifierChannels.h", "public member", r"convert_op|data_channel_emulators|data_graph|enable_emulation|max_output|min_output",
     KEPT_TO_RENAME),
    ("engine/graphics/effects/qv_VFXShrubbery.h", "public member", r"alpha_mask|cast_shadows|cell_size|cluster_max|cluster_radius|colour_range|fade_in|far_clip|min_cos_angle|precise_alpha|rot_range|scale_range|suface_align",
     KEPT_TO_RENAME),
    ("engine/graphics/effects/qv_VFXTendrilObject.h", "public member", r"time_step",
     KEPT_TO_RENAME),
    ("engine/graphics/render/shadows/qv_ShadowMapPool.h", "global constant", r"DefaultRequest",
     KEPT_DEFAULT_REQUEST),
    ("engine/maths/curves/qv_PolyLine.h", "public member", r"marker_scale|user_value",
     KEPT_TO_RENAME),
    ("engine/maths/curves/qv_Spline.h", "public member", r"debug_sample_density|delete_display_lump|display_line|display_lump|in_tangent|out_tangent|segment_count|segment_length|total_length",
     KEPT_TO_RENAME),
    ("engine/maths/curves/qv_Wave.h", "public member", r"first_run|last_value",
     KEPT_TO_RENAME),
    ("engine/maths/forms/qv_Form.h", "public member", r"collision_exclusion_flags|collision_member_flags|edge_data|flag_ds|local_box|radius_squared",
     KEPT_TO_RENAME),
    ("engine/maths/forms/qv_FormPair.h", "public member", r"higher_in_lower|lower_in_higher",
     KEPT_TO_RENAME),
    ("engine/maths/forms/qv_Shape.h", "public member", r"num_forms|num_vertices|scratch_size",
     KEPT_TO_RENAME),
    ("engine/maths/hull/qv_Hull.h", "public member", r"num_edges|num_planes|num_points",
     KEPT_TO_RENAME),
    ("engine/maths/lump/qv_LumpObject.h", "private member", r"objectClass",
     KEPT_TO_RENAME),
    ("engine/maths/lump/qv_LumpObject.h", "protected member", r"adaptee",
     KEPT_TO_RENAME),
    ("engine/maths/random/qv_Random.h", "public member", r"base_seed|saved_state",
     KEPT_TO_RENAME),
    ("engine/physics/core/qv_DynCallback.h", "public member", r"binding_node|class_parameter|list_parameter|owns_block|release_when_done|target_link|target_next",
     KEPT_TO_RENAME),
    ("engine/replay/qv_ARState.h", "public member", r"actual_last_period|actual_last_render_time|block_callback|boundary_payload|boundary_sequence|catch_up|command_argument|command_path|dent_type|frame_boundary_type|frame_callback|frames_advanced|halt_callback|last_duration|last_period|last_render_time|marked_time_ms|newest_time|next_sequence|object_map|oldest_sequence|oldest_time|peak_recorded|peak_time_ms|peak_value|position_armed|position_callback|position_fired|record_switch|recorded_last_period|recorded_last_period_copy|recorded_period|replay_start|replay_time|rig_general_type|saved_stop_test|seek_target|slot_high_water|speed_callback|staging_lock|stop_test|type_count|types_generation|wrap_limit",
     KEPT_TO_RENAME),
    ("engine/replay/qv_ActionReplay.h", "public member", r"before_previous|before_previous_time_ms|frame_time_ms|gross_bytes|item_size|items_recorded|per_step|period_ms|period_offset_ms|previous_time_ms|render_offset_ms|reverse_mode|search_window_ms|size_callback|wrap_limit",
     KEPT_TO_RENAME),
    ("engine/scripting/binding/qv_AccessorValue.h", "public member", r"m_buffer|m_word",
     KEPT_TO_RENAME),
    ("engine/scripting/binding/qv_LuaAutoObject.h", "global variable", r"Flags",
     KEPT_CLASS_SWITCHES),
    ("engine/scripting/binding/qv_LuaAutoObject.h", "global variable", r"LiveCount",
     KEPT_LIVE_COUNT),
    ("engine/scripting/binding/qv_LuaClass.h", "public member", r"row_count|row_name",
     KEPT_TO_RENAME),
    ("engine/scripting/binding/qv_LuaClassCore.h", "public member", r"class_name",
     KEPT_TO_RENAME),
    ("engine/scripting/binding/qv_LuaValueBinding.h", "public member", r"box_size",
     KEPT_TO_RENAME),
    ("engine/scripting/binding/qv_LuaValueBox.h", "public member", r"type_name",
     KEPT_TO_RENAME),
    ("engine/scripting/stack/qv_LuaStack.h", "protected member", r"m_L",
     KEPT_LUA_STATE),
    ("engine/scripting/stack/qv_LuaTable.h", "private member", r"m_L",
     KEPT_LUA_STATE),
    ("engine/scripting/state/qv_LuaContentInterface.h", "public member", r"set_token_replacement",
     KEPT_TO_RENAME),
    ("engine/scripting/state/qv_LuaHostList.h", "public member", r"shutting_down",
     KEPT_TO_RENAME),
    ("engine/scripting/state/qv_LuaLayer.h", "public member", r"chunk_counter|content_hooks|content_interface|debug_stub|file_bytecode_allowed|file_hooks|file_loaded_hook|game_script_context|no_asserts|rethrow_native",
     KEPT_TO_RENAME),
    ("engine/scripting/state/qv_LuaScriptSource.h", "public member", r"find_file|list_folder|real_path",
     KEPT_TO_RENAME),
    ("engine/services/qv_PlatformService.h", "global variable", r"s_type_index",
     KEPT_TO_RENAME),
    ("engine/startup/qv_Startup.h", "public member", r"audio_channels|audio_memory|check_os_version|content_io_threads|effects_size_a|effects_size_b|frame_interval|frame_sync_mode|heap_limit|input_needs_focus|job_queue_capacity|job_workers|memory_corruption_size|no_audio|no_dynamics|pointer_input|replay_chunk_bytes|replay_frames|root_folder|show_cursor|shutdown_callback|temp_stack_size|window_prehook",
     KEPT_TO_RENAME),
    ("engine/system/console/qv_Console.h", "public member", r"context_handler|max_args|spare_word",
     KEPT_TO_RENAME),
    ("engine/system/console/qv_ConsoleCommands.h", "public member", r"folder_query|list_files|restore_startup_folder|startup_folder",
     KEPT_TO_RENAME),
    ("engine/system/console/qv_ConsoleExpr.h", "public member", r"call_function|lookup_variable|report_error",
     KEPT_TO_RENAME),
    ("engine/system/console/qv_ConsolePrint.h", "public member", r"first_visible",
     KEPT_TO_RENAME),
    ("engine/system/containers/qv_PageList.h", "public member", r"page_size",
     KEPT_TO_RENAME),
    ("engine/system/jobs/qv_JobTimeline.h", "public member", r"legend_squares|legend_texts",
     KEPT_TO_RENAME),
    ("engine/system/jobs/qv_Jobs.h", "public member", r"shared_capacity",
     KEPT_TO_RENAME),
    ("engine/system/jobs/qv_ProfilerContinuous.h", "private member", r"m_last_marker|m_marker_count|m_sampling_duration|m_sizing_pending|m_start_pending|m_start_time|m_time_taken",
     KEPT_TO_RENAME),
    ("engine/system/jobs/qv_ProfilerPeriodic.h", "private member", r"m_completed_count|m_dropped_completed|m_dropped_filling|m_filling_count",
     KEPT_TO_RENAME),
    ("engine/system/jobs/qv_RingQueue.h", "private member", r"m_consumer_lock|m_producer_lock|m_slot_count",
     KEPT_TO_RENAME),
    ("engine/system/jobs/qv_TaskGroup.h", "private member", r"m_queue_index",
     KEPT_TO_RENAME),
    ("engine/system/jobs/qv_ThreadTask.h", "constexpr variable", r"Fits",
     KEPT_TRAIT),
    ("engine/system/locale/qv_Locale.h", "public member", r"date_separator|time_separator",
     KEPT_TO_RENAME),
    ("engine/system/jobs/qv_FixedBlockPool.h", "private member", r"m_block_count|m_block_size",
     KEPT_TO_RENAME),
    ("engine/system/memory/qv_InstancePool.h", "public member", r"free_slots",
     KEPT_TO_RENAME),
    ("engine/system/memory/qv_Memory.h", "public member", r"bytes_ever|bytes_in_use|heap_limit|live_blocks|memory_corruption_size|peak_bytes|temp_stack_size",
     KEPT_TO_RENAME),
    ("engine/system/memory/qv_MemoryInternal.h", "public member", r"bytes_ever|cache_epoch|pending_high",
     KEPT_TO_RENAME),
    ("engine/system/platform/qv_AppLife.h", "protected member", r"m_fifth_callback|m_first_callback|m_first_time|m_fourth_callback|m_second_callback|m_second_time|m_third_callback",
     KEPT_TO_RENAME),
    ("engine/system/platform/qv_DiagnosticDisplay.h", "public member", r"second_display",
     KEPT_TO_RENAME),
    ("engine/system/platform/qv_PCSystem.h", "public member", r"extended_family|extended_model|graphics3d_score|graphics3d_title|graphics_score|graphics_title|memory_score|memory_title|processor_score|processor_title|system_rating",
     KEPT_TO_RENAME),
    ("engine/system/platform/qv_Registry.h", "public member", r"max_subkey_chars|max_value_bytes|max_value_name_chars",
     KEPT_TO_RENAME),
    ("engine/system/platform/qv_WindowState.h", "public member", r"app_active|block_screen_saver|close_after_frames|cursor_in_client|cursor_reported|fullscreen_transition|graphics_enabled|minimise_on_deactivate|post_activation|pre_hook|pump_active|run_in_background|scripted_keys|scripted_lock",
     KEPT_TO_RENAME),
    ("engine/system/services/qv_Service.h", "global variable", r"s_use_count|s_use_flag",
     KEPT_TO_RENAME),
    ("engine/system/services/qv_Service.h", "private member", r"m_service_id",
     KEPT_TO_RENAME),
    ("engine/system/services/qv_ServiceActiveData.h", "private member", r"m_locked_script|m_script_hooks",
     KEPT_TO_RENAME),
    ("engine/system/text/qv_Salad.h", "public member", r"bound_float|bound_int|bound_string|unnamed_count|unnamed_first|unnamed_last",
     KEPT_TO_RENAME),
    ("engine/system/time/qv_DateTime.h", "public member", r"day_of_week|day_of_year",
     KEPT_TO_RENAME),
    ("engine/system/time/qv_TimerInterval.h", "public member", r"max_steps",
     KEPT_TO_RENAME),
    ("engine/ui/properties/qv_ZorvProperties.h", "private member", r"m_read_only",
     KEPT_TO_RENAME),
    ("engine/ui/services/qv_ZorvImageReleaseQueue.h", "private member", r"m_head_node|m_heap_nodes|m_jobs_queued|m_pool_nodes",
     KEPT_TO_RENAME),
    ("game/cameras/mounts/CameraMountSettings.h", "public member", r"blood_splats|maximum_desaturation|speed_cap|speed_start|starting_threshold|time_delay|time_dilatation",
     KEPT_TO_RENAME),
    ("game/cameras/setup/CLuaCameraSetup.h", "public member", r"default_preset",
     KEPT_TO_RENAME),
    ("game/cameras/setup/CLuaCameraSetupPreset.h", "public member", r"height_half_life|max_aspect_ratio|min_aspect_ratio",
     KEPT_TO_RENAME),
    ("game/core/content/ContentHashTable.h", "global variable", r"ZAD_HASHES",
     KEPT_GENERATED_TABLE),
    ("game/frontend/carlot/CarLotFilter.h", "public member", r"class_rounded|class_smashy|class_speedy|leaderboard_id|min_progress|single_player|vanguard_or_valkyrie",
     KEPT_TO_RENAME),
    ("game/peds/ped/CPedBrainRandomWalk.h", "private member", r"mBlockedSince|mDirection|mFacing|mHasPedEvent|mHasTurned|mKeepRequest|mManager|mMode|mModeDeadline|mModeTimerPaused|mNextState|mOrigin|mPed|mPedEventId|mRequestedState|mRestart|mScaredSince|mScaredUntil|mScaredValue|mState|mStimulusPoint|mStimulusSource|mStimulusType|mTarget|mTurnSide|mWasScared",
     KEPT_TO_RENAME),
    ("game/peds/animation/PedAnimFiles.h", "public member", r"m_entries",
     KEPT_TO_RENAME),
    ("game/pedtypes/PedTypeRegistration.h", "public member", r"register_class",
     KEPT_TO_RENAME),
    ("game/powerups/instances/CPermanentPowerupInstances.h", "private member", r"removedAt",
     KEPT_TO_RENAME),
    ("game/profile/TriadRecords.h", "public member", r"car_id",
     KEPT_TO_RENAME),
    ("game/race/CActionReplayControl.h", "public member", r"time_ms",
     KEPT_TO_RENAME),
    ("game/tuning/PropertyClassRegistry.h", "public member", r"live_objects|race_game_parameters|run_script|script_folder",
     KEPT_TO_RENAME),
    ("game/tuning/PropertyRow.h", "public member", r"getter_name|row_count|run_script|script_folder|setter_name",
     KEPT_TO_RENAME),
    ("game/tuning/structure/PartMotionRecords.h", "public member", r"first_point|line_first|line_second|other_part|other_point|second_point|third_point",
     KEPT_TO_RENAME),
    ("game/vehicles/structure/shape/CCrumpleModel.h", "private member", r"minimumBoxSize|planExtent",
     KEPT_TO_RENAME),
    ("game/view/vfx/VfxAnchors.h", "public member", r"attach_points|lump_name|tag_anchor",
     KEPT_TO_RENAME),
]

# The type names headers keep in another form than docs/naming.md's rule gives their kind and place, each
# rule with its reason, as above; the plugin checks the forms of the types a header defines at namespace
# scope. A rule that no longer covers a name fails a run over every header, so that the list stays true.
KEPT_MENU_FORMS = ("The menu library's types live in the global namespace, its classes CX and its interfaces IX "
    "(CZorv, IMenuSystem), as its parts, its script bindings and the game's menus spell them; a new one follows them.")
KEPT_AUDIO_FORMS = ("The audio library's types are qvX inside QV (qvMusicPlayer, qvAudioReverbManager), as its callers "
    "across the engine and the game spell them; a new one follows them.")
KEPT_PROXY_NAMES = ("Each audio proxy is qvFMODProxy_ then the name of the sound library's class it stands in for "
    "(Sound, Channel, EventSystem), so that it reads as that class's stand-in.")
KEPT_SAX_NAMES = ("The XML readers' handler interfaces keep SAX's names (ContentHandler, Locator), which every reader "
    "of the game's XML files implements as that interface has them.")
KEPT_GLOBAL_INTERFACES = ("Interfaces of the debugging and Lua layers in the global namespace (the console's parser, "
    "the printers, the Lua debugger, the stack), which the game, the tools and the platform layers implement.")
KEPT_ROLE_INTERFACES = ("An abstract base named for its role (a listener, a hook, a source, a base), which its "
    "implementations across the libraries spell; it takes the I when no other branch edits them.")
KEPT_INTERFACE_DATA = ("An interface that keeps a part of its own (a level, a registry index, a constructor that "
    "registers it, a helper over its virtual functions) for the code that drives it; I-named as its implementations "
    "know it.")
KEPT_GROUPED_RECORDS = ("A family of records grouped in a namespace of their own (the ped's sync records, the map "
    "items, the profile's storage), which their callers spell with it.")
KEPT_TYPE_TO_RENAME = ("Named before the rule: spelt by its users across the libraries, or in code other branches "
    "edit now, it takes its form when no other branch edits them.")
KEPT_STUB_NAME = ("The platform's stand-in installer is named as a stub, so that the application that creates it "
    "and the content code that asks it say which installer answers (every chunk present, nothing to install).")
KEPT_INTERFACE_TYPES = ("The engine's interface gives these types their names (the byte buffer, the auto-reset event, "
    "the XML reader's memory stream buffer), which the code that uses them spells.")
TYPE_NAMING_EXCEPTIONS = [
    ("engine/ui/*", "engine global type", r"[A-Z][A-Za-z0-9]*",
     KEPT_MENU_FORMS),
    ("engine/audio/*", "engine type", r"qv[A-Z][A-Za-z0-9]*",
     KEPT_AUDIO_FORMS),
    ("engine/audio/proxies/qv_FMODProxy*.h", "engine global type", r"qvFMODProxy_[A-Za-z]+",
     KEPT_PROXY_NAMES),
    ("engine/audio/qv_SoundSlotCache.h", "engine global type", r"CSoundSlotCache",
     KEPT_TYPE_TO_RENAME),
    ("engine/audio/setup/qv_LuaGameAudio.h", "engine global type", r"CLuaGameAudio",
     KEPT_TYPE_TO_RENAME),
    ("engine/content/install/qv_ChunkInstaller.h", "engine type", r"STUB_ChunkInstaller",
     KEPT_STUB_NAME),
    ("engine/content/lump/qv_Lump.h", "interface", r"LumpLifeCycleListener",
     KEPT_ROLE_INTERFACES),
    ("engine/content/lump/qv_World.h", "interface", r"WorldListener",
     KEPT_ROLE_INTERFACES),
    ("engine/content/skin/qv_SkinnedModel.h", "interface", r"SkinnedModelPaletteHook",
     KEPT_ROLE_INTERFACES),
    ("engine/content/tree/qv_ContentFileInfo.h", "engine type", r"qvCalendarTime",
     KEPT_TYPE_TO_RENAME),
    ("engine/content/tree/qv_DirectoryWatch.h", "interface", r"DirectoryWatchListener",
     KEPT_ROLE_INTERFACES),
    ("engine/debugging/qv_DebugLog.h", "interface name", r"IDebugLog",
     KEPT_INTERFACE_DATA),
    ("engine/debugging/qv_ICommandParser.h", "engine global type", r"ICommandParser",
     KEPT_GLOBAL_INTERFACES),
    ("engine/debugging/qv_ILuaDebug.h", "engine global type", r"ILuaDebug",
     KEPT_GLOBAL_INTERFACES),
    ("engine/debugging/qv_IPrintService.h", "engine global type", r"IPrintService",
     KEPT_GLOBAL_INTERFACES),
    ("engine/debugging/qv_IPrinter.h", "engine global type", r"IPrinter",
     KEPT_GLOBAL_INTERFACES),
    ("engine/debugging/qv_LogManager.h", "engine global type", r"LogManager",
     KEPT_TYPE_TO_RENAME),
    ("engine/debugging/qv_StatHistory.h", "engine global type", r"qv_DebugGraph_CountHistory",
     KEPT_TYPE_TO_RENAME),
    ("engine/dynamics/accessories/qv_DynAccessoryType.h", "interface", r"qvDynCustomAccessoryType",
     KEPT_ROLE_INTERFACES),
    ("engine/dynamics/accessories/qv_DynAnimatedAccessory.h", "engine global type", r"COnTargetEvent",
     KEPT_TYPE_TO_RENAME),
    ("engine/dynamics/descriptions/qv_DynToolObjects.h", "engine global type", r"ToolBreakable|ToolBreakableSubFactory|ToolCollision",
     KEPT_TYPE_TO_RENAME),
    ("engine/dynamics/events/qv_DynEvents.h", "engine global type", r"CLocalEventPlayer",
     KEPT_TYPE_TO_RENAME),
    ("engine/dynamics/history/qv_DynConfigEvent.h", "engine global type", r"CDynSimpleConfigEvent|CRememberMeToParent",
     KEPT_TYPE_TO_RENAME),
    ("engine/dynamics/rig/qv_TestCar.h", "engine global type", r"TestCar",
     KEPT_TYPE_TO_RENAME),
    ("engine/dynamics/substate/qv_DynSubState.h", "interface", r"DynSubStateBase",
     KEPT_ROLE_INTERFACES),
    ("engine/files/xml/qv_SAXHandlers.h", "interface", r"ContentHandler|DTDHandler|DeclHandler|EntityResolver|ErrorHandler|LexicalHandler",
     KEPT_SAX_NAMES),
    ("engine/files/xml/qv_SAXInputs.h", "interface", r"Locator",
     KEPT_SAX_NAMES),
    ("engine/files/xml/qv_XMLHandler.h", "engine type", r"XML2_callback",
     KEPT_TYPE_TO_RENAME),
    ("engine/files/xml/qv_XMLMemoryStreambuf.h", "engine type", r"memory_streambuf",
     KEPT_INTERFACE_TYPES),
    ("engine/files/zip/qv_PSARC_File.h", "engine type", r"CPSARC_File",
     KEPT_TYPE_TO_RENAME),
    ("engine/files/zip/qv_ZipArchive.h", "engine type", r"CZAD_File|CZIP_File",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/data/decal/qv_ModelRecord.h", "engine global type", r"ModelEditRecord|ModelRecord|ModelStateRecord",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/data/decal/qv_TrailDecal.h", "engine global type", r"ISmearOwner",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/data/draw/qv_DrawItemGather.h", "interface", r"PassCuller",
     KEPT_ROLE_INTERFACES),
    ("engine/graphics/data/movie/qv_MovieBink.h", "engine type", r"Bink_PC",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/data/texture/qv_TdxSource.h", "interface", r"TdxSource",
     KEPT_ROLE_INTERFACES),
    ("engine/graphics/device/qv_CommandProcessor.h", "engine type", r"PD_CommandProcessor",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/device/qv_DepthBoundsExt.h", "engine type", r"ATI_DepthBoundsExt|NVAPI_DepthBoundsExt",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/device/qv_DepthBoundsExt.h", "interface", r"DepthBoundsExt",
     KEPT_ROLE_INTERFACES),
    ("engine/graphics/device/qv_DynamicVertices.h", "engine global type", r"IDynamicVertexPools",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/device/qv_GraphicSystem.h", "interface", r"PostProcessSystemBase|RendererBase|ShadowMapPoolBase",
     KEPT_ROLE_INTERFACES),
    ("engine/graphics/device/qv_PresentDestination.h", "engine type", r"DX11_PresentDestination",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/device/qv_RenderContext.h", "interface", r"RenderItem",
     KEPT_ROLE_INTERFACES),
    ("engine/graphics/device/qv_ShaderBlobProvider.h", "interface", r"ShaderBlobProvider",
     KEPT_ROLE_INTERFACES),
    ("engine/graphics/effects/qv_TimelineProperty.h", "engine global type", r"TimelineKeys|TimelineSamples",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/effects/qv_VFXBehaviourRuntime.h", "interface", r"VFXBehaviourRuntime",
     KEPT_ROLE_INTERFACES),
    ("engine/graphics/effects/qv_VFXEffectPools.h", "interface", r"VFXEffectPools",
     KEPT_ROLE_INTERFACES),
    ("engine/graphics/effects/qv_VFXParameterKeys.h", "engine global type", r"VFXParameter",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/effects/qv_VFXReplayHandlers.h", "engine global type", r"VFXEmitterReplayRecord|VFXReplayOwner",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/effects/qv_VFXValueTypes.h", "engine global type", r"VFXKeyframe|vfxVec",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/effects/qv_VfxImp.h", "engine global type", r"CVfxImp",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/effects/qv_VfxRecording.h", "engine global type", r"VFXAutoLumpReplayRecord",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/render/occlusion/qv_CaptureFilterUmbra.h", "engine type", r"CaptureFilter_Umbra",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/render/qv_CaptureFilter.h", "engine type", r"CaptureFilter_All|CaptureFilter_Frustum|CaptureFilter_None",
     KEPT_TYPE_TO_RENAME),
    ("engine/graphics/render/qv_CaptureFilter.h", "interface", r"CaptureTarget",
     KEPT_ROLE_INTERFACES),
    ("engine/graphics/render/qv_PostProcess.h", "interface", r"PPEffect",
     KEPT_ROLE_INTERFACES),
    ("engine/input/textinput/qv_TextInputTsf.h", "engine global type", r"CTsfUiLessMode",
     KEPT_TYPE_TO_RENAME),
    ("engine/maths/curves/qv_Bezier.h", "engine global type", r"Bezier|IZorvTransition",
     KEPT_TYPE_TO_RENAME),
    ("engine/maths/curves/qv_Wave.h", "engine global type", r"VFXOscillator",
     KEPT_TYPE_TO_RENAME),
    ("engine/maths/lump/qv_LumpObject.h", "interface", r"LumpWriter",
     KEPT_ROLE_INTERFACES),
    ("engine/netgame/qv_NetworkDisconnections.h", "engine class", r"CNetworkDisconnections",
     KEPT_TYPE_TO_RENAME),
    ("engine/netgame/qv_NetworkHeartBeat.h", "engine class", r"CNetworkHeartBeat",
     KEPT_TYPE_TO_RENAME),
    ("engine/netsync/qv_NetSyncFixes.h", "interface name", r"INetFixObject",
     KEPT_INTERFACE_DATA),
    ("engine/network/qv_NetworkMessage.h", "interface", r"NetworkMessage",
     KEPT_ROLE_INTERFACES),
    ("engine/physics/core/qv_InstanceLibraryBase.h", "interface name", r"qvIInstanceLibraryBase",
     KEPT_INTERFACE_DATA),
    ("engine/physics/core/qv_PhysicsObject.h", "interface name", r"qvIDynSimpleObjectDelegate",
     KEPT_INTERFACE_DATA),
    ("engine/physics/volumes/qv_StaticVolume.h", "engine class", r"CCuboidVolume|CMetaVolume|CSphereVolume|CStaticVolume|CTicTacVolume",
     KEPT_TYPE_TO_RENAME),
    ("engine/physics/volumes/qv_StaticVolume.h", "interface", r"CStaticVolumeGroup",
     KEPT_ROLE_INTERFACES),
    ("engine/physics/volumes/qv_StaticVolumeManager.h", "engine class", r"CStaticVolumeGroupImpl|CStaticVolumeListener|CStaticVolumeManager",
     KEPT_TYPE_TO_RENAME),
    ("engine/physics/volumes/qv_StaticVolumeScript.h", "engine class", r"CStatVolDefinition",
     KEPT_TYPE_TO_RENAME),
    ("engine/scripting/binding/qv_LuaAccessor.h", "interface name", r"IAccessorWrapper",
     KEPT_INTERFACE_DATA),
    ("engine/scripting/debug/qv_IDebugSourceListener.h", "engine global type", r"IDebugSourceListener",
     KEPT_GLOBAL_INTERFACES),
    ("engine/scripting/stack/qv_IStack.h", "engine global type", r"IStack",
     KEPT_GLOBAL_INTERFACES),
    ("engine/scripting/state/qv_LuaContentInterface.h", "engine global type", r"CLuaContentInterface",
     KEPT_TYPE_TO_RENAME),
    ("engine/services/metrics/qv_SoapRequestBody.h", "engine global type", r"SoapRequestBody",
     KEPT_TYPE_TO_RENAME),
    ("engine/services/qv_GogSession.h", "interface name", r"IAction",
     KEPT_INTERFACE_DATA),
    ("engine/services/qv_ServiceListeners.h", "interface", r"ConnectivityServiceEventsListener|MultiplayerServiceEventsListener",
     KEPT_ROLE_INTERFACES),
    ("engine/system/containers/qv_Buffer8.h", "engine global type", r"Buffer8",
     KEPT_INTERFACE_TYPES),
    ("engine/system/hash/qv_XXHash.h", "engine global type", r"qv_XXHashStream",
     KEPT_TYPE_TO_RENAME),
    ("engine/system/jobs/qv_AutoResetEvent.h", "engine class", r"CAutoResetEvent",
     KEPT_INTERFACE_TYPES),
    ("engine/system/jobs/qv_PedLock.h", "engine global type", r"PedLockGuard",
     KEPT_TYPE_TO_RENAME),
    ("engine/system/jobs/qv_Profiler.h", "interface", r"Profiler",
     KEPT_ROLE_INTERFACES),
    ("engine/system/jobs/qv_TaskForwarder.h", "engine type", r"onCompletionDelegate",
     KEPT_TYPE_TO_RENAME),
    ("engine/system/memory/qv_ScratchBuffer.h", "engine class", r"CScratchBuffer",
     KEPT_TYPE_TO_RENAME),
    ("engine/system/platform/qv_AppLife.h", "engine global type", r"qvPlatform_AppLifeManager",
     KEPT_TYPE_TO_RENAME),
    ("game/ai/drivers/AIDriverState.h", "game class", r"AIRing",
     KEPT_TYPE_TO_RENAME),
    ("game/ai/manager/IAIVehicleModule.h", "game class", r"IAIVehicleModule",
     KEPT_TYPE_TO_RENAME),
    ("game/app/WindowIcon.h", "game class", r"WindowIcon",
     KEPT_TYPE_TO_RENAME),
    ("game/app/ProfileHosts.h", "game class", r"AppProgressionHost|CameraProfileBridge",
     KEPT_TYPE_TO_RENAME),
    ("game/app/SplashWindow.h", "game class", r"SplashWindow",
     KEPT_TYPE_TO_RENAME),
    ("game/app/StartupSequencer.h", "game class", r"StartupSequencer",
     KEPT_TYPE_TO_RENAME),
    ("game/app/VehicleTriadBridge.h", "game class", r"VehicleTriadBridge",
     KEPT_TYPE_TO_RENAME),
    ("game/cameras/ICameraServices.h", "interface name", r"ICameraProfileListener",
     KEPT_INTERFACE_DATA),
    ("game/core/CGameUI.h", "game class", r"GameUIPropertyListener",
     KEPT_TYPE_TO_RENAME),
    ("game/core/FSMCore.h", "game class", r"FSMCore",
     KEPT_TYPE_TO_RENAME),
    ("game/core/GameXMLHandler.h", "game class", r"GameXMLHandler",
     KEPT_TYPE_TO_RENAME),
    ("game/core/content/PreloadedArchives.h", "game class", r"PreloadedArchives",
     KEPT_TYPE_TO_RENAME),
    ("game/core/race/CLoadTimingTable.h", "game class", r"LoadTimingEntryScope|LoadTimingScope",
     KEPT_TYPE_TO_RENAME),
    ("game/core/race/PickupCreationRecord.h", "game class", r"PickupCreationRecord",
     KEPT_TYPE_TO_RENAME),
    ("game/core/rules/IDebrisItem.h", "interface name", r"IDebrisItem",
     KEPT_INTERFACE_DATA),
    ("game/core/settings/GameSetupData.h", "game class", r"GameSetupData",
     KEPT_TYPE_TO_RENAME),
    ("game/frontend/ScriptChecksum.h", "game class", r"ScriptChecksum",
     KEPT_TYPE_TO_RENAME),
    ("game/frontend/carlot/CarLotLink.h", "game class", r"CarLotLink",
     KEPT_TYPE_TO_RENAME),
    ("game/frontend/network/ServerListManager.h", "game class", r"ServerListManager",
     KEPT_TYPE_TO_RENAME),
    ("game/graphics/HazeVolume.h", "game class", r"HazeVolume",
     KEPT_TYPE_TO_RENAME),
    ("game/graphics/ScreenFX.h", "game class", r"HazeController|ScreenFX",
     KEPT_TYPE_TO_RENAME),
    ("game/graphics/WaterSplash.h", "game class", r"WaterSplashHandler",
     KEPT_TYPE_TO_RENAME),
    ("game/hud/map/CustomPartStore.h", "game class", r"CustomPartStore",
     KEPT_TYPE_TO_RENAME),
    ("game/hud/map/MapHudItems.h", "game class", r"MapHudItems",
     KEPT_TYPE_TO_RENAME),
    ("game/hud/map/MapLuaHudCommonTypes.h", "game class", r"MapHudImageHold|MapHudPedestrians|MapHudRouteTables",
     KEPT_TYPE_TO_RENAME),
    ("game/hud/map/MapLuaHudCommonTypes.h", "game namespace", r"CMapItemInfo|CMiniMapItemInfo|MapItem|MapItemStore",
     KEPT_GROUPED_RECORDS),
    ("game/levels/NameHashSet.h", "game class", r"NameHashSet",
     KEPT_TYPE_TO_RENAME),
    ("game/levels/accessories/AccessoryCaretaker.h", "game class", r"AccessoryCaretaker",
     KEPT_TYPE_TO_RENAME),
    ("game/levels/accessories/AccessoryMotion.h", "game class", r"AccessoryMotion",
     KEPT_TYPE_TO_RENAME),
    ("game/levels/accessories/SpawnPoint.h", "game class", r"SpawnPoint",
     KEPT_TYPE_TO_RENAME),
    ("game/levels/accessories/SpawnPointAccessories.h", "interface", r"CMarkerAccessory",
     KEPT_ROLE_INTERFACES),
    ("game/levels/accessories/TestAnimatedAccessoryType.h", "game class", r"TestAnimatedAccessoryType",
     KEPT_TYPE_TO_RENAME),
    ("game/levels/accessories/TrackAccessorySet.h", "game class", r"TrackAccessorySet",
     KEPT_TYPE_TO_RENAME),
    ("game/levels/picker/InGamePicker.h", "game class", r"InGamePicker",
     KEPT_TYPE_TO_RENAME),
    ("game/levels/view/CGameTrackView.h", "game class", r"TrackViewMapInbox",
     KEPT_TYPE_TO_RENAME),
    ("game/peds/ped/PM_Random.h", "game type", r"PM_Random",
     KEPT_TYPE_TO_RENAME),
    ("game/peds/animation/PedAnimFiles.h", "game class", r"PedAnimFiles",
     KEPT_TYPE_TO_RENAME),
    ("game/peds/ped/PedAppData.h", "game class", r"PedAppData",
     KEPT_TYPE_TO_RENAME),
    ("game/peds/blood/PedBloodEffects.h", "game class", r"PedBloodEffects|PedNameList",
     KEPT_TYPE_TO_RENAME),
    ("game/peds/ped/PedSmallObjects.h", "game class", r"PedReplacementUidDelegate|PedSpawnSpecScript",
     KEPT_TYPE_TO_RENAME),
    ("game/peds/ped/PedSpawnFile.h", "game type", r"_PedofileXMLHandler",
     KEPT_TYPE_TO_RENAME),
    ("game/peds/ped/PedSync.h", "game namespace", r"BloodSplat|CPedEvent|CPedSplineSave|ChangePoolDataFlags|CreateBloodPool|CreateBloodSplatter|DestroyBloodPool|DoNotCalmDown|LowLevelStateChange|LumpClonedAttached|PedAppDataSetDamageAmount|PedAppDataSetType|PedChaseEvent|PedKill|PropItemDrop|ReplayNetworkDeadFrame|ResetLastSplatTime|SaveAnimBones|SaveScalar|SavedFields|SnapShot",
     KEPT_GROUPED_RECORDS),
    ("game/players/RepairCostQueue.h", "game class", r"RepairCostQueue",
     KEPT_TYPE_TO_RENAME),
    ("game/players/WatchedActions.h", "game class", r"WatchedActions",
     KEPT_TYPE_TO_RENAME),
    ("game/powerups/definitions/PowerupXMLHandler.h", "game type", r"_PowerupXMLHandler",
     KEPT_TYPE_TO_RENAME),
    ("game/powerups/groups/PowerupGroup.h", "game class", r"PowerupGroup",
     KEPT_TYPE_TO_RENAME),
    ("game/powerups/groups/PowerupGroup.h", "game type", r"_PowerupGroupXMLHandler",
     KEPT_TYPE_TO_RENAME),
    ("game/powerups/instances/CPowerupTypeInstance.h", "game class", r"PowerupRecorderScope",
     KEPT_TYPE_TO_RENAME),
    ("game/powerups/managed/AccessoryInstanceManager.h", "game class", r"AccessoryInstanceManager",
     KEPT_TYPE_TO_RENAME),
    ("game/powerups/targets/PowerupTargetRecords.h", "game class", r"PowerupAccessoryTargetRecord|PowerupTargetRecord",
     KEPT_TYPE_TO_RENAME),
    ("game/powerups/weapons/CWeaponManager.h", "game type", r"_WeaponXMLHandler",
     KEPT_TYPE_TO_RENAME),
    ("game/profile/CStorage.h", "game namespace", r"CStorage|IStorage",
     KEPT_GROUPED_RECORDS),
    ("game/profile/GameStatsProfile.h", "game class", r"StatMenuLock",
     KEPT_TYPE_TO_RENAME),
    ("game/profile/TriadHandler.h", "game class", r"TriadHandler",
     KEPT_TYPE_TO_RENAME),
    ("game/race/RaceCameraContext.h", "game class", r"RaceCameraContext",
     KEPT_TYPE_TO_RENAME),
    ("game/race/RaceDeferredEdits.h", "game class", r"RaceDeferredEdits",
     KEPT_TYPE_TO_RENAME),
    ("game/race/RacePedVehicleFinder.h", "game class", r"RacePedVehicleFinder",
     KEPT_TYPE_TO_RENAME),
    ("game/race/RaceProgressLog.h", "game class", r"RaceProgressLog",
     KEPT_TYPE_TO_RENAME),
    ("game/race/RaceSetupStep.h", "game class", r"RaceStepRunner",
     KEPT_TYPE_TO_RENAME),
    ("game/rules/properties/RecordedProperties.h", "game class", r"RecordedPropertySet",
     KEPT_TYPE_TO_RENAME),
    ("game/rules/accessories/TargetCacheList.h", "game class", r"TargetCacheList",
     KEPT_TYPE_TO_RENAME),
    ("game/rules/events/GameEvent.h", "game class", r"GameEventQueue",
     KEPT_TYPE_TO_RENAME),
    ("game/tuning/ParameterCell.h", "game class", r"ParameterCell",
     KEPT_TYPE_TO_RENAME),
    ("game/tuning/ParameterChunkRunner.h", "game class", r"ParameterChunkRunner",
     KEPT_TYPE_TO_RENAME),
    ("game/tuning/structure/PartMotionRecords.h", "game class", r"NamedOscillationEntry|NamedRockingEntry|NamedVibrationEntry",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/attachments/CollisionShapeAdjustatron.h", "game class", r"VehicleCollisionShapeAdjustatronAttachment",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/attachments/VehicleLights.h", "game class", r"VehicleLightsAttachment",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/attachments/VehicleWheelsRenderAttachments.h", "game class", r"VehiclePostWheelsRenderAttachment|VehiclePreWheelsRenderAttachment",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/attachments/WheelModelSelector.h", "game class", r"WheelModelSelector",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/crushtest/CrushTestController.h", "game class", r"CrushTestController",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/damage/VehicleDamage.h", "game class", r"PlanePartList",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/damage/VehicleDamageLog.h", "game class", r"VehicleDamageLog|VehicleDamageLogEntry",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/damage/VehicleDamageRandom.h", "game class", r"VehicleDamageRandom",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/structure/loading/CarStructureReader.h", "game class", r"ArtDump|CarStructureDataXMLHandler",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/structure/model/PartList.h", "game class", r"PartList",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/structure/shape/ShapeDiagnostic.h", "game class", r"ShapeDiagnostic",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/structure/model/PartWeaponSet.h", "game class", r"PartWeaponSet",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/vehicle/fittings/VehicleDecal.h", "game class", r"VehicleDecal",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/structure/model/VehicleHitch.h", "game class", r"VehicleHitch",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/vehicle/fittings/VehicleShadow.h", "game class", r"VehicleShadow",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/vehicle/network/VehicleControlsTimeline.h", "game class", r"VehicleControlsTimeline",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/vehicle/object/CarCullingManager.h", "game class", r"CarCullingManager",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/vehicle/object/SlickStuntTracker.h", "game class", r"SlickStuntTracker",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/car/CarDataTables.h", "game class", r"CarDataTables",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/vehicle/setup/VehicleDefaultConfig.h", "game class", r"VehicleDefaultConfig",
     KEPT_TYPE_TO_RENAME),
    ("game/vehicles/vehicle/setup/VehiclePaintJobs.h", "game class", r"VehicleMaterialCache",
     KEPT_TYPE_TO_RENAME),
    ("game/view/vfx/RaceEffectsManager.h", "game class", r"RaceEffectsManager",
     KEPT_TYPE_TO_RENAME),
    ("game/view/vfx/RaceVfxAnchorsManager.h", "game class", r"RaceVfxAnchorsManager",
     KEPT_TYPE_TO_RENAME),
]

DIAGNOSTIC = re.compile(r"^(/\S+?):(\d+):(\d+): ")
NAMING_REPORT = re.compile(r"^(/\S+?):\d+:\d+: error: ([a-z ]+) '(\w+)' should be .*\[qv-naming\]$")


# The names each type rule covered in this run, by the rule's index in TYPE_NAMING_EXCEPTIONS.
USED_TYPE_EXCEPTIONS = {}


def covers(rule, rel: Path, kind: str, name: str) -> bool:
    glob, kinds, names, _ = rule
    return fnmatch.fnmatchcase(str(rel), glob) and kind in kinds.split("|") and bool(re.fullmatch(names, name))


def header_naming_excepted(path: str, kind: str, name: str) -> bool:
    try:
        rel = Path(path).resolve().relative_to(REPO)
    except ValueError:
        return False
    for index, rule in enumerate(TYPE_NAMING_EXCEPTIONS):
        if covers(rule, rel, kind, name):
            USED_TYPE_EXCEPTIONS.setdefault(index, set()).add(name)
            return True
    return any(covers(rule, rel, kind, name) for rule in HEADER_NAMING_EXCEPTIONS)


def unused_type_exceptions():
    """The type rules, or the names of a rule that lists its names one by one, that no header's report needed:
    each such name now follows the rule, or is gone."""
    unused = []
    for index, (glob, kinds, names, _) in enumerate(TYPE_NAMING_EXCEPTIONS):
        used = USED_TYPE_EXCEPTIONS.get(index, set())
        listed = names.split("|") if re.fullmatch(r"[\w|]+", names) else []
        left = [name for name in listed if name not in used] if listed else ([] if used else [names])
        unused += [f"{glob}: {kinds} {name}" for name in left]
    return unused


def without_excepted_names(report: str):
    """The report without the naming errors HEADER_NAMING_EXCEPTIONS covers (each with its context lines),
    and whether any error is left."""
    kept, dropping = [], False
    for line in report.splitlines():
        m = NAMING_REPORT.match(line)
        if m:
            dropping = header_naming_excepted(m.group(1), m.group(2), m.group(3))
        elif DIAGNOSTIC.match(line) or re.match(r"^\d+ errors? generated\.$", line):
            dropping = False if DIAGNOSTIC.match(line) else dropping
        if not dropping and not re.match(r"^\d+ errors? generated\.$", line):
            kept.append(line)
    text = "\n".join(kept).strip()
    return text, ": error: " in text or "fatal error" in text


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
    leaning.write_text('#include "engine/system/locks/qv_Mutex.h"\nconst void* Probe() { return qv_M34_Identity(); }\n')
    locked = into / "locked.cpp"
    locked.write_text('#include "engine/system/locks/qv_Mutex.h"\nnamespace {\nstruct Probe {\n    qvMutex lock;\n'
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
    # A header is checked by the header rules: a family constant, a static member and an API namespace
    # pass, the other two names do not.
    named_header = into / "named.h"
    named_header.write_text("#pragma once\nnamespace Api {\nconstexpr int kFamily_Member = 1;\n"
                            "constexpr int bad_constant = 2;\nclass Kept {\n    static int s_count;\n"
                            "    int unprefixed = 0;\n};\n}  // namespace Api\n")
    _, by_header = run(base + QUIET + ["-fsyntax-only", f"-fplugin={plugin}", "-Xclang", "-plugin-arg-qv-naming",
                                       "-Xclang", f"header={named_header}", "-x", "c++", "-"], cwd,
                       f'#include "{named_header}"\n')
    # The type forms, in a header placed in the engine and one in the game.
    typed_header = into / "typed.h"
    typed_header.write_text("#pragma once\nstruct qvGoodRecord { int value = 0; };\nstruct BareRecord { int value = 0; };\n"
                            "class qvIGoodSink {\npublic:\n    virtual ~qvIGoodSink() = default;\n"
                            "    virtual void Take(int value) = 0;\n};\nnamespace QV {\n"
                            "class Listener {\npublic:\n    virtual ~Listener() = default;\n    virtual void Hear() = 0;\n};\n"
                            "class IHoldsData {\npublic:\n    virtual void Run() = 0;\n\nprotected:\n    int m_count = 0;\n};\n"
                            "class CNotHere {\n    int m_value = 0;\n};\nclass qvMixed {};\nclass Good {\n    int m_value = 0;\n};\n"
                            "}  // namespace QV\n")
    game_header = into / "game.h"
    game_header.write_text("#pragma once\nstruct PlainRecord { int value = 0; };\nclass Helper {\n    int m_value = 0;\n};\n"
                           "class CGood {\n    int m_value = 0;\n};\nclass IGood {\npublic:\n    virtual void Run() = 0;\n};\n"
                           "namespace Elsewhere {\nstruct Record {};\n}  // namespace Elsewhere\n")
    typed = {}
    for header, rel in ((typed_header, "engine/maths/typed.h"), (game_header, "game/core/game.h")):
        _, report = run(base + QUIET + ["-fsyntax-only", f"-fplugin={plugin}", "-Xclang", "-plugin-arg-qv-naming",
                                        "-Xclang", f"header={header}", "-Xclang", "-plugin-arg-qv-naming", "-Xclang",
                                        f"rel={rel}", "-x", "c++", "-"], cwd, f'#include "{header}"\n')
        typed[rel] = sorted(name for _, name in reported_names(report))
    wanted = {"engine/maths/typed.h": ["BareRecord", "CNotHere", "IHoldsData", "Listener", "qvMixed"],
              "game/core/game.h": ["Helper", "Record"]}
    if typed != wanted:
        failed.append(f"naming: the plugin did not check the type forms: it reported {typed}, not {wanted}")
    header_names = sorted(name for _, name in reported_names(by_header))
    if header_names != ["bad_constant", "unprefixed"]:
        failed.append(f"naming: the plugin did not check a header by the header rules: it reported {header_names}")
    if not reported_names(by_plugin):
        failed.append("naming: the plugin reported none of the probe's names")
    elif reported_names(by_plugin) != reported_names(by_tidy):
        failed.append("naming: the plugin and clang-tidy's naming check (.clang-tidy) disagree on the probe: "
                      f"plugin {reported_names(by_plugin)}, clang-tidy {reported_names(by_tidy)}")
    return failed


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", choices=("sources", "headers", "thread-safety", "naming", "lengths"))
    parser.add_argument("build", nargs="?", default=str(REPO / "build" / "syntax"))
    parser.add_argument("files", nargs="*")
    options = parser.parse_args()
    build = Path(options.build).resolve()
    if options.build.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES):
        options.files.insert(0, options.build)
        build = (REPO / "build" / "syntax").resolve()

    with tempfile.TemporaryDirectory(prefix="check-sources.") as scratch:
        scratch = Path(scratch)
        length_problems = length_probe(scratch)
        for failure in length_problems:
            print(f"{failure}; the check is not on", file=sys.stderr)
        if length_problems:
            return 1
        # The lengths go with the headers' checks: a run of the analysis or the naming alone leaves them out.
        measured, lengths_on = [], options.only in (None, "headers", "lengths")
        if lengths_on:
            if options.files:
                chosen = [Path(f).resolve() for f in options.files]
                measured = [f for f in chosen if f.name.endswith(HEADER_SUFFIXES)]
            else:
                measured = project_files(build)[1]
        length_problems = long_headers([(h, Path(os.path.relpath(h, REPO)).as_posix()) for h in measured],
                                       LONG_HEADER_EXCEPTIONS, whole_tree=lengths_on and not options.files)
        for problem in length_problems:
            print(problem, file=sys.stderr)
        if options.only == "lengths":
            print(f"check-sources: lengths {len(measured)} checked, {len(length_problems)} failed")
            return 1 if length_problems else 0

        db = Database(build)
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
            headers = [h for h in headers if area_of(h) in NAMED]
            checks = {"naming": plugin}
        elif only == "headers":
            checks = {"thread-safety": True, "naming": plugin}
        elif only == "sources":
            checks = {}
        tasks, unchecked = [], []
        if only in (None, "sources", "thread-safety", "naming"):
            for source in sources:
                if source in db.by_source:
                    tasks.append(source_task(db, pch, source, checks))
                else:
                    unchecked.append(f"{source.relative_to(REPO)}: no target of this configuration compiles it")
        if only in (None, "headers", "thread-safety", "naming"):
            for header in headers:
                task = header_task(db, header, checks)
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
                if code and kind == "headers" and "[qv-naming]" in report:
                    report, failed = without_excepted_names(report)
                    code = 1 if failed else 0
                if code:
                    failures[kind] = failures.get(kind, 0) + 1
                    print(f"{kind}: {what.relative_to(REPO)}: does not pass\n{report}\n", file=sys.stderr, flush=True)
        for line in unchecked:
            print(f"not checked: {line}", file=sys.stderr)
        if not options.files and only in (None, "headers", "naming"):
            for rule in unused_type_exceptions():
                failures["naming exceptions"] = failures.get("naming exceptions", 0) + 1
                print(f"naming: TYPE_NAMING_EXCEPTIONS lists {rule}, which no header needs now: take it out",
                      file=sys.stderr)
        if lengths_on:
            counts["lengths"], failures["lengths"] = len(measured), len(length_problems)
        summary = "; ".join(f"{kind} {counts[kind]} checked, {failures.get(kind, 0)} failed" for kind in sorted(counts))
        print(f"check-sources: {summary or 'nothing to check'}")
        return 1 if any(failures.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
