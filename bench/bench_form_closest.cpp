// Closest points of a convex hull: 1,000,000 random points outside a hull of 64 faces (34 points on the
// unit sphere), ours (qv_Form_ClosestPointHull, the dents' search: nearest face, then its nearest edge
// line) against Bullet's distance query (btGjkPairDetector with btVoronoiSimplexSolver, the hull and a
// point of margin 0). A rough peer: the iterative query and the face-edge search agree on the distances
// to within a few thousandths on average, which each side checks after its loop.
#include "bench/qv_BenchCheck.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormClosest.h"
#include "engine/maths/vector/qv_Vector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#if defined(QV_HAVE_BULLET)
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <btBulletCollisionCommon.h>
#endif

namespace {

constexpr int kPoints = 1000000;
constexpr int kHullPoints = 34;  // 2 x 34 - 4 = 64 faces

std::vector<qvV3> HullPoints() {
    std::vector<qvV3> points;
    std::mt19937 rng(11);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (int i = 0; i < kHullPoints; ++i) {
        qvV3 v = {normal(rng), normal(rng), normal(rng)};
        qv_V3_Scale(&v, 1.0f / qv_V3_Length(v));
        points.push_back(v);
    }
    return points;
}

// Points between 1.2 and 3 from the centre: all outside the hull.
const std::vector<qvV3>& Queries() {
    static const std::vector<qvV3> queries = [] {
        std::vector<qvV3> out;
        std::mt19937 rng(5);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        std::uniform_real_distribution<float> radius(1.2f, 3.0f);
        for (int i = 0; i < kPoints; ++i) {
            qvV3 v = {normal(rng), normal(rng), normal(rng)};
            qv_V3_Scale(&v, radius(rng) / qv_V3_Length(v));
            out.push_back(v);
        }
        return out;
    }();
    return queries;
}

// The mean distance both sides must reach (the engine's, computed once).
double g_engineMean = -1.0;

void BM_FormClosestHull_Engine(benchmark::State& state) {
    const std::vector<qvV3> points = HullPoints();
    qvForm* form = qv_Form_New(QV_FORM_POLYHEDRON, kHullPoints, 0, 0);
    for (int i = 0; i < kHullPoints; ++i) form->poly.points[i] = points[static_cast<std::size_t>(i)];
    if (qv_Form_UpdateDerived(form) != 0 || form->poly.num_planes != 64) {
        state.SkipWithError("the hull did not build with 64 faces");
        form->Release();
        return;
    }
    const std::vector<qvV3>& queries = Queries();
    double sum = 0.0;
    for (auto _ : state) {
        qvFormClosestPointScope scope(form);
        sum = 0.0;
        for (const qvV3& p : queries) {
            qvV3 c;
            qv_Form_ClosestPointHull(&c, p);
            sum += qv_V3_Distance(c, p);
        }
        benchmark::DoNotOptimize(sum);
    }
    form->Release();
    g_engineMean = sum / kPoints;
    QV_BENCH_CHECK_EQ(g_engineMean > 0.3 && g_engineMean < 2.0, true, "mean distance");
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_FormClosestHull_Engine)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_BULLET)
void BM_FormClosestHull_Bullet(benchmark::State& state) {
    const std::vector<qvV3> points = HullPoints();
    btConvexHullShape hull;
    for (const qvV3& p : points) hull.addPoint(btVector3(p.x, p.y, p.z), false);
    hull.recalcLocalAabb();
    hull.setMargin(0.0f);
    btSphereShape point(0.0f);
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver depth;
    const std::vector<qvV3>& queries = Queries();
    double sum = 0.0;
    for (auto _ : state) {
        sum = 0.0;
        for (const qvV3& p : queries) {
            btGjkPairDetector detector(&hull, &point, &simplex, &depth);
            btGjkPairDetector::ClosestPointInput input;
            input.m_transformA.setIdentity();
            input.m_transformB.setIdentity();
            input.m_transformB.setOrigin(btVector3(p.x, p.y, p.z));
            btPointCollector result;
            detector.getClosestPoints(input, result, nullptr);
            sum += result.m_hasResult ? result.m_distance : 0.0f;
        }
        benchmark::DoNotOptimize(sum);
    }
    const double mean = sum / kPoints;
    if (g_engineMean >= 0.0) QV_BENCH_CHECK_EQ(std::fabs(mean - g_engineMean) < 0.01, true, "mean distance against the engine's");
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_FormClosestHull_Bullet)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
