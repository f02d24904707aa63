// Content benchmarks. Lumps: the lazy world matrices (dirty marking that stops at dirty subtrees, one
// top-down update per frame) against eager recomputation of every moved lump's subtree, on a tree of
// 100,000 lumps; both sides make the same moves and must end with the same world matrices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/qv_Matrix.h"

namespace {

constexpr int kBenchLumps = 100000;
constexpr int kBenchBranching = 8;
constexpr int kBenchMovesPerFrame = 2000;

// A tree of kBenchLumps lumps, each with kBenchBranching children, breadth first; returns all of them.
std::vector<QV::Lump*> BuildLumpTree() {
    std::vector<QV::Lump*> lumps;
    lumps.reserve(kBenchLumps);
    lumps.push_back(new QV::Lump("root"));
    for (std::size_t parent = 0; lumps.size() < static_cast<std::size_t>(kBenchLumps); ++parent) {
        for (int k = 0; k < kBenchBranching && lumps.size() < static_cast<std::size_t>(kBenchLumps); ++k) {
            QV::Lump* child = new QV::Lump(nullptr);
            qvM34 m;
            qv_M34_SetIdentity(&m);
            m.m[3][0] = static_cast<float>(k);
            child->SetMatrix(m);
            lumps[parent]->AppendChild(child);
            lumps.push_back(child);
        }
    }
    return lumps;
}

void UpdateTopDown(QV::Lump* root) {
    for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) lump->UpdateWorldMatrix();
}

// Eager form: world matrices of the lump's subtree recomputed at once, parent first.
void RecomputeSubtree(QV::Lump* top) {
    for (QV::Lump* lump = top; lump; lump = lump->NextInSubtree(top)) {
        if (lump->parent) {
            qv_M34_Mul(&lump->worldMatrix, lump->localMatrix, lump->parent->worldMatrix);
        } else {
            lump->worldMatrix = lump->localMatrix;
        }
    }
}

// The same moves for both sides: lumps chosen from the upper levels (big subtrees) and the leaves.
std::vector<int> MoveTargets() {
    std::vector<int> targets(kBenchMovesPerFrame);
    std::uint32_t seed = 12345u;
    for (int& t : targets) {
        seed = seed * 1664525u + 1013904223u;
        t = static_cast<int>((seed >> 8) % (kBenchLumps / 64));
    }
    return targets;
}

double ChecksumWorld(const std::vector<QV::Lump*>& lumps) {
    double sum = 0.0;
    for (const QV::Lump* lump : lumps) sum += lump->worldMatrix.m[3][0] + lump->worldMatrix.m[3][1];
    return sum;
}

void MoveLump(QV::Lump* lump, int frame) {
    qvM34 m = lump->localMatrix;
    m.m[3][1] = static_cast<float>(frame % 7);
    lump->SetMatrix(m);
}

double RunFrames(benchmark::State& state, bool lazy) {
    std::vector<QV::Lump*> lumps = BuildLumpTree();
    const std::vector<int> targets = MoveTargets();
    UpdateTopDown(lumps[0]);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int t : targets) {
            MoveLump(lumps[static_cast<std::size_t>(t)], frame);
            if (!lazy) RecomputeSubtree(lumps[static_cast<std::size_t>(t)]);
        }
        if (lazy) UpdateTopDown(lumps[0]);
        benchmark::ClobberMemory();
    }
    const double checksum = ChecksumWorld(lumps);
    delete lumps[0];
    return checksum;
}

double g_lazy_checksum = NAN;
double g_eager_checksum = NAN;

void CheckSides(benchmark::State& state) {
    if (!std::isnan(g_lazy_checksum) && !std::isnan(g_eager_checksum) && g_lazy_checksum != g_eager_checksum) {
        state.SkipWithError("lazy and eager world matrices differ");
    }
}

void BM_LumpWorldMatrices_LazyMarkAndTopDownUpdate(benchmark::State& state) {
    g_lazy_checksum = RunFrames(state, true);
    CheckSides(state);
}
BENCHMARK(BM_LumpWorldMatrices_LazyMarkAndTopDownUpdate)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LumpWorldMatrices_EagerSubtreeRecompute(benchmark::State& state) {
    g_eager_checksum = RunFrames(state, false);
    CheckSides(state);
}
BENCHMARK(BM_LumpWorldMatrices_EagerSubtreeRecompute)->Unit(benchmark::kMillisecond)->Iterations(20);

// Marking alone: the first mark walks the whole tree; the repeats stop at once.
void BM_LumpMarkDirty_WholeTreeThenRepeats(benchmark::State& state) {
    std::vector<QV::Lump*> lumps = BuildLumpTree();
    for (auto _ : state) {
        UpdateTopDown(lumps[0]);
        for (int i = 0; i < 100; ++i) lumps[0]->MarkMatrixDirty();
        benchmark::DoNotOptimize(lumps.back()->flags);
    }
    if (!(lumps.back()->flags & QV::Lump::WORLD_DIRTY)) state.SkipWithError("the leaves were not marked");
    delete lumps[0];
}
BENCHMARK(BM_LumpMarkDirty_WholeTreeThenRepeats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
