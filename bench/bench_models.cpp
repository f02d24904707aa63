// Model benchmarks: a frame's world boxes and view culling of 100,000 lumps carrying one model
// (UpdateTransform, then the six-plane sphere test), against the same work written with glm: the box of
// the eight transformed corners and the same sphere test. Both sides check the visible count exactly and
// the sum of the box extents within float rounding.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/random/qv_Random.h"

#if defined(QV_HAVE_GLM)
#include <glm/glm.hpp>
#endif

namespace {

// Both benchmarks read one scene, built on first use and left unchanged by the code here. Each
// timed pass starts its totals from zero, so only the last pass reaches the check, which compares
// it with a single engine pass kept as the reference.
constexpr int kBenchLumps = 100000;

struct Scene {
    Scene() {
        model = qv_Model_Create(0, 0, nullptr, "bench", 0);
        // The model has no vertices or faces, so its bounds are set by hand. The radius must reach
        // the box's corners: sqrt(1 + 0.25 + 4) is about 2.291, just under 2.3.
        model->boundMin = {-1.0f, -0.5f, -2.0f};
        model->boundMax = {1.0f, 0.5f, 2.0f};
        model->boundCentre = {0.0f, 0.0f, 0.0f};
        model->boundRadius = 2.3f;
        // The fixed seed, with each lump's two angles drawn before its x, y and z, gives the same
        // scene on every run.
        QV::Random g(11u);
        lumps.reserve(kBenchLumps);
        for (int i = 0; i < kBenchLumps; ++i) {
            auto lump = std::make_unique<QV::Lump>("l");
            // A rotation about Y and one about X, then a translation in a 200-unit cube.
            const float a = QV::Random::GetFloat(&g, -3.0f, 3.0f), b = QV::Random::GetFloat(&g, -3.0f, 3.0f);
            const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
            // The first three rows are the turned axes and the last is the translation. The axes
            // keep unit length, so the bounding radius holds in world space without scaling.
            lump->worldMatrix = {{{ca, 0, -sa}, {sa * sb, cb, ca * sb}, {sa * cb, -sb, ca * cb},
                                  {QV::Random::GetFloat(&g, -100, 100), QV::Random::GetFloat(&g, -100, 100), QV::Random::GetFloat(&g, -100, 100)}}};
            lumps.push_back(std::move(lump));
        }
        // A box-shaped view volume: |x|, |y|, |z| within 50.
        const qvV3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        // The normals point inwards and a point's distance is dot(n, p) - d. For the first plane
        // that is x + 50, so x = -50 lies on it.
        for (int i = 0; i < 6; ++i) planes[i] = {normals[i], -50.0f};
    }
    // The scene holds the model through a raw pointer and must release it here; the lumps free
    // themselves afterwards.
    ~Scene() { model->Release(); }
    QV::Model* model;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    qvPlane planes[6];
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

struct FrameResult {
    int visible = 0;
    // A double, because near 700,000 a float moves in steps of 0.0625 and 100,000 additions would
    // drift.
    double extent = 0.0;
};

FrameResult EngineFrame(Scene& s) {
    FrameResult r;
    for (const auto& lump : s.lumps) {
        const float* box = nullptr;
        s.model->UpdateTransform(0, lump.get(), &box);
        // The box is six floats, minimum x, y, z and then maximum x, y, z. An unrotated lump adds
        // 2 + 1 + 4 = 7.
        r.extent += static_cast<double>((box[3] - box[0]) + (box[4] - box[1]) + (box[5] - box[2]));
        r.visible += s.model->TestVisibility(s.planes, lump.get(), 0) == 2;
    }
    return r;
}

const FrameResult& Expected() {
    static const FrameResult expected = EngineFrame(TheScene());
    return expected;
}

void CheckFrame(const FrameResult& r) {
    QV_BENCH_CHECK_EQ(r.visible, Expected().visible, "visible lumps");
    // The tolerance is relative: a sum of 700,000 may differ by 70.
    if (std::fabs(r.extent - Expected().extent) > 1e-4 * Expected().extent) {
        qv_bench::Mismatch(__func__, __LINE__, "box extents " + std::to_string(r.extent) + " instead of " + std::to_string(Expected().extent));
    }
}

void BM_ModelBoxAndCull_Engine(benchmark::State& state) {
    Scene& s = TheScene();
    FrameResult r;
    for (auto _ : state) {
        r = EngineFrame(s);
        benchmark::DoNotOptimize(r);
    }
    CheckFrame(r);
    state.SetItemsProcessed(state.iterations() * kBenchLumps);
}
BENCHMARK(BM_ModelBoxAndCull_Engine)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_GLM)
void BM_ModelBoxAndCull_Glm(benchmark::State& state) {
    Scene& s = TheScene();
    std::vector<glm::mat4> matrices;
    for (const auto& lump : s.lumps) {
        const qvM34& m = lump->worldMatrix;
        // glm takes columns, so each engine row is passed as a column and m * p gives the engine's
        // row-vector product.
        matrices.emplace_back(m.m[0][0], m.m[0][1], m.m[0][2], 0.0f, m.m[1][0], m.m[1][1], m.m[1][2], 0.0f, m.m[2][0], m.m[2][1], m.m[2][2], 0.0f,
                              m.m[3][0], m.m[3][1], m.m[3][2], 1.0f);
    }
    const glm::vec3 lo(s.model->boundMin.x, s.model->boundMin.y, s.model->boundMin.z);
    const glm::vec3 hi(s.model->boundMax.x, s.model->boundMax.y, s.model->boundMax.z);
    const glm::vec4 centre(s.model->boundCentre.x, s.model->boundCentre.y, s.model->boundCentre.z, 1.0f);
    const float radius = s.model->boundRadius;
    glm::vec4 planes[6];
    for (int i = 0; i < 6; ++i) planes[i] = glm::vec4(s.planes[i].n.x, s.planes[i].n.y, s.planes[i].n.z, s.planes[i].d);
    FrameResult r;
    for (auto _ : state) {
        r = {};
        for (const glm::mat4& m : matrices) {
            glm::vec3 boxLo(1e30f), boxHi(-1e30f);
            for (int corner = 0; corner < 8; ++corner) {
                // The bits of corner pick the high or low side per axis: 5 (binary 101) takes high
                // x, low y, high z.
                const glm::vec4 p((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z, 1.0f);
                const glm::vec3 w(m * p);
                boxLo = glm::min(boxLo, w);
                boxHi = glm::max(boxHi, w);
            }
            const glm::vec3 extent = boxHi - boxLo;
            r.extent += static_cast<double>(extent.x + extent.y + extent.z);
            const glm::vec3 c(m * centre);
            bool inside = true;
            for (const glm::vec4& plane : planes) {
                // A sphere is rejected only when wholly behind a plane: a centre at x = -52 gives
                // -2, not below -2.3, and still counts.
                if (glm::dot(glm::vec3(plane), c) - plane.w < -radius) {
                    inside = false;
                    break;
                }
            }
            r.visible += inside;
        }
        benchmark::DoNotOptimize(r);
    }
    CheckFrame(r);
    state.SetItemsProcessed(state.iterations() * kBenchLumps);
}
BENCHMARK(BM_ModelBoxAndCull_Glm)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
