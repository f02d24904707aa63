// Accessory instances (there is no peer library): 1,000 instances of a 50-lump template are made under the
// pool root, each placed, so every descendant is carried to the new place. The pass checks that every
// instance holds the whole template and stands where it was placed; the instances are taken down outside
// the timing.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/maths/vector/qv_Matrix.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kTemplateLumps = 50;
constexpr int kInstances = 1000;

int CountLumps(QV::Lump* root) {
    int n = 0;
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) ++n;
    return n;
}

void BM_AccessoryCreateInstance_Engine(benchmark::State& state) {
    qv_Dynamics_Startup();
    qv_DynPool_CreateRoot();
    auto* type = new qvDynAccessoryType();
    type->templateLump = new QV::Lump("template");
    QV::Lump* parent = type->templateLump;
    for (int i = 1; i < kTemplateLumps; ++i) {
        auto* lump = new QV::Lump("part");
        qvM34 m;
        qv_M34_SetIdentity(&m);
        m.m[3][1] = 0.1f * static_cast<float>(i);
        lump->SetMatrix(m);
        if (i % 2) lump->flags |= QV::Lump::WORLD_ABSOLUTE;
        parent->AppendChild(lump);
        if (i % 7 == 0) parent = lump;  // a few levels deep
    }
    bool whole = true;
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            qvM34 placement;
            qv_M34_SetIdentity(&placement);
            placement.m[3][0] = static_cast<float>(i);
            QV::Lump* instance = type->CreateInstanceAt(&placement, nullptr);
            whole &= instance && instance->localMatrix.m[3][0] == static_cast<float>(i);
        }
        state.PauseTiming();
        QV::Lump* root = qv_DynPool_GetRoot();
        int made = 0;
        while (QV::Lump* instance = root->firstChild) {
            whole &= CountLumps(instance) == kTemplateLumps;
            ++made;
            instance->Detach();
            delete instance;
        }
        whole &= made == kInstances;
        state.ResumeTiming();
    }
    if (!whole) state.SkipWithError("an instance is missing lumps or stands in the wrong place");
    state.SetItemsProcessed(state.iterations() * kInstances);
    type->Release();
    qv_DynPool_DestroyRoot();
    qv_Dynamics_Shutdown();
}
BENCHMARK(BM_AccessoryCreateInstance_Engine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
