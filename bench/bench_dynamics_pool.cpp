// The dynamics pool's lending churn (there is no peer library): 10,000 pool-bound lumps share a pool of
// 200 bodies; each pass activates every lump in turn and takes back the body lent 200 activations
// earlier, so the pool runs full without ever evicting. The pass checks that every activation got a body
// and that the pool ends empty.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kLumps = 10000;
constexpr std::uint32_t kBodies = 200;

void BM_DynPoolActivationChurn_Engine(benchmark::State& state) {
    qv_Dynamics_Startup();
    auto templ = std::make_unique<QV::Lump>("template");
    qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    qvShape* shape = qv_Shape_CreateFromForm(box);
    box->Release();
    shape->UpdateBounds(false);
    qv_Lump_CreatePhysicsForShape(templ.get(), shape);
    shape->Release();
    const int pool = qv_DynPool_CreateBodyPool(templ.get(), kBodies, 0, 1);
    const int entry = qv_DynPool_CreateEntry(templ.get(), pool, 0);
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    for (int i = 0; i < kLumps; ++i) {
        lumps.push_back(std::make_unique<QV::Lump>("pooled"));
        lumps.back()->flags |= kQvLumpInLevel;
        qv_DynPool_BindLump(lumps.back().get(), entry);
    }
    bool all_lent = true;
    for (auto _ : state) {
        for (int i = 0; i < kLumps; ++i) {
            if (i >= static_cast<int>(kBodies)) qv_DynPool_Deactivate(lumps[static_cast<std::size_t>(i) - kBodies].get());
            all_lent &= qv_DynPool_Activate(lumps[static_cast<std::size_t>(i)].get(), nullptr) == kQvPoolActivated;
        }
        for (int i = kLumps - static_cast<int>(kBodies); i < kLumps; ++i) {
            qv_DynPool_Deactivate(lumps[static_cast<std::size_t>(i)].get());
        }
    }
    if (!all_lent) state.SkipWithError("an activation found no body");
    if (qv_DynPool_GetInUse(pool) != 0) state.SkipWithError("bodies left lent");
    state.SetItemsProcessed(state.iterations() * kLumps);
    for (auto& lump : lumps) qv_DynPool_BindLump(lump.get(), 0);
    qv_DynPool_RemoveEntry(entry);
    qv_DynPool_ReleaseBodyPool(pool);
    qv_Lump_DestroyPhysics(templ.get(), true);
    lumps.clear();
    templ.reset();
    qv_Dynamics_Shutdown();
}
BENCHMARK(BM_DynPoolActivationChurn_Engine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
