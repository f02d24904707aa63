// The rig passes against oneTBB: 64 rigs, each with two attachments doing a few microseconds of
// arithmetic per pass. One iteration is a rendered frame and a mechanics step: the pre-render pass (one
// non-peer task over all rigs and one task per rig, waited for, then every PostPrerender) and the
// dynamics pass (one task per rig, waited for).
//   Engine: qv_DynRigs_Prerender / FinishPrerender / ProcessDynamics on the job system with 2 workers
//   (the main thread helps while it waits).
//   Tbb: the same per-rig bodies as tbb::task_group tasks in an arena of 3 threads (2 workers and the
//   main thread).
// Each side checks afterwards that every rig's attachments ran exactly as often as the iterations say,
// and that their running values equal the value of the same number of passes run serially.
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/system/jobs/qv_Jobs.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCheck.h"

#ifdef QV_HAVE_TBB
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#endif

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kBenchRigs = 64;
constexpr int kBenchRigWork = 400;  // arithmetic steps per call

// A few microseconds of dependent arithmetic on the attachment's own value.
float BenchRigWork(float value) {
    for (int i = 0; i < kBenchRigWork; ++i) value = value * 0.9993f + 0.25f;
    return value;
}

class BenchRigAttachment : public qvDynRigAttachment {
public:
    void Prerender() override { prerender = BenchRigWork(prerender); }
    void PrerenderNonPeer() override { ++nonPeer; }
    void ProcessDynamics() override { dynamics = BenchRigWork(dynamics); }

    float prerender = 1.0f;
    float dynamics = 2.0f;
    std::int64_t nonPeer = 0;
};

struct BenchRigScene {
    BenchRigScene() {
        for (int i = 0; i < kBenchRigs; ++i) {
            rigs.push_back(std::make_unique<qvDynRig>());
            for (int a = 0; a < 2; ++a) {
                auto* attachment = new BenchRigAttachment;
                attachments.push_back(attachment);
                rigs.back()->AddAttachment(attachment);
            }
            rigs.back()->LinkToChain();
        }
    }
    // Every attachment ran `passes` times: compare with the serial result.
    void Check(std::int64_t passes) const {
        float prerender = 1.0f, dynamics = 2.0f;
        for (std::int64_t i = 0; i < passes; ++i) {
            prerender = BenchRigWork(prerender);
            dynamics = BenchRigWork(dynamics);
        }
        for (const BenchRigAttachment* attachment : attachments) {
            QV_BENCH_CHECK_EQ(attachment->nonPeer, passes, "non-peer passes");
            QV_BENCH_CHECK_EQ(attachment->prerender, prerender, "pre-render value");
            QV_BENCH_CHECK_EQ(attachment->dynamics, dynamics, "dynamics value");
        }
    }

    std::vector<std::unique_ptr<qvDynRig>> rigs;
    std::vector<BenchRigAttachment*> attachments;  // owned by the rigs
};

void BM_RigPasses_Engine(benchmark::State& state) {
    qv_Jobs_Init(2, 0);
    std::int64_t passes = 0;
    {
        BenchRigScene scene;
        for (auto _ : state) {
            qv_DynRigs_Prerender();
            qv_DynRigs_FinishPrerender();
            qv_DynRigs_ProcessDynamics();
            ++passes;
        }
        scene.Check(passes);
    }
    // The rigs leave the chain as the scene goes; only then may the rigs' passes shut down.
    qv_DynRigs_Shutdown();
    qv_Jobs_Shutdown();
    state.SetItemsProcessed(passes * kBenchRigs);
}
BENCHMARK(BM_RigPasses_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef QV_HAVE_TBB
void BM_RigPasses_Tbb(benchmark::State& state) {
    tbb::task_arena arena(3);
    std::int64_t passes = 0;
    BenchRigScene scene;
    arena.execute([&] {
        tbb::task_group group;
        for (auto _ : state) {
            qvDynRig* first = qvDynRig::GetFirst();
            group.run([first] {
                for (qvDynRig* rig = first; rig; rig = rig->GetNext()) rig->RunPrerenderNonPeer();
            });
            for (qvDynRig* rig = first; rig; rig = rig->GetNext()) group.run([rig] { rig->RunPrerender(); });
            group.wait();
            for (qvDynRig* rig = first; rig; rig = rig->GetNext()) rig->GetDelegate()->PostPrerender(rig);
            for (qvDynRig* rig = first; rig; rig = rig->GetNext()) group.run([rig] { rig->RunProcessDynamics(); });
            group.wait();
            ++passes;
        }
    });
    scene.Check(passes);
    state.SetItemsProcessed(passes * kBenchRigs);
}
BENCHMARK(BM_RigPasses_Tbb)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
