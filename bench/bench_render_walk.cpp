// The render walk of a lump subtree: 100,000 lumps (a tree of fan-out 4, every lump enabled and carrying
// a model), each world matrix brought up from its parent's and each model handed to a per-model step.
// Engine: qv_Lump_RenderWalk (links, no stack). Peers: the same walk done recursively through a
// std::vector stack with the engine's matrix product (the floor of a walk with a stack of its own), and
// the same stack walk with Eigen's Affine3f products for the matrix work. Check: every side visits every
// model once and ends with the same deepest world translation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/render/qv_LumpRenderWalk.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"

#if defined(QV_HAVE_EIGEN)
#include <Eigen/Geometry>
#endif

namespace {

constexpr int kLumps = 100000;
constexpr int kFanOut = 4;

std::int64_t g_steps = 0;

void CountStep(QV::Model*, QV::Lump*, QV::RenderContext*, QV::Renderer*) { ++g_steps; }

struct Tree {
    Tree() {
        model = new QV::Model("walked");
        lumps.reserve(kLumps);
        for (int i = 0; i < kLumps; ++i) {
            lumps.push_back(new QV::Lump("lump"));
            QV::Lump* lump = lumps.back();
            lump->SetObject(model);
            lump->flags |= QV::Lump::ACTIVE;
            // A small turn and step per level, so that the products do real work.
            const float a = 0.001f * static_cast<float>(i % 97);
            qv_M34_SetIdentity(&lump->localMatrix);
            lump->localMatrix.m[0][0] = std::cos(a);
            lump->localMatrix.m[0][1] = std::sin(a);
            lump->localMatrix.m[1][0] = -std::sin(a);
            lump->localMatrix.m[1][1] = std::cos(a);
            lump->localMatrix.m[3][0] = 1.0f;
            if (i > 0) lumps[static_cast<std::size_t>((i - 1) / kFanOut)]->AppendChild(lump);
        }
        qv_M34_SetIdentity(&lumps[0]->worldMatrix);
    }
    ~Tree() {
        delete lumps[0];
        model->Release();
    }
    float LastX() const { return lumps.back()->worldMatrix.m[3][0]; }

    QV::Model* model = nullptr;
    std::vector<QV::Lump*> lumps;
};

Tree& TheTree() {
    static Tree tree;
    return tree;
}

// The engine's walk once, for the other sides' expected result.
float ExpectedLastX() {
    static const float x = [] {
        qv_Lump_RenderWalk(TheTree().lumps[0], nullptr, nullptr, CountStep);
        return TheTree().LastX();
    }();
    return x;
}

template <class UpdateWorld>
std::int64_t StackWalk(QV::Lump* root, std::vector<QV::Lump*>& stack, UpdateWorld update) {
    std::int64_t steps = 0;
    stack.clear();
    stack.push_back(root);
    while (!stack.empty()) {
        QV::Lump* lump = stack.back();
        stack.pop_back();
        if (!(lump->flags & QV::Lump::ACTIVE)) continue;
        if (lump->parent) {
            update(lump);
            lump->flags |= QV::Lump::MATRIX_CHANGED;
        }
        if (lump->object && lump->object->GetModel()) ++steps;
        // Children pushed last first, so that they come off in sibling order.
        const std::size_t mark = stack.size();
        for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) stack.push_back(child);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    return steps;
}

void BM_RenderWalk_Engine(benchmark::State& state) {
    Tree& tree = TheTree();
    const float expected = ExpectedLastX();
    for (auto _ : state) {
        g_steps = 0;
        benchmark::DoNotOptimize(qv_Lump_RenderWalk(tree.lumps[0], nullptr, nullptr, CountStep));
    }
    QV_BENCH_CHECK_EQ(g_steps, static_cast<std::int64_t>(kLumps), "models stepped");
    QV_BENCH_CHECK(std::fabs(tree.LastX() - expected) <= 1e-3f * std::fabs(expected), "deepest world translation");
    state.SetItemsProcessed(state.iterations() * kLumps);
}
BENCHMARK(BM_RenderWalk_Engine)->Unit(benchmark::kMillisecond);

void BM_RenderWalk_VectorStack(benchmark::State& state) {
    Tree& tree = TheTree();
    const float expected = ExpectedLastX();
    std::vector<QV::Lump*> stack;
    stack.reserve(1024);
    std::int64_t steps = 0;
    for (auto _ : state) {
        steps = StackWalk(tree.lumps[0], stack, [](QV::Lump* lump) {
            qvM34 world;
            qv_M34_Mul(&world, lump->localMatrix, lump->parent->worldMatrix);
            lump->worldMatrix = world;
        });
        benchmark::DoNotOptimize(steps);
    }
    QV_BENCH_CHECK_EQ(steps, static_cast<std::int64_t>(kLumps), "models stepped");
    QV_BENCH_CHECK(std::fabs(tree.LastX() - expected) <= 1e-3f * std::fabs(expected), "deepest world translation");
    state.SetItemsProcessed(state.iterations() * kLumps);
}
BENCHMARK(BM_RenderWalk_VectorStack)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_EIGEN)
// Rows as vectors: the engine's (local x parent) is Eigen's (parent * local) on column vectors.
Eigen::Affine3f ToEigen(const qvM34& m) {
    Eigen::Affine3f a = Eigen::Affine3f::Identity();
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) a.linear()(col, row) = m.m[row][col];
        a.translation()(row) = m.m[3][row];
    }
    return a;
}

void FromEigen(const Eigen::Affine3f& a, qvM34* m) {
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) m->m[row][col] = a.linear()(col, row);
        m->m[3][row] = a.translation()(row);
    }
}

void BM_RenderWalk_Eigen(benchmark::State& state) {
    Tree& tree = TheTree();
    const float expected = ExpectedLastX();
    std::vector<QV::Lump*> stack;
    stack.reserve(1024);
    std::int64_t steps = 0;
    for (auto _ : state) {
        steps = StackWalk(tree.lumps[0], stack, [](QV::Lump* lump) {
            FromEigen(ToEigen(lump->parent->worldMatrix) * ToEigen(lump->localMatrix), &lump->worldMatrix);
        });
        benchmark::DoNotOptimize(steps);
    }
    QV_BENCH_CHECK_EQ(steps, static_cast<std::int64_t>(kLumps), "models stepped");
    QV_BENCH_CHECK(std::fabs(tree.LastX() - expected) <= 1e-3f * std::fabs(expected), "deepest world translation");
    state.SetItemsProcessed(state.iterations() * kLumps);
}
BENCHMARK(BM_RenderWalk_Eigen)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
