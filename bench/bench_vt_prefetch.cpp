// Virtual texturing's prefetch gather: a level of 30 x 30 x 30 cells holding 20 textures each (drawn from
// 400 textures), gathered around a focus in the middle (every cell within the 15-cell reach), each texture
// weighted by its nearest cell, the result sorted heaviest first. The engine's CVtPrefetchData (cells
// merged into a result kept sorted by texture, then one sort by weight) against an
// absl::flat_hash_map<const void*, float> accumulation followed by one sort. The focus alternates between
// two cells so that every pass gathers; both sides check the length and order of the result for the last
// focus against each other's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#ifdef QV_HAVE_ABSL_FLAT_HASH_MAP
#include <absl/container/flat_hash_map.h>
#endif

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/render/vt/qv_VtPrefetch.h"

namespace {

constexpr int kCells = 30;
constexpr int kPerCell = 20;
constexpr int kTextures = 400;

struct Level {
    QV::CVtPrefetchData data;
    std::vector<const QV::VtTextureRecord*> textures;
};

Level& TheLevel() {
    static Level* level = [] {
        auto* made = new Level();
        const float box[6] = {0, 0, 0, kCells * 15.0f, kCells * 30.0f, kCells * 15.0f};
        made->data.Build(box, "bench");
        for (int i = 0; i < kTextures; ++i) made->textures.push_back(made->data.AddRecord({"t", i * 8, 0, 64, 64}));
        std::mt19937 random(11);
        std::uniform_int_distribution<int> pick(0, kTextures - 1);
        for (int x = 0; x < kCells; ++x)
            for (int y = 0; y < kCells; ++y)
                for (int z = 0; z < kCells; ++z) {
                    const float cell[6] = {x * 15.0f + 1, y * 30.0f + 1, z * 15.0f + 1, x * 15.0f + 14, y * 30.0f + 29, z * 15.0f + 14};
                    for (int k = 0; k < kPerCell; ++k) made->data.AddTexture(made->textures[static_cast<std::size_t>(pick(random))], cell);
                }
        made->data.Finish();
        return made;
    }();
    return *level;
}

// The focus of pass i: the middle cell, or its neighbour along x (the camera's position in the same cell).
void Focus(QV::CVtPrefetchData& data, int pass) {
    const float cell = static_cast<float>(15 + (pass & 1));
    const float position[3] = {cell * 15.0f + 7, 15 * 30.0f + 15, 15 * 15.0f + 7};
    // The focus cell is the vector scaled by 1.25 and the cell size, rounded.
    const float vector[3] = {cell * 15.0f / 1.25f, 15 * 30.0f / 1.25f, 15 * 15.0f / 1.25f};
    data.SetFocus(position, vector);
}

// Passes count on across the benchmark's runs, so that every pass moves the focus.
int g_pass = 0;

struct Entry {
    const void* texture;
    float weight;
};

std::vector<Entry> EngineResult(const QV::CVtPrefetchData& data) {
    std::vector<Entry> out;
    data.PublishedResult([&](const QV::VtPrefetchEntry& e) {
        out.push_back({e.texture, e.weight});
        return true;
    });
    return out;
}

void BM_VtPrefetchGather_Engine(benchmark::State& state) {
    Level& level = TheLevel();
    for (auto _ : state) {
        Focus(level.data, g_pass++);
        QV_BENCH_CHECK(level.data.Update(), "every pass gathers");
    }
    QV_BENCH_CHECK_EQ(EngineResult(level.data).size(), static_cast<std::size_t>(kTextures), "textures gathered");
}
BENCHMARK(BM_VtPrefetchGather_Engine);

#ifdef QV_HAVE_ABSL_FLAT_HASH_MAP
void BM_VtPrefetchGather_AbslFlatHashMap(benchmark::State& state) {
    Level& level = TheLevel();
    const qvPrefetchGrid& grid = level.data.GetGrid();
    absl::flat_hash_map<const void*, float> weights;
    std::vector<Entry> sorted;
    int last = 0;
    for (auto _ : state) {
        last = g_pass++;
        const std::int32_t focus[3] = {15 + (last & 1), 15, 15};
        weights.clear();
        for (std::int32_t x = std::max(focus[0] - 15, grid.x0); x < std::min(focus[0] + 15, grid.x1); ++x)
            for (std::int32_t y = std::max(focus[1] - 15, grid.y0); y < std::min(focus[1] + 15, grid.y1); ++y)
                for (std::int32_t z = std::max(focus[2] - 15, grid.z0); z < std::min(focus[2] + 15, grid.z1); ++z) {
                    const float dx = static_cast<float>(x - focus[0]), dy = static_cast<float>(y - focus[1]),
                                dz = static_cast<float>(z - focus[2]);
                    const float w = 1.0f / (0.08f * (dx * dx + dy * dy + dz * dz) + 1.0f);
                    for (const void* texture : grid.cells[static_cast<std::size_t>(qv_Grid_CellIndex(&grid, x, y, z))]) {
                        float& held = weights[texture];
                        held = std::max(held, w);
                    }
                }
        sorted.clear();
        for (const auto& [texture, weight] : weights) sorted.push_back({texture, weight});
        std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
            return a.weight != b.weight ? a.weight > b.weight : a.texture > b.texture;
        });
        benchmark::DoNotOptimize(sorted.data());
    }
    // The engine's result for the same last focus (after one other, so that it gathers).
    Focus(level.data, last + 1);
    level.data.Update();
    Focus(level.data, last);
    level.data.Update();
    const std::vector<Entry> expected = EngineResult(level.data);
    QV_BENCH_CHECK_EQ(sorted.size(), expected.size(), "textures gathered");
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        QV_BENCH_CHECK(sorted[i].texture == expected[i].texture, "the order of the result");
        QV_BENCH_CHECK(sorted[i].weight == expected[i].weight, "the weights");
    }
}
BENCHMARK(BM_VtPrefetchGather_AbslFlatHashMap);
#endif

}  // namespace

BENCHMARK_MAIN();
