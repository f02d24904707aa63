// The engine's narrow formatter against the C library and {fmt} on typical log lines, and the
// engine's wildcard matcher against fnmatch(3) over a content listing of 10,000 names.
#include "engine/system/text/qv_Format.h"
#include "engine/system/text/qv_Wildcard.h"

#include <benchmark/benchmark.h>

#include <fnmatch.h>

#include <cstdio>
#include <string>
#include <vector>

#if defined(QV_HAVE_FMT)
#include <fmt/format.h>
#endif

namespace {

// ---- Formatting: a log line with a name, integers, a float and a short text ------------------------

void BM_Format_Engine(benchmark::State& state) {
    std::string out;
    int frame = 0;
    for (auto _ : state) {
        qv_String_Format(out, "[%6d] %s: loaded %d objects in %.2f ms (%s)", frame++, "ContentLoader", 1234, 16.6667,
                         "ok");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Format_Engine);

void BM_Format_Snprintf(benchmark::State& state) {
    char buffer[1024];
    int frame = 0;
    for (auto _ : state) {
        std::snprintf(buffer, sizeof buffer, "[%6d] %s: loaded %d objects in %.2f ms (%s)", frame++, "ContentLoader",
                      1234, 16.6667, "ok");
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_Format_Snprintf);

#if defined(QV_HAVE_FMT)
void BM_Format_Fmt(benchmark::State& state) {
    int frame = 0;
    for (auto _ : state) {
        std::string out = fmt::format("[{:6d}] {}: loaded {} objects in {:.2f} ms ({})", frame++, "ContentLoader", 1234,
                                      16.6667, "ok");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Format_Fmt);
#endif

void BM_Format_EngineWide(benchmark::State& state) {
    std::u16string out;
    int frame = 0;
    for (auto _ : state) {
        qv_WString_Printf(out, "Lap %d of %d  %s  %.2f", frame++ % 5, 5, "Best", 83.25);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Format_EngineWide);

// ---- Wildcards ----------------------------------------------------------------------------------

const std::vector<std::string>& ContentListing() {
    static const std::vector<std::string> names = [] {
        static const char* const kFolders[] = {"cars", "levels", "ui", "fx", "audio"};
        static const char* const kExtensions[] = {"dds", "lua", "xml", "wav", "mdl", "tga"};
        std::vector<std::string> list;
        char name[128];
        for (int i = 0; i < 10000; ++i) {
            std::snprintf(name, sizeof name, "data\\%s\\item%04d\\part_%d.%s", kFolders[i % 5], i / 7, i % 13,
                          kExtensions[(i * 7) % 6]);
            list.emplace_back(name);
        }
        return list;
    }();
    return names;
}

// Engine paths use backslashes; fnmatch gets FNM_NOESCAPE so that both read the patterns alike.
const char* const kPatterns[] = {"*.dds", "data\\cars\\*part_1?.lua", "*\\item00[0-4]?\\*"};

void BM_Wildcard_Engine(benchmark::State& state) {
    const auto& names = ContentListing();
    const char* pattern = kPatterns[state.range(0)];
    for (auto _ : state) {
        int hits = 0;
        for (const auto& n : names) hits += qv_WildcardMatch(pattern, n.c_str()) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_Wildcard_Engine)->DenseRange(0, 2);

void BM_Wildcard_Fnmatch(benchmark::State& state) {
    const auto& names = ContentListing();
    const char* pattern = kPatterns[state.range(0)];
    for (auto _ : state) {
        int hits = 0;
        for (const auto& n : names) hits += fnmatch(pattern, n.c_str(), FNM_NOESCAPE) == 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_Wildcard_Fnmatch)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
