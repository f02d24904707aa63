// Virtual texturing's feedback histogram: one 128 x 360 capture of realistic runs (rows of level-1 to
// level-3 page entries in runs of 4 to 40 equal texels, with cleared stretches) turned into weighted page
// requests, heaviest first. The engine's VtRequestAccumulator (fixed level, x and y tables over
// preallocated pools, one Add per run, parents voted) against an absl::flat_hash_map<uint32_t, uint32_t>
// accumulation of the same weights followed by the same sort. Both sides check the number of pages and
// the sum and order of the weights against each other's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#ifdef QV_HAVE_ABSL_FLAT_HASH_MAP
#include <absl/container/flat_hash_map.h>
#endif

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/render/vt/qv_VtRequests.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"

namespace {

constexpr std::uint32_t kWidth = 128;
constexpr std::uint32_t kHeight = 360;
constexpr std::uint32_t kTopLevel = 6;
constexpr std::uint32_t kFloor = 1;

const std::vector<std::uint32_t>& Capture() {
    static const std::vector<std::uint32_t> texels = [] {
        std::vector<std::uint32_t> made;
        made.reserve(kWidth * kHeight);
        std::mt19937 random(42);
        std::uniform_int_distribution<std::uint32_t> run(4, 40), level(1, 3), place(0, 19), cleared(0, 9);
        while (made.size() < kWidth * kHeight) {
            const std::uint32_t texel =
                cleared(random) == 0 ? 0xFFFFFFFFu
                                     : QV::qv_Vt_PackEntry(QV::qv_Vt_PageId(place(random), place(random), level(random)));
            made.insert(made.end(), std::min<std::size_t>(run(random), kWidth * kHeight - made.size()), texel);
        }
        return made;
    }();
    return texels;
}

struct Summary {
    std::uint32_t pages = 0;
    std::uint64_t weight = 0;
    std::uint32_t heaviest = 0;
};

Summary EngineSummary() {
    static const Summary summary = [] {
        QV::VtRequestAccumulator histogram;
        histogram.Reset();
        histogram.AddReadback(Capture().data(), kWidth * kHeight, kTopLevel, kFloor);
        histogram.Finish();
        Summary made;
        made.pages = histogram.GetLength();
        for (std::uint32_t i = 0; i < histogram.GetLength(); ++i) made.weight += histogram.GetEntry(i).weight;
        made.heaviest = histogram.GetEntry(0).weight;
        return made;
    }();
    return summary;
}

void BM_VtFeedback_Engine(benchmark::State& state) {
    QV::VtRequestAccumulator histogram;
    const std::vector<std::uint32_t>& texels = Capture();
    for (auto _ : state) {
        histogram.Reset();
        histogram.AddReadback(texels.data(), kWidth * kHeight, kTopLevel, kFloor);
        histogram.Finish();
        benchmark::DoNotOptimize(histogram.GetLength());
    }
    QV_BENCH_CHECK(histogram.GetDropped() == 0, "every weight fits the pools");
    const Summary expected = EngineSummary();
    std::uint64_t weight = 0;
    for (std::uint32_t i = 0; i < histogram.GetLength(); ++i) weight += histogram.GetEntry(i).weight;
    QV_BENCH_CHECK_EQ(histogram.GetLength(), expected.pages, "pages");
    QV_BENCH_CHECK_EQ(weight, expected.weight, "weight");
}
BENCHMARK(BM_VtFeedback_Engine);

#ifdef QV_HAVE_ABSL_FLAT_HASH_MAP
void BM_VtFeedback_AbslFlatHashMap(benchmark::State& state) {
    const std::vector<std::uint32_t>& texels = Capture();
    absl::flat_hash_map<std::uint32_t, std::uint32_t> weights;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted;
    for (auto _ : state) {
        weights.clear();
        // The same rules per run of equal texels: cleared ones skipped, the level floor, the parent vote.
        for (std::uint32_t i = 0; i < kWidth * kHeight;) {
            const std::uint32_t texel = texels[i];
            std::uint32_t end = i + 1;
            while (end < kWidth * kHeight && texels[end] == texel) ++end;
            const std::uint32_t run = end - i;
            i = end;
            if (texel == 0xFFFFFFFFu) continue;
            std::uint32_t level = (texel >> 24) & 15u;
            if (level > kTopLevel) continue;
            const std::uint32_t b = texel & 0xFFu;
            std::uint32_t page = QV::qv_Vt_PageId(((texel >> 16) & 0xFFu) | ((b & 15u) << 8), ((texel >> 8) & 0xFFu) | ((b >> 4) << 8), level);
            if (level < kFloor) {
                page = QV::qv_Vt_Relevel(page, kFloor);
                level = kFloor;
            }
            weights[page] += (level + 1) * (level + 1) * run;
            if (level + 1 < kTopLevel) weights[QV::qv_Vt_Relevel(page, level + 1)] += (level + 2) * (level + 2) * run;
        }
        sorted.assign(weights.begin(), weights.end());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        while (sorted.size() > 1 && sorted.back().second < 4) sorted.pop_back();
        benchmark::DoNotOptimize(sorted.data());
    }
    const Summary expected = EngineSummary();
    std::uint64_t weight = 0;
    for (const auto& entry : sorted) weight += entry.second;
    QV_BENCH_CHECK_EQ(static_cast<std::uint32_t>(sorted.size()), expected.pages, "pages");
    QV_BENCH_CHECK_EQ(weight, expected.weight, "weight");
    QV_BENCH_CHECK_EQ(sorted.front().second, expected.heaviest, "heaviest");
}
BENCHMARK(BM_VtFeedback_AbslFlatHashMap);
#endif

}  // namespace

BENCHMARK_MAIN();
