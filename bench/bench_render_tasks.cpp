// Queueing and running views' render task chains with empty bodies, against tbb::task_group running the
// same number of empty tasks.
//
// 1,000 views a run, as 50 frames of 20 views (20 views keep each frame within the graphics and frame
// queues' 126 slots and the 64 task contexts). Per view the engine queues its eleven-task chain: nine on
// the graphics and frame queues, the capture on worker queue 1 with its fence, and the release; the frame
// drains the graphics queue (each preparation after its capture) and then flips, running the submission
// tasks. The views have a camera but no targets, so every body returns at once; the post-render callback
// counts the chains that ran. The peer runs eleven empty tasks per view through one task_group on as many
// worker threads, counting the same way. Both check that 1,000 chains ran; the engine side also checks that
// every task context came back. Reported per view.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_RenderTasks.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "platform/d3d11/qvD3D_Device.h"

#ifdef QV_HAVE_TBB
#include <tbb/global_control.h>
#include <tbb/task_group.h>
#endif

namespace {

constexpr int kFrames = 50;
constexpr int kViewsPerFrame = 20;
constexpr int kViews = kFrames * kViewsPerFrame;
constexpr int kTasksPerView = 11;
constexpr int kWorkers = 1;

struct Scene {
    Scene() {
        qv_Renderer_InstallMaker();
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        qv_Jobs_Init(kWorkers, 0);
        renderer = qv_GetRenderer();
        records.resize(kViewsPerFrame);
        for (QV::Graphics::ViewRecord& record : records) {
            record.camera = &camera;
            record.postRender = [this](QV::Renderer&, QV::RenderContext&) { ++chains; };
            views.push_back(&record);
        }
    }
    ~Scene() {
        qv_Jobs_Shutdown();
        qv_Jobs_ResetState();
        QV::GraphicSystem::Destroy();
        qv_GraphicSystem_SetRendererMaker(nullptr);
    }
    bool AllContextsFree() const {
        QV::RenderContextPool* pool = QV::GraphicSystem::Instance()->GetRenderContexts();
        for (int slot = 0; slot < QV::RenderContextPool::kSize; ++slot)
            if (pool->FlagOf(&pool->At(slot))->load()) return false;
        return true;
    }

    QV::Renderer* renderer = nullptr;
    QV::Lump camera{"camera"};
    std::vector<QV::Graphics::ViewRecord> records;
    std::vector<QV::Graphics::ViewRecord*> views;
    int chains = 0;
};

void BM_RenderViewChains_Engine(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.chains = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            qv_Graphics_RenderViews(*scene.renderer, scene.views.data(), scene.views.size());
            qv_Jobs_FlipFrame(nullptr);
        }
        QV_BENCH_CHECK_EQ(scene.chains, kViews, "every view's chain ran");
        QV_BENCH_CHECK(scene.AllContextsFree(), "every task context came back");
    }
    state.SetItemsProcessed(state.iterations() * kViews);
}
BENCHMARK(BM_RenderViewChains_Engine)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_TBB
void BM_RenderViewChains_Tbb(benchmark::State& state) {
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kWorkers + 1);
    tbb::task_group group;
    std::atomic<int> chains{0};
    for (auto _ : state) {
        chains = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int view = 0; view < kViewsPerFrame; ++view) {
                for (int task = 0; task + 1 < kTasksPerView; ++task) group.run([] {});
                group.run([&chains] { chains.fetch_add(1, std::memory_order_relaxed); });
            }
            group.wait();
        }
        QV_BENCH_CHECK_EQ(chains.load(), kViews, "every view's chain ran");
    }
    state.SetItemsProcessed(state.iterations() * kViews);
}
BENCHMARK(BM_RenderViewChains_Tbb)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
