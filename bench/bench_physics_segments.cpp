// Point paths cast against a box and a 64-face convex hull, the narrow-phase question every collision
// handler of the step asks, against Bullet's single-object ray test on a btBoxShape and a
// btConvexHullShape (margins 0) through btCollisionWorld::rayTestSingle; and the quartic root finder
// on its own (no peer answers the same question: roots inside [0, 1] only, in single precision).
//
// Both sides cast the same 4096 segments (starts on a sphere of radius 3, ends inside a ball of radius
// 1.5, so that about half cross the surface) and are checked against a double-precision reference
// (clipping by the face planes): ours must give the same hits with fractions within 1e-3 on all but 0.5%
// of the segments (a segment grazing an edge may go either way). Bullet's ray test against a convex
// shape is an iterative convex cast that stops within its own tolerance: measured here it misses or
// adds about 1% of the hits and is off by up to 0.05 in the fraction, so its side is held to 4% of the
// segments and 0.1 (the counters show by how much each side differs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_SegmentCast.h"
#include "engine/physics/collision/qv_UnitRoots.h"

#if defined(QV_HAVE_BULLET)
#include <btBulletCollisionCommon.h>
#endif

namespace {

constexpr int kSegBenchCount = 4096;
constexpr int kSegBenchHullPoints = 34;  // a triangulated hull of 34 points has 2·34 − 4 = 64 faces

enum SegBenchKind { kSegBenchBox = 0, kSegBenchHull = 1 };

struct SegBenchScene {
    qvForm* box = nullptr;
    qvForm* hull = nullptr;
    std::vector<qvV3> hullPoints;
    std::vector<qvV3> starts, ends;
    std::vector<double> reference[2];  // fraction of the first crossing, or -1
};

// The first crossing of the segment into the convex set of planes (n·x ≤ d), in double precision.
double SegBenchReference(const qvPlane* planes, int count, const qvV3& s, const qvV3& e) {
    double t_in = 0.0, t_out = 1.0;
    bool entered = false;
    for (int i = 0; i < count; ++i) {
        const double ns = planes[i].n.x * double(s.x) + planes[i].n.y * double(s.y) + planes[i].n.z * double(s.z);
        const double ne = planes[i].n.x * double(e.x) + planes[i].n.y * double(e.y) + planes[i].n.z * double(e.z);
        const double ds = ns - planes[i].d, de = ne - planes[i].d;
        if (ds > 0.0 && de > 0.0) return -1.0;
        if (ds <= 0.0 && de <= 0.0) continue;
        const double t = ds / (ds - de);
        if (ds > 0.0) {
            if (t > t_in) t_in = t;
            entered = true;
        } else if (t < t_out) {
            t_out = t;
        }
    }
    return entered && t_in <= t_out ? t_in : -1.0;
}

SegBenchScene& TheSegScene() {
    static SegBenchScene scene = [] {
        SegBenchScene s;
        std::mt19937 rng(7u);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        s.box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.4f, -0.6f}, {0.5f, 0.4f, 0.6f}});
        for (int i = 0; i < kSegBenchHullPoints; ++i) {
            qvV3 v{normal(rng), normal(rng), normal(rng)};
            v.Normalise();
            s.hullPoints.push_back(v);
        }
        s.hull = qv_Form_New(QV_FORM_POLYHEDRON, kSegBenchHullPoints, 0, 0);
        for (int i = 0; i < kSegBenchHullPoints; ++i) s.hull->poly.points[i] = s.hullPoints[i];
        if (qv_Form_UpdateDerived(s.hull) != 0) qv_bench::Mismatch(__func__, __LINE__, "hull build failed");
        std::printf("hull faces: %d\n", s.hull->poly.num_planes);
        for (int i = 0; i < kSegBenchCount; ++i) {
            qvV3 a{normal(rng), normal(rng), normal(rng)};
            a.Normalise();
            qv_V3_Scale(&a, 3.0f);
            qvV3 b{normal(rng), normal(rng), normal(rng)};
            b.Normalise();
            qv_V3_Scale(&b, 1.5f * std::cbrt(unit(rng)));
            s.starts.push_back(a);
            s.ends.push_back(b);
        }
        qvPlane box_planes[6];
        for (int a = 0; a < 3; ++a) {
            qvV3 n{0, 0, 0};
            qv_V3_ComponentRef(n, a) = 1.0f;
            box_planes[2 * a] = {n, qv_V3_Component(s.box->poly.bounds.max, a)};
            qv_V3_ComponentRef(n, a) = -1.0f;
            box_planes[2 * a + 1] = {n, -qv_V3_Component(s.box->poly.bounds.min, a)};
        }
        for (int i = 0; i < kSegBenchCount; ++i) {
            s.reference[kSegBenchBox].push_back(SegBenchReference(box_planes, 6, s.starts[i], s.ends[i]));
            s.reference[kSegBenchHull].push_back(
                SegBenchReference(s.hull->poly.planes, s.hull->poly.num_planes, s.starts[i], s.ends[i]));
        }
        return s;
    }();
    return scene;
}

