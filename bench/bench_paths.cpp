// Content-path canonical form: qv_Path_Normalise followed by qv_Path_CollapseDots, in place, against
// std::filesystem::path::lexically_normal (libstdc++) over the same 100,000 content-style paths.
//
// Macro expansion and section resolution: qv_Path_ExpandMacros and the section list's halving search on
// name hashes, against a std::string replace loop and an unordered_map of upper-cased section names, over
// 100,000 names; both sides give the first folder candidate of every name (informational: the engine's
// side does more, it expands three locale tokens and two macro tables).
//
// Folder search: qv_FindFirst/qv_FindNext over a folder of 10,000 files against opendir/readdir alone,
// both counting the files whose names match "*.dat".
//
// The paths mix "/" and "\", "./" components, doubled separators and "dir/../" pairs, as data and
// scripts write them. Both sides copy each path into a buffer they keep between iterations (the peer
// builds its path objects, which is its own cost) and both results are checked against each other,
// separators aside, before anything is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include <unordered_map>

#include "bench/qv_BenchCheck.h"
#include "engine/content/context/qv_ContentPath.h"
#include "engine/content/context/qv_PathMacroTable.h"
#include "engine/content/context/qv_SectionList.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/system/locale/qv_Locale.h"

namespace {

constexpr int kBenchPathCount = 100000;

std::vector<std::string> MakePaths() {
    static const char* const kRoots[] = {"Data_Core/Content", "Data_Core\\Content\\Scripts", "Data_Misc/config",
                                         "./Data_Core/Content/Vehicles"};
    static const char* const kKinds[] = {"Models", "Textures", "Materials", "Levels", "Sounds"};
    static const char* const kTails[] = {".mdl", ".tdx", ".mt2", ".lua", ".xml"};
    std::vector<std::string> paths;
    paths.reserve(kBenchPathCount);
    char text[256];
    for (int i = 0; i < kBenchPathCount; ++i) {
        const char* root = kRoots[i % 4];
        const char* kind = kKinds[(i / 4) % 5];
        switch (i % 5) {
            case 0: std::snprintf(text, sizeof text, "%s/%s/item_%05d%s", root, kind, i, kTails[i % 5]); break;
            case 1: std::snprintf(text, sizeof text, "%s/./%s//item_%05d%s", root, kind, i, kTails[i % 5]); break;
            case 2: std::snprintf(text, sizeof text, "%s\\%s\\car_%02d\\..\\shared\\item_%05d%s", root, kind, i % 40, i, kTails[i % 5]); break;
            case 3: std::snprintf(text, sizeof text, "%s/%s/a/b/../../item_%05d%s", root, kind, i, kTails[i % 5]); break;
            default: std::snprintf(text, sizeof text, "%s//%s\\.\\x\\..\\item_%05d%s", root, kind, i, kTails[i % 5]); break;
        }
        paths.emplace_back(text);
    }
    return paths;
}

const std::vector<std::string>& Paths() {
    static const std::vector<std::string> paths = MakePaths();
    return paths;
}

void EngineForm(const std::string& path, std::string& out) {
    out.assign(path);
    qv_Path_Normalise(out);
    qv_Path_CollapseDots(out);
}

void PeerForm(const std::string& path, std::string& out) {
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    out = std::filesystem::path(slashed).lexically_normal().string();
}

// Both forms of every path must agree (the peer's "/" read as "\"): checked once, before timing.
bool FormsAgree() {
    static const bool agree = [] {
        std::string ours;
        std::string theirs;
        for (const std::string& path : Paths()) {
            EngineForm(path, ours);
            PeerForm(path, theirs);
            std::replace(theirs.begin(), theirs.end(), '/', '\\');
            if (ours != theirs) {
                std::fprintf(stderr, "forms differ: %s -> %s / %s\n", path.c_str(), ours.c_str(), theirs.c_str());
                return false;
            }
        }
        return true;
    }();
    return agree;
}

// The characters of every form of one pass, which both sides must agree on.
std::size_t FormLengths(void (*form)(const std::string&, std::string&)) {
    static std::string out;
    std::size_t total = 0;
    for (const std::string& path : Paths()) {
        form(path, out);
        total += out.size();
    }
    return total;
}

void RunForms(benchmark::State& state, void (*form)(const std::string&, std::string&)) {
    QV_BENCH_CHECK(FormsAgree(), "the two forms differ");
    std::string out;
    out.reserve(256);
    std::size_t total = 0;
    for (auto _ : state) {
        total = 0;
        for (const std::string& path : Paths()) {
            form(path, out);
            total += out.size();
        }
        benchmark::DoNotOptimize(total);
    }
    QV_BENCH_CHECK_EQ(total, FormLengths(EngineForm), "characters of the forms");
    state.SetItemsProcessed(state.iterations() * kBenchPathCount);
}

void BM_PathCanonical_Engine(benchmark::State& state) { RunForms(state, EngineForm); }
BENCHMARK(BM_PathCanonical_Engine)->Unit(benchmark::kMillisecond);

void BM_PathCanonical_LexicallyNormal(benchmark::State& state) { RunForms(state, PeerForm); }
BENCHMARK(BM_PathCanonical_LexicallyNormal)->Unit(benchmark::kMillisecond);

// ---- Macro expansion and section resolution ---------------------------------------------------------

constexpr int kBenchMacroNames = 100000;
const char* const kBenchSections[] = {"[SCRIPTS]", "[VEHICLES]", "[LEVELS]", "[MENUS]", "[SOUNDS]", "[SHADERS]"};

std::vector<std::string> MakeMacroNames() {
    std::vector<std::string> names;
    names.reserve(kBenchMacroNames);
    char text[256];
    for (int i = 0; i < kBenchMacroNames; ++i) {
        const char* section = kBenchSections[i % 6];
        if (i % 3 == 0) {
            std::snprintf(text, sizeof text, "%s\\$LANGUAGE$\\text_%05d.xml", section, i);
        } else if (i % 3 == 1) {
            std::snprintf(text, sizeof text, "%s\\$LEVEL$\\item_%05d.lua", section, i);
        } else {
            std::snprintf(text, sizeof text, "%s\\plain\\item_%05d.mdl", section, i);
        }
        names.emplace_back(text);
    }
    return names;
}

const std::vector<std::string>& MacroNames() {
    static const std::vector<std::string> names = MakeMacroNames();
    return names;
}

std::string FolderOf(int section) { return std::string("Data_Core\\Content\\") + (kBenchSections[section] + 1); }

// The engine's side: the source table holds "$LEVEL$"; every section has its folder and the defaults.
struct EngineMacros {
    QV::PathMacroTable table;
    QV::SectionList sections;
    EngineMacros() {
        table.Set("$LEVEL$", "Docks");
        for (int s = 0; s < 6; ++s) {
            std::string name = kBenchSections[s];
            sections.AddEntry(name.c_str(), FolderOf(s).c_str(), "Folder", 1);
            sections.AddEntry(name.c_str(), "", "Default", 255);
        }
    }
};

std::size_t EngineCandidates() {
    static EngineMacros engine;
    std::size_t total = 0;
    char buffer[kQvContentPathChars];
    for (const std::string& name : MacroNames()) {
        const char* expanded = qv_Path_ExpandMacros(&engine.table, buffer, name.c_str(), nullptr);
        const char* rest = nullptr;
        const QV::SectionList::Section* section = engine.sections.FindByToken(expanded, &rest);
        total += std::strlen(section->entries[0].path) + std::strlen(rest);
    }
    return total;
}

std::size_t PeerCandidates() {
    static const std::unordered_map<std::string, std::vector<std::string>> sections = [] {
        std::unordered_map<std::string, std::vector<std::string>> made;
        for (int s = 0; s < 6; ++s) {
            std::string name = kBenchSections[s] + 1;
            name.pop_back();
            made[name] = {FolderOf(s), ""};
        }
        return made;
    }();
    const std::string language = qv_Locale_GetLanguageCode();
    std::size_t total = 0;
    std::string text;
    for (const std::string& name : MacroNames()) {
        text = name;
        for (const auto& [token, value] : {std::pair<const char*, std::string>{"$LANGUAGE$", language}, {"$LEVEL$", "Docks"}}) {
            const std::size_t at = text.find(token);
            if (at != std::string::npos) text.replace(at, std::strlen(token), value);
        }
        const std::size_t close = text.find(']');
        std::string key = text.substr(1, close - 1);
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        total += sections.at(key).front().size() + text.size() - close - 1;
    }
    return total;
}

void RunCandidates(benchmark::State& state, std::size_t (*side)()) {
    std::size_t total = 0;
    for (auto _ : state) {
        total = side();
        benchmark::DoNotOptimize(total);
    }
    QV_BENCH_CHECK_EQ(total, PeerCandidates(), "characters of the first candidates");
    state.SetItemsProcessed(state.iterations() * kBenchMacroNames);
}

void BM_MacroSections_Engine(benchmark::State& state) { RunCandidates(state, EngineCandidates); }
BENCHMARK(BM_MacroSections_Engine)->Unit(benchmark::kMillisecond);

void BM_MacroSections_StringReplace(benchmark::State& state) { RunCandidates(state, PeerCandidates); }
BENCHMARK(BM_MacroSections_StringReplace)->Unit(benchmark::kMillisecond);

// ---- Folder search ------------------------------------------------------------------------------------

constexpr int kBenchSearchFiles = 10000;

// A folder of 10,000 files (".dat" and ".txt" alternately), made once and removed at exit. Its name is
// never destroyed: the exit handler that removes the folder runs after the statics' destructors.
const std::string& SearchFolder() {
    static const std::string& folder = *new std::string([] {
        char made[] = "/tmp/qvbench_search_XXXXXX";
        const char* path = ::mkdtemp(made);
        QV_BENCH_CHECK(path != nullptr, "cannot make the search folder");
        for (int i = 0; i < kBenchSearchFiles; ++i) {
            const std::string name = std::string(path) + "/file_" + std::to_string(i) + (i % 2 ? ".txt" : ".dat");
            std::FILE* file = std::fopen(name.c_str(), "wb");
            QV_BENCH_CHECK(file != nullptr, "cannot make a search file");
            std::fclose(file);
        }
        std::atexit([] { std::filesystem::remove_all(SearchFolder()); });
        return std::string(path);
    }());
    return folder;
}

int EngineSearch() {
    qvFindData search{};
    int count = 0;
    if (qv_FindFirst(SearchFolder().c_str(), "*.dat", &search, false) != 0) return -1;
    while (qv_FindNextFile(&search)) ++count;
    qv_FindClose(SearchFolder().c_str(), &search);
    return count;
}

int ReaddirSearch() {
    DIR* dir = ::opendir(SearchFolder().c_str());
    if (!dir) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.' && ::fnmatch("*.dat", entry->d_name, 0) == 0) ++count;
    }
    ::closedir(dir);
    return count;
}

void RunSearch(benchmark::State& state, int (*side)()) {
    qv_File_Init();
    SearchFolder();  // made before the clock starts
    int count = 0;
    for (auto _ : state) {
        count = side();
        benchmark::DoNotOptimize(count);
    }
    QV_BENCH_CHECK_EQ(count, kBenchSearchFiles / 2, "files found");
    state.SetItemsProcessed(state.iterations() * kBenchSearchFiles);
}

void BM_FolderSearch_Engine(benchmark::State& state) { RunSearch(state, EngineSearch); }
BENCHMARK(BM_FolderSearch_Engine)->Unit(benchmark::kMillisecond);

void BM_FolderSearch_Readdir(benchmark::State& state) { RunSearch(state, ReaddirSearch); }
BENCHMARK(BM_FolderSearch_Readdir)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
