// Content-path canonical form: qv_Path_Normalise followed by qv_Path_CollapseDots, in place, against
// std::filesystem::path::lexically_normal (libstdc++) over the same 100,000 content-style paths.
//
// The paths mix "/" and "\", "./" components, doubled separators and "dir/../" pairs, as data and
// scripts write them. Both sides copy each path into a buffer they keep between iterations (the peer
// builds its path objects, which is its own cost) and both results are checked against each other,
// separators aside, before anything is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/files/qv_PathHelpers.h"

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

}  // namespace

BENCHMARK_MAIN();