// A side may differ from the reference on at most `allowed` segments, by hit or miss or by a fraction
// further than `tolerance` from it.
void SegBenchCheck(benchmark::State& state, int kind, const std::vector<float>& fractions, int allowed,
                   double tolerance) {
    const std::vector<double>& expected = TheSegScene().reference[kind];
    int differ = 0, hits = 0, missed = 0;
    double worst = 0.0;
    for (int i = 0; i < kSegBenchCount; ++i) {
        const bool hit = fractions[i] >= 0.0f;
        hits += hit;
        if (hit != (expected[i] >= 0.0)) ++missed;
        if (hit && expected[i] >= 0.0) worst = std::fmax(worst, std::fabs(fractions[i] - expected[i]));
        if (hit != (expected[i] >= 0.0) || (hit && std::fabs(fractions[i] - expected[i]) > tolerance)) ++differ;
    }
    state.counters["hit_or_miss_differs"] = missed;
    state.counters["worst_fraction_error"] = worst;
    state.counters["hits"] = hits;
    state.counters["differing"] = differ;
    if (differ > allowed) {
        qv_bench::Mismatch(__func__, __LINE__, std::to_string(differ) + " segments differ from the reference");
    }
}

void BM_SegmentCast_Engine(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    SegBenchScene& s = TheSegScene();
    const qvForm& form = kind == kSegBenchBox ? *s.box : *s.hull;
    std::vector<float> fractions(kSegBenchCount);
    for (auto _ : state) {
        for (int i = 0; i < kSegBenchCount; ++i) {
            qvV3 point;
            float fraction = 0.0f;
            const int code = qv_Segment_CastForm(s.starts[i], s.ends[i], form, &point, &fraction, nullptr);
            fractions[i] = code > 0 ? fraction : -1.0f;
        }
        benchmark::DoNotOptimize(fractions.data());
    }
    SegBenchCheck(state, kind, fractions, kSegBenchCount / 200, 1e-3);
    state.SetItemsProcessed(state.iterations() * kSegBenchCount);
}
BENCHMARK(BM_SegmentCast_Engine)->Arg(kSegBenchBox)->Arg(kSegBenchHull)->Unit(benchmark::kMicrosecond);

#if defined(QV_HAVE_BULLET)
void BM_SegmentCast_Bullet(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    SegBenchScene& s = TheSegScene();
    const qvBox& b = s.box->poly.bounds;
    btBoxShape box(btVector3(b.max.x, b.max.y, b.max.z));
    box.setMargin(0.0f);
    btConvexHullShape hull;
    for (const qvV3& p : s.hullPoints) hull.addPoint(btVector3(p.x, p.y, p.z), false);
    hull.recalcLocalAabb();
    hull.setMargin(0.0f);
    btCollisionShape* shape = kind == kSegBenchBox ? static_cast<btCollisionShape*>(&box) : &hull;
    btCollisionObject object;
    object.setCollisionShape(shape);
    btTransform identity;
    identity.setIdentity();
    object.setWorldTransform(identity);
    std::vector<float> fractions(kSegBenchCount);
    for (auto _ : state) {
        for (int i = 0; i < kSegBenchCount; ++i) {
            const btVector3 from(s.starts[i].x, s.starts[i].y, s.starts[i].z);
            const btVector3 to(s.ends[i].x, s.ends[i].y, s.ends[i].z);
            btTransform from_t(btQuaternion::getIdentity(), from), to_t(btQuaternion::getIdentity(), to);
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            btCollisionWorld::rayTestSingle(from_t, to_t, &object, shape, identity, hit);
            fractions[i] = hit.hasHit() ? hit.m_closestHitFraction : -1.0f;
        }
        benchmark::DoNotOptimize(fractions.data());
    }
    SegBenchCheck(state, kind, fractions, kSegBenchCount / 25, 0.1);
    state.SetItemsProcessed(state.iterations() * kSegBenchCount);
}
BENCHMARK(BM_SegmentCast_Bullet)->Arg(kSegBenchBox)->Arg(kSegBenchHull)->Unit(benchmark::kMicrosecond);
#endif

// ---- Roots on [0, 1] ---------------------------------------------------------------------------------------

void BM_QuarticRoots_Engine(benchmark::State& state) {
    // Quartics built from four roots spread over [-0.5, 1.5], so that zero to four lie inside.
    std::mt19937 rng(11u);
    std::uniform_real_distribution<float> where(-0.5f, 1.5f);
    std::vector<float> c(5 * kSegBenchCount);
    int expected = 0;
    for (int i = 0; i < kSegBenchCount; ++i) {
        double k[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
        for (int r = 0; r < 4; ++r) {
            const double root = where(rng);
            expected += root >= 0.0 && root <= 1.0;
            for (int j = 4; j > 0; --j) k[j] -= root * k[j - 1];
        }
        for (int j = 0; j < 5; ++j) c[5 * i + j] = static_cast<float>(k[j]);
    }
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int i = 0; i < kSegBenchCount; ++i) {
            float roots[4];
            const float* k = &c[5 * i];
            found += qv_Quartic_RootsInUnit(roots, k[0], k[1], k[2], k[3], k[4]);
        }
        benchmark::DoNotOptimize(found);
    }
    // Roots closer together than float precision can tell apart may merge: a few per thousand.
    state.counters["roots"] = found;
    state.counters["expected"] = expected;
    if (std::abs(found - expected) > expected / 100) {
        qv_bench::Mismatch(__func__, __LINE__, std::to_string(found) + " roots instead of " + std::to_string(expected));
    }
    state.SetItemsProcessed(state.iterations() * kSegBenchCount);
}
BENCHMARK(BM_QuarticRoots_Engine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
