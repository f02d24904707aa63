// Menu graphics' quads, for regressions: 10,000 graphics of varied size, origin, crop, flips and
// perspective turns about both axes each build their quad through a scaled, moved screen transform (no 2D
// queue). Every pass must build the same number of quads with the same corner sum as the pass made before
// timing, so a change that drops or moves quads shows as a mismatch rather than a speed-up.
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCheck.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kGraphics = 10000;

std::vector<std::unique_ptr<CZorvMIPGraphic>> MakeGraphics() {
    std::vector<std::unique_ptr<CZorvMIPGraphic>> graphics;
    graphics.reserve(kGraphics);
    for (int n = 0; n < kGraphics; ++n) {
        auto graphic = std::make_unique<CZorvMIPGraphic>();
        graphic->SetSize(20.0f + static_cast<float>(n % 17) * 6.0f, 10.0f + static_cast<float>(n % 11) * 5.0f, 0,
                         CTransitionManager::kNone);
        graphic->SetOrigin(static_cast<float>(n % 9) * 4.0f, static_cast<float>(n % 7) * 3.0f, 0, CTransitionManager::kNone);
        graphic->SetCrop(n % 5 == 0 ? 0.1f : 0.0f, 0.0f, 1.0f, n % 3 == 0 ? 0.8f : 1.0f, CTransitionManager::kNone, 0);
        graphic->SetDrawFlags(n % 4 == 0, CZorvMIPGraphic::kFlipX);
        graphic->SetRotationX(static_cast<float>(n % 61) - 30.0f, CTransitionManager::kNone, 0);
        graphic->SetRotationY(static_cast<float>(n % 73) - 36.0f, CTransitionManager::kNone, 0);
        graphics.push_back(std::move(graphic));
    }
    return graphics;
}

struct Pass {
    int built = 0;
    double cornerSum = 0.0;
};

Pass BuildAll(std::vector<std::unique_ptr<CZorvMIPGraphic>>& graphics, const CZorvDrawState& state) {
    Pass pass;
    CZorvGraphicQuad quad;
    for (auto& graphic : graphics) {
        if (!graphic->BuildGraphicQuad(state, quad)) continue;
        ++pass.built;
        for (const qvV2& point : quad.points) pass.cornerSum += static_cast<double>(point.x + point.y);
    }
    return pass;
}

void BM_MenuGraphicQuads_Engine(benchmark::State& state) {
    std::vector<std::unique_ptr<CZorvMIPGraphic>> graphics = MakeGraphics();
    CZorvDrawState draw;
    draw.screenTransform.m[0][0] = 1.5f;
    draw.screenTransform.m[1][1] = 1.5f;
    draw.screenTransform.m[2][0] = 320.0f;
    draw.screenTransform.m[2][1] = 180.0f;
    const Pass expected = BuildAll(graphics, draw);
    QV_BENCH_CHECK(expected.built > kGraphics / 2, "most graphics build a quad");
    Pass last;
    for (auto _ : state) {
        last = BuildAll(graphics, draw);
        // The whole record: g++ at -Og (the ASan+UBSan build) lost the value of the lone double handed to
        // Google Benchmark 1.7's DoNotOptimize, and the check after the loop read 0.
        benchmark::DoNotOptimize(last);
    }
    QV_BENCH_CHECK_EQ(last.built, expected.built, "quads built");
    QV_BENCH_CHECK_EQ(last.cornerSum, expected.cornerSum, "corner sum");
    state.counters["built"] = static_cast<double>(last.built);
    state.SetItemsProcessed(state.iterations() * kGraphics);
}
BENCHMARK(BM_MenuGraphicQuads_Engine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
