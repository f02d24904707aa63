// The accessories' distance culling pass over 20,000 static accessory lumps spread on a 200 x 100 grid 2 m
// apart, culled at 60 m from a camera in the middle: AccessoryCulling_Update as one job of the engine's job
// system (a task group of one job, waited for) against the same pass split by oneTBB's parallel_for over 2
// workers. Both sides check the number of lumps they left hidden against the count worked out from the
// grid.
#include "engine/content/lump/qv_Lump.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "game/levels/accessories/AccessoryCulling.h"
#include "game/levels/accessories/AccessoryLumps.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCheck.h"

#ifdef QV_HAVE_TBB
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#endif

#include <memory>
#include <vector>

namespace {

constexpr int kColumns = 200;
constexpr int kRows = 100;
constexpr float kSpacing = 2.0f;
constexpr float kDistance = 60.0f;
constexpr std::uint32_t kHidden = kQvLumpHideA | kQvLumpHideB;
const qvV3 kCamera{kColumns * kSpacing * 0.5f, 0.0f, kRows * kSpacing * 0.5f};

struct Grid {
    Grid() {
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                auto lump = std::make_unique<QV::Lump>("prop");
                lump->SetPosition(qvV3{c * kSpacing, 0.0f, r * kSpacing});
                const float dx = c * kSpacing - kCamera.x;
                const float dz = r * kSpacing - kCamera.z;
                far += dx * dx + dz * dz > kDistance * kDistance;
                lumps.push_back(std::move(lump));
            }
        }
    }
    std::int64_t Hidden() const {
        std::int64_t n = 0;
        for (const auto& lump : lumps) n += (lump->flags & kHidden) == kHidden;
        return n;
    }
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    std::int64_t far = 0;
};

void BM_AccessoryCulling_Engine(benchmark::State& state) {
    Grid grid;
    AccessoryCulling_Clear();
    for (const auto& lump : grid.lumps) AccessoryCulling_Add(lump.get());
    AccessoryCulling_SetEnabled(true);
    AccessoryCulling_SetDistance(kDistance);
    QV::TaskGroup group(4, 1);
    for (auto _ : state) {
        group.Submit([] { AccessoryCulling_Update(kCamera); }, "AccessoryCulling");
        group.Wait(QV::TaskGroup::kWaitRunQueued);
    }
    QV_BENCH_CHECK_EQ(grid.Hidden(), grid.far, "lumps hidden");
    AccessoryCulling_SetEnabled(false);
    AccessoryCulling_Clear();
}
BENCHMARK(BM_AccessoryCulling_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef QV_HAVE_TBB
void BM_AccessoryCulling_Tbb(benchmark::State& state) {
    Grid grid;
    const float limit = kDistance * kDistance;
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, grid.lumps.size()), [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i) {
                QV::Lump* lump = grid.lumps[i].get();
                qvM34 world;
                lump->GetWorldMatrix(&world);
                const float dx = world.m[3][0] - kCamera.x;
                const float dy = world.m[3][1] - kCamera.y;
                const float dz = world.m[3][2] - kCamera.z;
                if (dx * dx + dy * dy + dz * dz <= limit) {
                    lump->flags &= ~kHidden;
                } else {
                    lump->flags |= kHidden;
                }
            }
        });
    }
    QV_BENCH_CHECK_EQ(grid.Hidden(), grid.far, "lumps hidden");
}
BENCHMARK(BM_AccessoryCulling_Tbb)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

// The engine's pass runs as one job on a worker (with the waiting thread as the second thread); oneTBB
// gets 2 threads.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qv_Jobs_Init(2, 64);
#ifdef QV_HAVE_TBB
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 2);
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qv_Jobs_Shutdown();
    return 0;
}
