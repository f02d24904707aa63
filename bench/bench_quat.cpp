// Quaternion benchmarks: slerp, point rotation and quaternion from a rotation matrix, each over 4,096
// inputs, against glm where it is installed; each side checks its results against the other's (the same
// rotation, within float rounding; a quaternion and its negation are the same rotation).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Rotation.h"

#if defined(QV_HAVE_GLM)
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#endif

namespace {

// Times three quaternion operations over 4,096 inputs each, in the engine and, under QV_HAVE_GLM,
// in glm. Seeded generators rebuild identical inputs wherever they are needed, so the timed loops
// and the functions computing the expected results agree on their data without sharing any. Each
// benchmark prepares its inputs, fills a preallocated output in the timed loop and compares it
// afterwards with the engine's results. Seeds, the slerp fraction and the element order therefore
// have to match between a benchmark and its expected-result function.
constexpr int kQuatBenchCount = 4096;

// Takes the generator by pointer, so each call advances the caller's sequence.
float QuatBenchUnit(QV::Random* g) { return QV::Random::GetFloat(g, -1.0f, 1.0f); }

std::vector<qvQuat> QuatBenchQuats(std::uint32_t seed) {
    QV::Random g(seed);
    std::vector<qvQuat> quats(kQuatBenchCount);
    for (qvQuat& q : quats) {
        q = {QuatBenchUnit(&g), QuatBenchUnit(&g), QuatBenchUnit(&g), QuatBenchUnit(&g) + 1.5f};
        qv_Quat_NormaliseInPlace(&q);
    }
    return quats;
}

std::vector<qvV3> QuatBenchPoints() {
    QV::Random g(5u);
    std::vector<qvV3> points(kQuatBenchCount);
    for (qvV3& p : points) p = {QuatBenchUnit(&g) * 10, QuatBenchUnit(&g) * 10, QuatBenchUnit(&g) * 10};
    return points;
}

// The 2 added to z keeps it between 1 and 3, so the axis never has zero length, though it is
// passed on without being normalised. Angles up to 360 take the conversion past the half turn as
// well.
std::vector<qvM33> QuatBenchMatrices() {
    QV::Random g(9u);
    std::vector<qvM33> matrices(kQuatBenchCount);
    for (qvM33& m : matrices) {
        qvV3 axis = {QuatBenchUnit(&g), QuatBenchUnit(&g), QuatBenchUnit(&g) + 2.0f};
        qv_M33_SetRotateAxis(&m, axis, QV::Random::GetFloat(&g, 0.0f, 360.0f));
    }
    return matrices;
}

// The engine's results, which every side is checked against.
std::vector<qvQuat> EngineSlerps() {
    // Seeds 1 and 2, like the fraction 0.3, are repeated in both slerp benchmarks; changing them
    // in one place only would make the checks fail.
    const std::vector<qvQuat> a = QuatBenchQuats(1u), b = QuatBenchQuats(2u);
    std::vector<qvQuat> out(a.size());
    for (int i = 0; i < kQuatBenchCount; ++i) qv_Quat_Slerp(&out[i], a[i], b[i], 0.3f, 0);
    return out;
}
std::vector<qvV3> EngineRotated() {
    const std::vector<qvV3> points = QuatBenchPoints();
    // One quaternion, the first of seed 3's set, turns all the points.
    const qvQuat q = QuatBenchQuats(3u)[0];
    std::vector<qvV3> out(points.size());
    for (int i = 0; i < kQuatBenchCount; ++i) qv_Quat_Rotate(&out[i], points[i], q);
    return out;
}
std::vector<qvQuat> EngineFromMatrices() {
    const std::vector<qvM33> matrices = QuatBenchMatrices();
    std::vector<qvQuat> out(matrices.size());
    for (int i = 0; i < kQuatBenchCount; ++i) qv_Quat_FromMatrix(&out[i], matrices[i]);
    return out;
}

// The same rotation: q and −q agree.
bool QuatSame(float ax, float ay, float az, float aw, const qvQuat& b) {
    // For unit quaternions the dot product is 1 when they are equal and -1 when one is the other's
    // negation, and the inner fabs folds the two together. A tolerance of 1e-4 lets the rotations
    // differ by about 1.6 degrees. A NaN fails the comparison and so counts as different.
    const float dot = ax * b.x + ay * b.y + az * b.z + aw * b.w;
    return std::fabs(std::fabs(dot) - 1.0f) <= 1e-4f;
}
bool PointSame(float x, float y, float z, const qvV3& b) {
    // An absolute limit per axis, suited to points whose coordinates start within 10 of the
    // origin; a NaN fails here too.
    return std::fabs(x - b.x) <= 1e-3f && std::fabs(y - b.y) <= 1e-3f && std::fabs(z - b.z) <= 1e-3f;
}

// ---- Engine ----

void BM_QuatSlerp_Engine(benchmark::State& state) {
    const std::vector<qvQuat> a = QuatBenchQuats(1u), b = QuatBenchQuats(2u);
    std::vector<qvQuat> out(a.size());
    for (auto _ : state) {
        for (int i = 0; i < kQuatBenchCount; ++i) qv_Quat_Slerp(&out[i], a[i], b[i], 0.3f, 0);
        // Makes the output count as used, so the compiler cannot drop the loop that fills it.
        benchmark::DoNotOptimize(out.data());
    }
    // Computed after the timed loop by the same engine call on the same seeds; the comparison
    // between two libraries takes place in the glm benchmarks.
    const std::vector<qvQuat> expected = EngineSlerps();
    for (int i = 0; i < kQuatBenchCount; ++i)
        QV_BENCH_CHECK(QuatSame(out[i].x, out[i].y, out[i].z, out[i].w, expected[i]), "a slerp");
    state.SetItemsProcessed(state.iterations() * kQuatBenchCount);
}
BENCHMARK(BM_QuatSlerp_Engine);

void BM_QuatRotatePoints_Engine(benchmark::State& state) {
    const std::vector<qvV3> points = QuatBenchPoints();
    const qvQuat q = QuatBenchQuats(3u)[0];
    std::vector<qvV3> out(points.size());
    for (auto _ : state) {
        for (int i = 0; i < kQuatBenchCount; ++i) qv_Quat_Rotate(&out[i], points[i], q);
        benchmark::DoNotOptimize(out.data());
    }
    const std::vector<qvV3> expected = EngineRotated();
    for (int i = 0; i < kQuatBenchCount; ++i) QV_BENCH_CHECK(PointSame(out[i].x, out[i].y, out[i].z, expected[i]), "a point");
    state.SetItemsProcessed(state.iterations() * kQuatBenchCount);
}
BENCHMARK(BM_QuatRotatePoints_Engine);

void BM_QuatFromMatrix_Engine(benchmark::State& state) {
    const std::vector<qvM33> matrices = QuatBenchMatrices();
    std::vector<qvQuat> out(matrices.size());
    for (auto _ : state) {
        for (int i = 0; i < kQuatBenchCount; ++i) qv_Quat_FromMatrix(&out[i], matrices[i]);
        benchmark::DoNotOptimize(out.data());
    }
    const std::vector<qvQuat> expected = EngineFromMatrices();
    for (int i = 0; i < kQuatBenchCount; ++i)
        QV_BENCH_CHECK(QuatSame(out[i].x, out[i].y, out[i].z, out[i].w, expected[i]), "a quaternion");
    state.SetItemsProcessed(state.iterations() * kQuatBenchCount);
}
BENCHMARK(BM_QuatFromMatrix_Engine);

#if defined(QV_HAVE_GLM)

// glm's constructor takes w first, whereas qvQuat is filled as x, y, z, w.
glm::quat QuatBenchToGlm(const qvQuat& q) { return glm::quat(q.w, q.x, q.y, q.z); }

void BM_QuatSlerp_Glm(benchmark::State& state) {
    std::vector<glm::quat> a, b;
    for (const qvQuat& q : QuatBenchQuats(1u)) a.push_back(QuatBenchToGlm(q));
    for (const qvQuat& q : QuatBenchQuats(2u)) b.push_back(QuatBenchToGlm(q));
    std::vector<glm::quat> out(a.size());
    for (auto _ : state) {
        // glm::slerp negates one end when the dot product is negative and so takes the shorter
        // arc; the check passes only if the engine's slerp, called with 0 as its last argument,
        // goes the same way.
        for (int i = 0; i < kQuatBenchCount; ++i) out[i] = glm::slerp(a[i], b[i], 0.3f);
        benchmark::DoNotOptimize(out.data());
    }
    const std::vector<qvQuat> expected = EngineSlerps();
    for (int i = 0; i < kQuatBenchCount; ++i)
        QV_BENCH_CHECK(QuatSame(out[i].x, out[i].y, out[i].z, out[i].w, expected[i]), "a slerp");
    state.SetItemsProcessed(state.iterations() * kQuatBenchCount);
}
BENCHMARK(BM_QuatSlerp_Glm);

void BM_QuatRotatePoints_Glm(benchmark::State& state) {
    std::vector<glm::vec3> points;
    for (const qvV3& p : QuatBenchPoints()) points.emplace_back(p.x, p.y, p.z);
    const glm::quat q = QuatBenchToGlm(QuatBenchQuats(3u)[0]);
    std::vector<glm::vec3> out(points.size());
    for (auto _ : state) {
        // glm's quaternion times vector is a rotation only for a unit quaternion, which
        // QuatBenchQuats provides.
        for (int i = 0; i < kQuatBenchCount; ++i) out[i] = q * points[i];
        benchmark::DoNotOptimize(out.data());
    }
    const std::vector<qvV3> expected = EngineRotated();
    for (int i = 0; i < kQuatBenchCount; ++i) QV_BENCH_CHECK(PointSame(out[i].x, out[i].y, out[i].z, expected[i]), "a point");
    state.SetItemsProcessed(state.iterations() * kQuatBenchCount);
}
BENCHMARK(BM_QuatRotatePoints_Glm);

void BM_QuatFromMatrix_Glm(benchmark::State& state) {
    std::vector<glm::mat3> matrices;
    for (const qvM33& m : QuatBenchMatrices()) {
        // glm is column-major: element [c][r]; the engine's row-vector matrix is the transpose of the
        // column-vector one, so the same storage order describes the same rotation.
        glm::mat3 g;
        for (int r = 0; r < 3; ++r) {
            // m.m[0][1] lands in g[0][1], which glm reads as column 0, row 1: the transposition
            // happens through the reading, with no swap of indices.
            for (int c = 0; c < 3; ++c) g[r][c] = m.m[r][c];
        }
        matrices.push_back(g);
    }
    std::vector<glm::quat> out(matrices.size());
    for (auto _ : state) {
        // quat_cast works from the largest of the four components, so its sign can be the opposite
        // of the engine's; QuatSame accepts either.
        for (int i = 0; i < kQuatBenchCount; ++i) out[i] = glm::quat_cast(matrices[i]);
        benchmark::DoNotOptimize(out.data());
    }
    const std::vector<qvQuat> expected = EngineFromMatrices();
    for (int i = 0; i < kQuatBenchCount; ++i)
        QV_BENCH_CHECK(QuatSame(out[i].x, out[i].y, out[i].z, out[i].w, expected[i]), "a quaternion");
    state.SetItemsProcessed(state.iterations() * kQuatBenchCount);
}
BENCHMARK(BM_QuatFromMatrix_Glm);

#endif

}  // namespace

BENCHMARK_MAIN();
