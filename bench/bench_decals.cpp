// Decal projection in a frame, ours only (no Debian library does the same job): one decal of side 1
// projected along an upward normal onto 30 stacked floors of 100 x 100 m round it, 60 scene triangles that
// all run far outside the decal square and are clipped to it, into a 400-triangle target emptied before
// each projection. The result must be the same number of decal triangles every time, as many as on a run
// outside the timed loop, at least one per hit, with every texture coordinate within the square.
#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/graphics/data/decal/qv_DecalPools.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kBenchFloors = 30;
constexpr int kBenchTargetTriangles = 400;
constexpr float kBenchFloorSide = 100.0f;
constexpr float kBenchDecalSide = 1.0f;

struct DecalScene {
    DecalScene() : root(std::make_unique<QV::Lump>("scene")), target(std::make_unique<QV::Lump>("target")) {
        qv_ModelRenderBuffers_Install();
        for (int i = 0; i < kBenchFloors; ++i) {
            auto* floor = new QV::Lump("floor");
            QV::Model* model = qv_Model_CreateQuad("floor", 0, 1.0f, kBenchFloorSide, kBenchFloorSide, nullptr);
            floor->SetObject(model);
            model->Release();
            // Stacked within the query box's reach along the normal, each a little higher.
            const float y = -0.4f + 0.8f * static_cast<float>(i) / kBenchFloors;
            floor->SetMatrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.1f, y, 0.2f}}});
            root->AppendChild(floor);
        }
        auto* triangles = new qvTriArrayModel();
        triangles->Initialise(kBenchTargetTriangles, nullptr);
        target->SetObject(triangles);
        triangles->Release();
        model = triangles;
    }
    ~DecalScene() { qv_ModelRenderBuffers_Uninstall(); }

    int Project() {
        model->ResetTriangleCount();
        pools.Project(kBenchDecalSide, {0, 0.45f, 0}, root.get(), nullptr, 0.5f, &frame, target.get(), nullptr);
        return model->GetTriangleCount();
    }
    bool InsideSquare() const {
        for (int v = 0; v < 3 * model->GetTriangleCount(); ++v) {
            const qvV2& uv = model->geometry->uv0[static_cast<std::size_t>(v)];
            if (uv.x < 0.0f || uv.x > 1.0f || uv.y < 0.0f || uv.y > 1.0f) return false;
        }
        return true;
    }

    std::unique_ptr<QV::Lump> root;
    std::unique_ptr<QV::Lump> target;
    qvTriArrayModel* model = nullptr;
    qvDecalPools pools;
    // The frame ProjectAlongNormal builds for an upward normal: X along +Z, Y along +X, Z up.
    const qvM33 frame = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};
};

void BM_DecalProject_Engine(benchmark::State& state) {
    DecalScene scene;
    const int expected = scene.Project();
    QV_BENCH_CHECK_EQ(expected >= 2 * kBenchFloors, true, "at least one decal triangle per hit");
    int written = 0;
    for (auto _ : state) {
        written = scene.Project();
        benchmark::DoNotOptimize(written);
    }
    QV_BENCH_CHECK_EQ(written, expected, "decal triangles");
    QV_BENCH_CHECK_EQ(scene.InsideSquare(), true, "texture coordinates within the square");
    state.counters["triangles"] = static_cast<double>(written);
}
BENCHMARK(BM_DecalProject_Engine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
