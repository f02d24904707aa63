// Maths benchmarks: the engine's 3x4 product, batch point transform, 4x4 inverse, axis rotation build,
// ray-box and frustum-box over a million boxes, against glm and Eigen where they are installed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/maths/qv_Frustum.h"
#include "engine/maths/qv_Matrix.h"
#include "engine/maths/qv_MatrixInvert.h"
#include "engine/maths/qv_Random.h"
#include "engine/maths/qv_Ray.h"
#include "engine/maths/qv_Rotation.h"
#include "engine/maths/qv_ScaleTranslation.h"
#include "engine/maths/qv_Vector.h"

#if defined(QV_HAVE_GLM)
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#endif
#if defined(QV_HAVE_EIGEN)
#include <Eigen/Dense>
#include <Eigen/Geometry>
#endif

namespace {

constexpr int kBenchPoints = 4096;
constexpr int kBenchBoxes = 1000000;

float BenchUnit(QV::Random* g) { return QV::Random::GetFloat(g, -1.0f, 1.0f); }

std::vector<qvV3> BenchPoints() {
    QV::Random g(7u);
    std::vector<qvV3> points(kBenchPoints);
    for (qvV3& p : points) p = {BenchUnit(&g) * 10, BenchUnit(&g) * 10, BenchUnit(&g) * 10};
    return points;
}

std::vector<qvBox> BenchBoxes() {
    QV::Random g(11u);
    std::vector<qvBox> boxes(kBenchBoxes);
    for (qvBox& b : boxes) {
        const qvV3 c = {BenchUnit(&g) * 50, BenchUnit(&g) * 50, BenchUnit(&g) * 50 + 50};
        const float h = 0.5f + QV::Random::GetFloat(&g, 0.0f, 2.0f);
        b = {{c.x - h, c.y - h, c.z - h}, {c.x + h, c.y + h, c.z + h}};
    }
    return boxes;
}

qvM34 BenchMatrix() {
    qvM34 m;
    qv_M34_SetEuler(&m, 10, 20, 30);
    qv_M34_SetTranslation(&m, 1, 2, 3);
    return m;
}

// ---- M34 multiply ----

void BM_Engine_M34Mul(benchmark::State& state) {
    qvM34 a = BenchMatrix(), b = BenchMatrix(), dst;
    for (auto _ : state) {
        qv_M34_Mul(&dst, a, b);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Engine_M34Mul);

// ---- Batch point transform ----

void BM_Engine_TransformPoints(benchmark::State& state) {
    const std::vector<qvV3> points = BenchPoints();
    std::vector<qvV3> out(points.size());
    const qvM34 m = BenchMatrix();
    for (auto _ : state) {
        for (size_t i = 0; i < points.size(); ++i) qv_V3_MulM34To(&out[i], points[i], m);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBenchPoints);
}
BENCHMARK(BM_Engine_TransformPoints);

// ---- M44 invert ----

void BM_Engine_M44Invert(benchmark::State& state) {
    qvM44 m, inverse;
    qv_M34_ToM44(&m, BenchMatrix());
    for (auto _ : state) {
        qv_M44_Invert(&inverse, m);
        benchmark::DoNotOptimize(inverse);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Engine_M44Invert);

// ---- Axis rotation build ----

void BM_Engine_AxisRotation(benchmark::State& state) {
    qvM34 m;
    const qvV3 axis = {1, 2, 3};
    float angle = 1.0f;
    for (auto _ : state) {
        qv_M34_SetRotateAxis(&m, axis, angle);
        angle += 0.5f;
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_Engine_AxisRotation);

// ---- Ray-box and frustum-box over a million boxes ----

void BM_Engine_RayBox(benchmark::State& state) {
    const std::vector<qvBox> boxes = BenchBoxes();
    const qvRay ray = {{0, 0, -10}, {0.01f, 0.02f, 1}, true};
    for (auto _ : state) {
        int hits = 0;
        for (const qvBox& b : boxes) hits += qv_Ray_IntersectBox(b, ray, nullptr, nullptr, nullptr) != 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kBenchBoxes);
}
BENCHMARK(BM_Engine_RayBox)->Unit(benchmark::kMillisecond);

void BM_Engine_FrustumBox(benchmark::State& state) {
    const std::vector<qvBox> boxes = BenchBoxes();
    qvM44 projection;
    qv_M44_Set(&projection, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0);
    qvFrustum f = {};
    qv_Frustum_FromMatrix(&f, projection);
    for (auto _ : state) {
        int visible = 0;
        for (const qvBox& b : boxes) visible += qv_Frustum_TestBox(f, 0.0f, b) != 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBenchBoxes);
}
BENCHMARK(BM_Engine_FrustumBox)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_GLM)
glm::mat4 BenchGlmMatrix() {
    glm::mat4 m = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(1, 2, 3));
    return glm::translate(m, glm::vec3(1, 2, 3));
}

void BM_Glm_Mat4Mul(benchmark::State& state) {
    glm::mat4 a = BenchGlmMatrix(), b = BenchGlmMatrix();
    for (auto _ : state) {
        glm::mat4 dst = a * b;
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Glm_Mat4Mul);

void BM_Glm_TransformPoints(benchmark::State& state) {
    const std::vector<qvV3> points = BenchPoints();
    std::vector<glm::vec3> in(points.size()), out(points.size());
    for (size_t i = 0; i < points.size(); ++i) in[i] = {points[i].x, points[i].y, points[i].z};
    const glm::mat4 m = BenchGlmMatrix();
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = glm::vec3(m * glm::vec4(in[i], 1.0f));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBenchPoints);
}
BENCHMARK(BM_Glm_TransformPoints);

void BM_Glm_Mat4Invert(benchmark::State& state) {
    const glm::mat4 m = BenchGlmMatrix();
    for (auto _ : state) {
        glm::mat4 inverse = glm::inverse(m);
        benchmark::DoNotOptimize(inverse);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Glm_Mat4Invert);

void BM_Glm_AxisRotation(benchmark::State& state) {
    float angle = 1.0f;
    for (auto _ : state) {
        glm::mat4 m = glm::rotate(glm::mat4(1.0f), glm::radians(angle), glm::vec3(1, 2, 3));
        angle += 0.5f;
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_Glm_AxisRotation);

// The standard slab test, the usual peer of a ray-box hit test.
void BM_Glm_SlabRayBox(benchmark::State& state) {
    const std::vector<qvBox> boxes = BenchBoxes();
    const glm::vec3 origin(0, 0, -10), inv_dir = 1.0f / glm::vec3(0.01f, 0.02f, 1);
    for (auto _ : state) {
        int hits = 0;
        for (const qvBox& b : boxes) {
            const glm::vec3 t0 = (glm::vec3(b.min.x, b.min.y, b.min.z) - origin) * inv_dir;
            const glm::vec3 t1 = (glm::vec3(b.max.x, b.max.y, b.max.z) - origin) * inv_dir;
            const glm::vec3 lo = glm::min(t0, t1), hi = glm::max(t0, t1);
            const float enter = glm::max(glm::max(lo.x, lo.y), glm::max(lo.z, 0.0f));
            const float leave = glm::min(glm::min(hi.x, hi.y), hi.z);
            hits += enter <= leave;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kBenchBoxes);
}
BENCHMARK(BM_Glm_SlabRayBox)->Unit(benchmark::kMillisecond);

void BM_Glm_FrustumBox(benchmark::State& state) {
    const std::vector<qvBox> boxes = BenchBoxes();
    const glm::vec4 planes[6] = {{0, 0, 1, -0.99f}, {0, 0, -1, 100}, {1, 0, 1, 0}, {-1, 0, 1, 0}, {0, -1, 1, 0}, {0, 1, 1, 0}};
    for (auto _ : state) {
        int visible = 0;
        for (const qvBox& b : boxes) {
            const glm::vec3 c = (glm::vec3(b.min.x, b.min.y, b.min.z) + glm::vec3(b.max.x, b.max.y, b.max.z)) * 0.5f;
            const glm::vec3 e = (glm::vec3(b.max.x, b.max.y, b.max.z) - glm::vec3(b.min.x, b.min.y, b.min.z)) * 0.5f;
            bool inside = true;
            for (const glm::vec4& p : planes) {
                const glm::vec3 n(p);
                if (glm::dot(n, c) + p.w + glm::dot(e, glm::abs(n)) < 0.0f) {
                    inside = false;
                    break;
                }
            }
            visible += inside;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBenchBoxes);
}
BENCHMARK(BM_Glm_FrustumBox)->Unit(benchmark::kMillisecond);
#endif

#if defined(QV_HAVE_EIGEN)
Eigen::Affine3f BenchEigenMatrix() {
    Eigen::Affine3f m = Eigen::Affine3f::Identity();
    m.rotate(Eigen::AngleAxisf(0.5f, Eigen::Vector3f(1, 2, 3).normalized()));
    m.translation() = Eigen::Vector3f(1, 2, 3);
    return m;
}

void BM_Eigen_AffineMul(benchmark::State& state) {
    Eigen::Affine3f a = BenchEigenMatrix(), b = BenchEigenMatrix();
    for (auto _ : state) {
        Eigen::Affine3f dst = a * b;
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Eigen_AffineMul);

void BM_Eigen_TransformPoints(benchmark::State& state) {
    const std::vector<qvV3> points = BenchPoints();
    Eigen::Matrix3Xf in(3, kBenchPoints), out(3, kBenchPoints);
    for (int i = 0; i < kBenchPoints; ++i) in.col(i) = Eigen::Vector3f(points[i].x, points[i].y, points[i].z);
    const Eigen::Affine3f m = BenchEigenMatrix();
    for (auto _ : state) {
        out.noalias() = m * in;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBenchPoints);
}
BENCHMARK(BM_Eigen_TransformPoints);

void BM_Eigen_Matrix4Invert(benchmark::State& state) {
    const Eigen::Matrix4f m = BenchEigenMatrix().matrix();
    for (auto _ : state) {
        Eigen::Matrix4f inverse = m.inverse();
        benchmark::DoNotOptimize(inverse);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Eigen_Matrix4Invert);

void BM_Eigen_AxisRotation(benchmark::State& state) {
    const Eigen::Vector3f axis = Eigen::Vector3f(1, 2, 3).normalized();
    float angle = 1.0f;
    for (auto _ : state) {
        Eigen::Matrix3f m = Eigen::AngleAxisf(angle * 0.017453292f, axis).toRotationMatrix();
        angle += 0.5f;
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_Eigen_AxisRotation);
#endif

}  // namespace

BENCHMARK_MAIN();
