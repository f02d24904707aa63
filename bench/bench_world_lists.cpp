// A world's per-frame list rebuild of a still level: 100,000 lumps (a tree of fan-out 4, every lump
// active and carrying a model, every third one casting shadows, no matrix to bring up to date, lump 5's
// subtree of 18,080 lumps hidden) walked into the drawable and shadow-caster lists. Engine:
// World::RefreshDrawables (sibling links, no stack). Peer: the same tests in a recursive walk that skips
// hidden subtrees (the floor of a walk on the call stack). Check: both sides list the same numbers of
// drawables and casters, the ones the tree was built with.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"

namespace {

constexpr int kLumps = 100000;
constexpr int kFanOut = 4;
// Lump 5's subtree (itself and every lump below it) is hidden.
constexpr int kHiddenRoot = 5;
constexpr int kHiddenLumps = 18080;

struct Tree {
    Tree() {
        model = new QV::Model("listed");
        lumps.reserve(kLumps);
        for (int i = 0; i < kLumps; ++i) {
            lumps.push_back(new QV::Lump("lump"));
            QV::Lump* lump = lumps.back();
            lump->SetObject(model);
            lump->flags |= QV::Lump::ACTIVE;
            qv_M34_SetIdentity(&lump->localMatrix);
            lump->localMatrix.m[3][0] = 1.0f;
            if (i > 0) lumps[static_cast<std::size_t>((i - 1) / kFanOut)]->AppendChild(lump);
        }
        lumps[kHiddenRoot]->flags |= QV::kQvWorldLumpSelfHidden | QV::kQvWorldLumpSubtreeHidden;
        // The hidden subtree: every lump whose chain of parents reaches lump 5.
        for (int i = 0; i < kLumps; ++i) {
            int at = i;
            while (at > kHiddenRoot) at = (at - 1) / kFanOut;
            if (at == kHiddenRoot) {
                ++hidden;
                if (i % 3 == 0) ++hiddenCasters;
            }
        }
        world = qv_World_CreateWithRoot("bench lists", 16, lumps[0], 0);
        // A still level: the first rebuild brings every world matrix up to date (a model's transform step
        // also sets the caster bit from its materials, none here); afterwards no lump is dirty, and the
        // caster bits set now stay.
        world->RefreshDrawables();
        for (int i = 0; i < kLumps; i += 3) lumps[static_cast<std::size_t>(i)]->flags |= QV::kQvWorldLumpCastsShadow;
    }
    ~Tree() {
        qv_World_Destroy(world);
        delete lumps[0];
        model->Release();
    }
    std::size_t Drawables() const { return static_cast<std::size_t>(kLumps - hidden); }
    std::size_t Casters() const { return static_cast<std::size_t>((kLumps + 2) / 3 - hiddenCasters); }

    QV::Model* model = nullptr;
    QV::World* world = nullptr;
    std::vector<QV::Lump*> lumps;
    int hidden = 0;
    int hiddenCasters = 0;
};

Tree& TheTree() {
    static Tree tree;
    return tree;
}

void BM_WorldLists_Engine(benchmark::State& state) {
    Tree& tree = TheTree();
    QV_BENCH_CHECK_EQ(tree.hidden, kHiddenLumps, "hidden lumps");
    for (auto _ : state) {
        tree.world->RefreshDrawables();
        benchmark::DoNotOptimize(tree.world->GetDrawables().data());
    }
    QV_BENCH_CHECK_EQ(tree.world->GetDrawables().size(), tree.Drawables(), "drawables");
    QV_BENCH_CHECK_EQ(tree.world->GetShadowCasters().size(), tree.Casters(), "casters");
    state.SetItemsProcessed(state.iterations() * kLumps);
}
BENCHMARK(BM_WorldLists_Engine)->Unit(benchmark::kMicrosecond);

// The same tests, a lump's subtree skipped whole when it is hidden (no always-drawn objects here).
void Walk(QV::Lump* lump, std::vector<QV::Lump*>& drawables, std::vector<QV::Lump*>& casters) {
    lump->UpdateWorldMatrix();
    const std::uint32_t hidden = QV::kQvWorldLumpSelfHidden | QV::Lump::ACTIVE;
    if ((lump->flags & hidden) == QV::Lump::ACTIVE) {
        if (lump->GetObject() && lump->GetObject()->GetObjectClass() != 0) {
            drawables.push_back(lump);
            if (lump->flags & QV::kQvWorldLumpCastsShadow) casters.push_back(lump);
        }
    } else if ((lump->flags & (QV::kQvWorldLumpSubtreeHidden | QV::Lump::ACTIVE)) != QV::Lump::ACTIVE) {
        return;
    }
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) Walk(child, drawables, casters);
}

void BM_WorldLists_VectorRecursion(benchmark::State& state) {
    Tree& tree = TheTree();
    std::vector<QV::Lump*> drawables, casters;
    for (auto _ : state) {
        drawables.clear();
        casters.clear();
        Walk(tree.lumps[0], drawables, casters);
        benchmark::DoNotOptimize(drawables.data());
    }
    QV_BENCH_CHECK_EQ(drawables.size(), tree.Drawables(), "drawables");
    QV_BENCH_CHECK_EQ(casters.size(), tree.Casters(), "casters");
    state.SetItemsProcessed(state.iterations() * kLumps);
}
BENCHMARK(BM_WorldLists_VectorRecursion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
