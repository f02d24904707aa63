// A frame of the effects that build their geometry every frame (informational; no peer): four full skid
// mark tracks (4 x 1000 points) written as strip vertices, and a tendril's bolt tree (a main bolt of 100
// points, branches of 20, three generations) advanced and swept into tube meshes. Each iteration checks
// its vertex count against the one counted before timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/graphics/effects/qv_SkidMarks.h"
#include "engine/graphics/effects/qv_VFXLightning.h"
#include "engine/graphics/effects/qv_VFXLightningScript.h"
#include "engine/maths/random/qv_RandomDraw.h"

namespace qv_bench_skid_lightning {

void BM_SkidStrips(benchmark::State& state) {
    QV::SkidMarks* marks = QV::SkidMarks::Create();
    for (int t = 0; t < kQvSkidTrackCount; ++t) {
        marks->GetTrack(t).flags |= kQvSkidTrackNoFadeIn;
        for (int i = 0; i < kQvSkidTrackCapacity + 10; ++i)
            marks->AddPoint(t, {static_cast<float>(t), 0.0f, 0.5f * static_cast<float>(i)}, {0.2f, 0.0f, 0.0f}, i % 50 == 0);
    }
    const std::uint32_t room = kQvSkidTrackCapacity * 6;
    std::vector<qvSkidVertex> out(room);
    std::uint32_t expected = 0;
    for (int t = 0; t < kQvSkidTrackCount; ++t) expected += qv_SkidMarks_WriteStripVertices(marks->GetTrack(t), out.data(), room);
    for (auto _ : state) {
        std::uint32_t total = 0;
        for (int t = kQvSkidTrackCount - 1; t >= 0; --t) total += qv_SkidMarks_WriteStripVertices(marks->GetTrack(t), out.data(), room);
        benchmark::DoNotOptimize(out.data());
        if (total != expected) state.SkipWithError("the strips changed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * expected);
    marks->Release();
}
BENCHMARK(BM_SkidStrips)->Unit(benchmark::kMicrosecond);

void CountTree(const QV::VFXLightningBolt& bolt, std::vector<const QV::VFXLightningBolt*>& all) {
    all.push_back(&bolt);
    for (const QV::VFXLightningBolt* child : bolt.children) CountTree(*child, all);
}

void BM_LightningTree(benchmark::State& state) {
    QV::VFXLightningScript script("effects.tendrils.bench");
    script.depth_limit = 3;
    script.speed_min = script.speed_max = 0.5f;
    script.flags |= QV::VFXLightningScript::kTendrilTube;
    script.num_facets = 6;
    const qvV3 start{0.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f}, far{0.0f, 0.0f, 1000.0f};
    QV::VFXLightningMeshSettings settings;
    settings.flags = script.flags;
    settings.facets = script.num_facets;
    std::vector<QV::VFXLightningVertex> out(QV::qv_Lightning_MeshVertexCount(QV::kQvLightningMaxPoints, settings));
    // A tree grown for a few generations; every timed frame draws its paths again from the same state of
    // the global generator, so each frame does the same work.
    qv_Random_SetSeed(99);
    QV::VFXLightningBolt* bolt = script.StartMainBolt(&start, &up, &far, 100.0f, false);
    for (int i = 0; i < 30; ++i) script.UpdateBolt(0.01f, bolt, &far);
    const auto frame = [&] {
        qv_Random_SetSeed(1234);
        script.GenerateBolt(bolt, &far, 0.01f, 0.5f);
        std::vector<const QV::VFXLightningBolt*> all;
        CountTree(*bolt, all);
        std::uint32_t vertices = 0;
        for (const QV::VFXLightningBolt* b : all)
            vertices += QV::qv_Lightning_WriteMesh({}, b->points.data(), static_cast<int>(b->pointCount), settings, out.data(),
                                                   static_cast<std::uint32_t>(out.size()), nullptr);
        return vertices;
    };
    frame();  // the tree settles: no branch is due any more
    const std::uint32_t expected = frame();
    for (auto _ : state) {
        const std::uint32_t vertices = frame();
        benchmark::DoNotOptimize(out.data());
        if (vertices != expected) state.SkipWithError("the meshes changed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * expected);
    script.FreeBolt(bolt);
}
BENCHMARK(BM_LightningTree)->Unit(benchmark::kMicrosecond);

}  // namespace qv_bench_skid_lightning
BENCHMARK_MAIN();
