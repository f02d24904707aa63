// Quaternion benchmarks: slerp, point rotation and quaternion from a rotation matrix, each over 4,096
// inputs, against glm where it is installed.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/maths/qv_Quat.h"
#include "engine/maths/qv_Random.h"
#include "engine/maths/qv_Rotation.h"

#if defined(QV_HAVE_GLM)
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#endif

namespace {

constexpr int kQuatBenchCount = 4096;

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

std::vector<qvM33> QuatBenchMatrices() {
    QV::Random g(9u);
    std::vector<qvM33> matrices(kQuatBenchCount);
    for (qvM33& m : matrices) {
        qvV3 axis = {QuatBenchUnit(&g), QuatBenchUnit(&g), QuatBenchUnit(&g) + 2.0f};
        qv_M33_SetRotateAxis(&m, axis, QV::Random::GetFloat(&g, 0.0f, 360.0f));
    }
    return matrices;
}

// ---- Slerp ----

void BM_Engine_QuatSlerp(benchmark::State& state) {
    const std::vector<qvQuat> a = QuatBenchQuats(1u), b = QuatBenchQuats(2u);
    std::vector<qvQuat> out(a.size());
    for (auto _ : state) {
        for (int i = 0; i < kQuatBenchCount; ++i) qv_Quat_Slerp(&out[i], a[i], b[i], 0.3f, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQuatBenchCount);
}
BENCHMARK(BM_Engine_QuatSlerp);

// ---- Point rotation ----

void BM_Engine_QuatRotatePoints(benchmark::State& state) {
    const std::vector<qvV3> points = QuatBenchPoints();
    const qvQuat q = QuatBenchQuats(3u)[0];
    std::vector<qvV3> out(points.size());
    for (auto _ : state) {
        for (int i = 0; i < kQuatBenchCount; ++i) qv_Quat_Rotate(&out[i], points[i], q);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQuatBenchCount);
}
BENCHMARK(BM_Engine_QuatRotatePoints);

// ---- Quaternion from a rotation matrix ----

void BM_Engine_QuatFromMatrix(benchmark::State& state) {
    const std::vector<qvM33> matrices = QuatBenchMatrices();
    std::vector<qvQuat> out(matrices.size());
    for (auto _ : state) {
        for (int i = 0; i < kQuatBenchCount; ++i) qv_Quat_FromMatrix(&out[i], matrices[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQuatBenchCount);
}
BENCHMARK(BM_Engine_QuatFromMatrix);

#if defined(QV_HAVE_GLM)

glm::quat QuatBenchToGlm(const qvQuat& q) { return glm::quat(q.w, q.x, q.y, q.z); }

void BM_Glm_QuatSlerp(benchmark::State& state) {
    std::vector<glm::quat> a, b;
    for (const qvQuat& q : QuatBenchQuats(1u)) a.push_back(QuatBenchToGlm(q));
    for (const qvQuat& q : QuatBenchQuats(2u)) b.push_back(QuatBenchToGlm(q));
    std::vector<glm::quat> out(a.size());
    for (auto _ : state) {
        for (int i = 0; i < kQuatBenchCount; ++i) out[i] = glm::slerp(a[i], b[i], 0.3f);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQuatBenchCount);
}
BENCHMARK(BM_Glm_QuatSlerp);

void BM_Glm_QuatRotatePoints(benchmark::State& state) {
    std::vector<glm::vec3> points;
    for (const qvV3& p : QuatBenchPoints()) points.emplace_back(p.x, p.y, p.z);
    const glm::quat q = QuatBenchToGlm(QuatBenchQuats(3u)[0]);
    std::vector<glm::vec3> out(points.size());
    for (auto _ : state) {
        for (int i = 0; i < kQuatBenchCount; ++i) out[i] = q * points[i];
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQuatBenchCount);
}
BENCHMARK(BM_Glm_QuatRotatePoints);

void BM_Glm_QuatFromMatrix(benchmark::State& state) {
    std::vector<glm::mat3> matrices;
    for (const qvM33& m : QuatBenchMatrices()) {
        // glm is column-major: element [c][r]; the engine's row-vector matrix is the transpose of the
        // column-vector one, so the same storage order describes the same rotation.
        glm::mat3 g;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) g[r][c] = m.m[r][c];
        }
        matrices.push_back(g);
    }
    std::vector<glm::quat> out(matrices.size());
    for (auto _ : state) {
        for (int i = 0; i < kQuatBenchCount; ++i) out[i] = glm::quat_cast(matrices[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQuatBenchCount);
}
BENCHMARK(BM_Glm_QuatFromMatrix);

#endif

}  // namespace

BENCHMARK_MAIN();
