// The frustum capture of four views at once: 100,000 lumps on a 400 x 250 grid around the cameras, four
// views (a quarter turn apart, 90-degree frusta reaching 1,000) each running CaptureFilter_Frustum's
// CaptureScene over every lump on a worker, as the render tasks capture a frame's views. Engine: the job
// system's workers (a QV::TaskGroup on worker queue 1, four workers). Peer: oneTBB's task_group with as
// many threads. Check: each view captured the lumps its frustum holds, counted when the grid was made.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/qv_BenchCapture.h"
#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/render/qv_CaptureFilter.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/jobs/qv_TaskGroup.h"

#ifdef QV_HAVE_TBB
#include <tbb/global_control.h>
#include <tbb/task_group.h>
#endif

namespace {

constexpr int kColumns = 400;
constexpr int kRows = 250;
constexpr int kViews = 4;
constexpr int kWorkers = 4;

using qv_bench::BoxObject;
using qv_bench::CountingTarget;

struct Scene {
    Scene() {
        qvM44 projection{};
        projection.m[0][0] = 1.0f;
        projection.m[1][1] = 1.0f;
        projection.m[2][2] = 1000.0f / 999.0f;
        projection.m[2][3] = 1.0f;
        projection.m[3][2] = -1000.0f / 999.0f;
        // Looking along +z, +x, -z and -x: the rows are the camera's X, Y and Z axes, then its position.
        const float axes[kViews][2][3] = {{{1, 0, 0}, {0, 0, 1}}, {{0, 0, -1}, {1, 0, 0}},
                                          {{-1, 0, 0}, {0, 0, -1}}, {{0, 0, 1}, {-1, 0, 0}}};
        for (int v = 0; v < kViews; ++v) {
            qvM34 camera;
            qv_M34_SetIdentity(&camera);
            for (int k = 0; k < 3; ++k) {
                camera.m[0][k] = axes[v][0][k];
                camera.m[2][k] = axes[v][1][k];
            }
            views[static_cast<std::size_t>(v)] = std::make_unique<QV::Graphics::View>(nullptr, static_cast<qvImage*>(nullptr), nullptr);
            views[static_cast<std::size_t>(v)]->SetCamera(projection, camera);
        }
        root.UpdateWorldMatrix();
        object = new BoxObject;
        for (int i = 0; i < kColumns * kRows; ++i) {
            const float x = static_cast<float>(i % kColumns) * 4.0f - 798.0f;
            const float z = static_cast<float>(i / kColumns) * 4.0f - 498.0f;
            auto* lump = new QV::Lump("prop");
            lump->SetObject(object);
            lump->SetPosition(qvV3{x, 0, z});
            root.AppendChild(lump);
            lump->UpdateWorldMatrix();
            lump->worldBounds = qvBox{{x - 1, -1, z - 1}, {x + 1, 1, z + 1}};
            lumps.push_back(lump);
            for (int v = 0; v < kViews; ++v)
                if (object->TestVisibility(views[static_cast<std::size_t>(v)]->GetFrustum().planes, lump, 0) != 0)
                    ++visible[static_cast<std::size_t>(v)];
        }
        object->Release();
        for (int v = 0; v < kViews; ++v)
            requests[static_cast<std::size_t>(v)] = QV::qv_CaptureRequest_FromView(*views[static_cast<std::size_t>(v)], 0);
    }

    QV::Lump root{"level"};
    BoxObject* object = nullptr;
    std::vector<QV::Lump*> lumps;
    std::array<std::unique_ptr<QV::Graphics::View>, kViews> views;
    std::array<QV::CaptureRequest, kViews> requests{};
    std::array<std::int64_t, kViews> visible{};
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void CheckCounts(const Scene& scene, const std::array<CountingTarget, kViews>& targets) {
    for (int v = 0; v < kViews; ++v)
        QV_BENCH_CHECK_EQ(targets[static_cast<std::size_t>(v)].count, scene.visible[static_cast<std::size_t>(v)], "lumps captured");
}

void BM_FrustumCapture4Views_Engine(benchmark::State& state) {
    Scene& scene = TheScene();
    QV::CaptureFilter_Frustum filter;
    std::array<CountingTarget, kViews> targets;
    QV::TaskGroup group(64, 1);
    for (auto _ : state) {
        for (int v = 0; v < kViews; ++v) {
            CountingTarget* target = &targets[static_cast<std::size_t>(v)];
            const QV::CaptureRequest* request = &scene.requests[static_cast<std::size_t>(v)];
            target->count = 0;
            group.Submit([&filter, &scene, request, target] { filter.CaptureScene(*request, scene.lumps, *target); }, "Capture");
        }
        group.Wait(QV::TaskGroup::kWaitPlain);
    }
    CheckCounts(scene, targets);
    state.SetItemsProcessed(state.iterations() * kViews * static_cast<std::int64_t>(scene.lumps.size()));
}
BENCHMARK(BM_FrustumCapture4Views_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef QV_HAVE_TBB
void BM_FrustumCapture4Views_Tbb(benchmark::State& state) {
    Scene& scene = TheScene();
    QV::CaptureFilter_Frustum filter;
    std::array<CountingTarget, kViews> targets;
    tbb::task_group group;
    for (auto _ : state) {
        for (int v = 0; v < kViews; ++v) {
            CountingTarget* target = &targets[static_cast<std::size_t>(v)];
            const QV::CaptureRequest* request = &scene.requests[static_cast<std::size_t>(v)];
            target->count = 0;
            group.run([&filter, &scene, request, target] { filter.CaptureScene(*request, scene.lumps, *target); });
        }
        group.wait();
    }
    CheckCounts(scene, targets);
    state.SetItemsProcessed(state.iterations() * kViews * static_cast<std::int64_t>(scene.lumps.size()));
}
BENCHMARK(BM_FrustumCapture4Views_Tbb)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

// Four workers for the engine (the waiting thread does not capture: it waits plainly); oneTBB gets four
// threads as well, the waiting one among them.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qv_Jobs_Init(kWorkers, 2048);
#ifdef QV_HAVE_TBB
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(kWorkers));
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qv_Jobs_Shutdown();
    return 0;
}
