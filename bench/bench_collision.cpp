// Collision benchmarks: shape-against-shape contact and ray queries on boxes, spheres, capsules and
// convex hulls, the convex hull of 512 and 10,000 random points in a cube, and of 10,000 points on a
// sphere (every point a hull vertex: the hard case).
// Peers answer the same question on the same geometry:
//   contacts  Bullet's btGjkPairDetector (Voronoi simplex, GJK-EPA depth) on the same shapes, margins 0,
//             "touching" being a closest distance of at most zero; and the closed-form closest-point test
//             for a sphere against a box (the floor). Bullet's iterative answer may differ from the
//             engine's on placements that only graze: at most 1 in 64 may disagree (the "disagree"
//             counter), the closed form must agree exactly.
//   rays      Bullet's btCollisionWorld::rayTestSingle on the same shapes (an iterative convex cast for
//             spheres, capsules and hulls, held to 1 in 32 grazing rays); the closed-form ray-sphere and
//             slab ray-box tests (exact).
//   hulls     qhull; the two volumes must agree within 0.1%.
// Reduced hulls (a model's hull cut down to a share of its points, one rebuild per removed point) are
// timed on their own: qhull builds full hulls only, so its full build above is the nearest reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelShapes.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/memory/qv_Memory.h"

#if defined(QV_HAVE_BULLET)
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <btBulletCollisionCommon.h>

#include <memory>
#endif

#if defined(QV_HAVE_QHULL)
#include <libqhull_r/libqhull_r.h>
#include <libqhull_r/geom_r.h>
#endif

namespace {

constexpr int kBenchPlacements = 256;
constexpr int kBenchHullPoints = 24;

enum BenchKind { kBenchBox, kBenchSphere, kBenchCapsule, kBenchHull, kBenchKinds };
const char* const kBenchKindNames[kBenchKinds] = {"box", "sphere", "capsule", "hull"};

// The geometry both libraries get: a box of half extents (0.5, 0.4, 0.6), a sphere of radius 0.5, a
// capsule of radius 0.3 along y from −0.4 to 0.4, and the hull of points spread over a unit ball.
std::vector<qvV3> BenchHullPoints() {
    std::mt19937 rng(31u);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<qvV3> points;
    for (int i = 0; i < kBenchHullPoints; ++i) {
        qvV3 v = {normal(rng), normal(rng), normal(rng)};
        v.Normalise();
        qv_V3_Scale(&v, 0.6f);
        points.push_back(v);
    }
    return points;
}

qvForm* BenchForm(int kind) {
    qvForm* form = nullptr;
    switch (kind) {
        case kBenchBox:
            return qv_Form_CreateBoxFromBounds({{-0.5f, -0.4f, -0.6f}, {0.5f, 0.4f, 0.6f}});
        case kBenchSphere:
            form = qv_Form_New(QV_FORM_SPHERE);
            form->sphere.radius = 0.5f;
            break;
        case kBenchCapsule:
            form = qv_Form_New(QV_FORM_TICTAC);
            form->tictac.radius = 0.3f;
            form->tictac.end0 = {0.0f, -0.4f, 0.0f};
            form->tictac.end1 = {0.0f, 0.4f, 0.0f};
            break;
        default: {
            const std::vector<qvV3> points = BenchHullPoints();
            form = qv_Form_New(QV_FORM_POLYHEDRON, kBenchHullPoints, 0, 0);
            for (int i = 0; i < kBenchHullPoints; ++i) form->poly.points[i] = points[static_cast<size_t>(i)];
            break;
        }
    }
    qv_Form_UpdateDerived(form);
    return form;
}

qvShape* BenchShape(int kind) {
    qvForm* form = BenchForm(kind);
    qvShape* shape = qv_Shape_CreateFromForm(form);
    form->Release();
    shape->RefreshBounds();
    return shape;
}

// Placements of the second shape around the first, about half of them touching.
std::vector<qvM34> BenchPlacements() {
    std::mt19937 rng(17u);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    std::vector<qvM34> out;
    for (int i = 0; i < kBenchPlacements; ++i) {
        qvM34 m;
        qv_M34_SetRotateAxis(&m, {u(rng), u(rng) + 0.01f, u(rng)}, angle(rng));
        m.m[3][0] = u(rng) * 1.5f;
        m.m[3][1] = u(rng) * 1.5f;
        m.m[3][2] = u(rng) * 1.5f;
        out.push_back(m);
    }
    return out;
}

struct BenchRay {
    qvV3 from, to;
};

std::vector<BenchRay> BenchRays() {
    std::mt19937 rng(23u);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<BenchRay> out;
    for (int i = 0; i < kBenchPlacements; ++i) {
        qvV3 from = {u(rng), u(rng), u(rng)};
        from.Normalise();
        qv_V3_Scale(&from, 3.0f);
        out.push_back({from, {u(rng) * 0.6f, u(rng) * 0.6f, u(rng) * 0.6f}});
    }
    return out;
}

// ---- Contacts ------------------------------------------------------------------------------------------

int EngineTouching(const qvShape& a, const qvShape& b, const std::vector<qvM34>& placements) {
    int touching = 0;
    for (const qvM34& m : placements) touching += qv_Shape_Intersects(a, b, nullptr, &m) ? 1 : 0;
    return touching;
}

void BM_ShapeContact_Engine(benchmark::State& state) {
    qvShape* a = BenchShape(static_cast<int>(state.range(0)));
    qvShape* b = BenchShape(static_cast<int>(state.range(1)));
    const std::vector<qvM34> placements = BenchPlacements();
    int touching = 0;
    for (auto _ : state) {
        touching = EngineTouching(*a, *b, placements);
        benchmark::DoNotOptimize(touching);
    }
    QV_BENCH_CHECK(touching > 0 && touching < kBenchPlacements, "some placements touch, some do not");
    state.SetItemsProcessed(state.iterations() * kBenchPlacements);
    state.SetLabel(std::string(kBenchKindNames[state.range(0)]) + "-" + kBenchKindNames[state.range(1)]);
    a->Release();
    b->Release();
}
BENCHMARK(BM_ShapeContact_Engine)
    ->Args({kBenchBox, kBenchBox})
    ->Args({kBenchSphere, kBenchBox})
    ->Args({kBenchCapsule, kBenchBox})
    ->Args({kBenchHull, kBenchHull})
    ->Args({kBenchSphere, kBenchHull})
    ->Args({kBenchCapsule, kBenchHull});

// A sphere of radius 0.5 at the origin against the box placed by m: the point of the box nearest the
// sphere's centre, found in the box's own frame.
bool AnalyticSphereTouchesBox(const qvM34& m) {
    const qvV3 half = {0.5f, 0.4f, 0.6f};
    const qvV3 d = {-m.m[3][0], -m.m[3][1], -m.m[3][2]};
    // Row-vector placement: the box's axes are the rows; the centre in box coordinates is d·Rᵀ.
    const float local[3] = {d.x * m.m[0][0] + d.y * m.m[0][1] + d.z * m.m[0][2],
                            d.x * m.m[1][0] + d.y * m.m[1][1] + d.z * m.m[1][2],
                            d.x * m.m[2][0] + d.y * m.m[2][1] + d.z * m.m[2][2]};
    const float h[3] = {half.x, half.y, half.z};
    float distance2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float outside = std::fabs(local[i]) - h[i];
        if (outside > 0.0f) distance2 += outside * outside;
    }
    return distance2 <= 0.25f;
}

void BM_ShapeContact_Analytic(benchmark::State& state) {
    const std::vector<qvM34> placements = BenchPlacements();
    int touching = 0;
    for (auto _ : state) {
        touching = 0;
        for (const qvM34& m : placements) touching += AnalyticSphereTouchesBox(m) ? 1 : 0;
        benchmark::DoNotOptimize(touching);
    }
    qvShape* a = BenchShape(kBenchSphere);
    qvShape* b = BenchShape(kBenchBox);
    QV_BENCH_CHECK_EQ(touching, EngineTouching(*a, *b, placements), "placements touching");
    a->Release();
    b->Release();
    state.SetItemsProcessed(state.iterations() * kBenchPlacements);
    state.SetLabel("sphere-box");
}
BENCHMARK(BM_ShapeContact_Analytic)->Args({kBenchSphere, kBenchBox});

#if defined(QV_HAVE_BULLET)
// The same geometry as Bullet shapes, margins 0 so that boxes and hulls keep sharp corners.
std::unique_ptr<btConvexShape> BulletShape(int kind) {
    switch (kind) {
        case kBenchBox: {
            auto box = std::make_unique<btBoxShape>(btVector3(0.5f, 0.4f, 0.6f));
            box->setMargin(0.0f);
            return box;
        }
        case kBenchSphere:
            return std::make_unique<btSphereShape>(0.5f);
        case kBenchCapsule:
            return std::make_unique<btCapsuleShape>(0.3f, 0.8f);  // along y, ends at -0.4 and 0.4
        default: {
            auto hull = std::make_unique<btConvexHullShape>();
            for (const qvV3& p : BenchHullPoints()) hull->addPoint(btVector3(p.x, p.y, p.z), false);
            hull->recalcLocalAabb();
            hull->setMargin(0.0f);
            return hull;
        }
    }
}

// The engine's placements are row-vector matrices (p' = p R + t): Bullet's basis is R transposed.
btTransform BulletTransform(const qvM34& m) {
    const btMatrix3x3 basis(m.m[0][0], m.m[1][0], m.m[2][0], m.m[0][1], m.m[1][1], m.m[2][1], m.m[0][2], m.m[1][2],
                            m.m[2][2]);
    return btTransform(basis, btVector3(m.m[3][0], m.m[3][1], m.m[3][2]));
}

int CountDisagreements(const std::vector<char>& a, const std::vector<char>& b) {
    int differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i] ? 1 : 0;
    return differ;
}

std::vector<char> EngineTouchingEach(const qvShape& a, const qvShape& b, const std::vector<qvM34>& placements) {
    std::vector<char> out;
    for (const qvM34& m : placements) out.push_back(qv_Shape_Intersects(a, b, nullptr, &m) ? 1 : 0);
    return out;
}

void BM_ShapeContact_Bullet(benchmark::State& state) {
    const std::unique_ptr<btConvexShape> a = BulletShape(static_cast<int>(state.range(0)));
    const std::unique_ptr<btConvexShape> b = BulletShape(static_cast<int>(state.range(1)));
    const std::vector<qvM34> placements = BenchPlacements();
    std::vector<btTransform> transforms;
    for (const qvM34& m : placements) transforms.push_back(BulletTransform(m));
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver depth;
    std::vector<char> touching(placements.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < transforms.size(); ++i) {
            btGjkPairDetector detector(a.get(), b.get(), &simplex, &depth);
            btGjkPairDetector::ClosestPointInput input;
            input.m_transformA.setIdentity();
            input.m_transformB = transforms[i];
            btPointCollector result;
            detector.getClosestPoints(input, result, nullptr);
            touching[i] = result.m_hasResult && result.m_distance <= 0.0f ? 1 : 0;
        }
        benchmark::DoNotOptimize(touching.data());
    }
    qvShape* ea = BenchShape(static_cast<int>(state.range(0)));
    qvShape* eb = BenchShape(static_cast<int>(state.range(1)));
    const int differ = CountDisagreements(touching, EngineTouchingEach(*ea, *eb, placements));
    ea->Release();
    eb->Release();
    state.counters["disagree"] = differ;
    QV_BENCH_CHECK(differ <= kBenchPlacements / 64, std::to_string(differ) + " placements disagree with the engine");
    state.SetItemsProcessed(state.iterations() * kBenchPlacements);
    state.SetLabel(std::string(kBenchKindNames[state.range(0)]) + "-" + kBenchKindNames[state.range(1)]);
}
BENCHMARK(BM_ShapeContact_Bullet)
    ->Args({kBenchBox, kBenchBox})
    ->Args({kBenchSphere, kBenchBox})
    ->Args({kBenchCapsule, kBenchBox})
    ->Args({kBenchHull, kBenchHull})
    ->Args({kBenchSphere, kBenchHull})
    ->Args({kBenchCapsule, kBenchHull});
#endif

// ---- Rays ----------------------------------------------------------------------------------------------

int EngineRayHits(const qvShape& shape, const std::vector<BenchRay>& rays) {
    int hits = 0;
    for (const BenchRay& r : rays) {
        const qvRay ray = {r.from, {r.to.x - r.from.x, r.to.y - r.from.y, r.to.z - r.from.z}, false};
        float t;
        qvV3 point, normal;
        hits += qv_Shape_RayIntersect(shape, ray, &t, &point, &normal) ? 1 : 0;
    }
    return hits;
}

void BM_ShapeRay_Engine(benchmark::State& state) {
    qvShape* shape = BenchShape(static_cast<int>(state.range(0)));
    const std::vector<BenchRay> rays = BenchRays();
    int hits = 0;
    for (auto _ : state) {
        hits = EngineRayHits(*shape, rays);
        benchmark::DoNotOptimize(hits);
    }
    QV_BENCH_CHECK(hits > 0 && hits < kBenchPlacements, "some rays hit, some miss");
    state.SetItemsProcessed(state.iterations() * kBenchPlacements);
    state.SetLabel(kBenchKindNames[state.range(0)]);
    shape->Release();
}
BENCHMARK(BM_ShapeRay_Engine)->DenseRange(kBenchBox, kBenchHull);

// The segment from → to against the sphere of radius 0.5 at the origin: the smaller root of
// |from + t·d|² = r² in [0, 1], or the start inside.
bool AnalyticRaySphere(const BenchRay& r) {
    const qvV3 d = {r.to.x - r.from.x, r.to.y - r.from.y, r.to.z - r.from.z};
    const float a = qv_V3_Dot(d, d), b = qv_V3_Dot(r.from, d), c = qv_V3_Dot(r.from, r.from) - 0.25f;
    if (c <= 0.0f) return true;
    const float disc = b * b - a * c;
    if (disc < 0.0f || b > 0.0f) return false;
    const float t = (-b - std::sqrt(disc)) / a;
    return t <= 1.0f;
}

// The slab test of the segment against the box of half extents (0.5, 0.4, 0.6).
bool AnalyticRayBox(const BenchRay& r) {
    const float from[3] = {r.from.x, r.from.y, r.from.z};
    const float d[3] = {r.to.x - r.from.x, r.to.y - r.from.y, r.to.z - r.from.z};
    const float h[3] = {0.5f, 0.4f, 0.6f};
    float enter = 0.0f, leave = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const float inv = 1.0f / d[i];
        float t0 = (-h[i] - from[i]) * inv, t1 = (h[i] - from[i]) * inv;
        if (t0 > t1) std::swap(t0, t1);
        enter = t0 > enter ? t0 : enter;
        leave = t1 < leave ? t1 : leave;
    }
    return enter <= leave;
}

void BM_ShapeRay_Analytic(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::vector<BenchRay> rays = BenchRays();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const BenchRay& r : rays) hits += (kind == kBenchSphere ? AnalyticRaySphere(r) : AnalyticRayBox(r)) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    qvShape* shape = BenchShape(kind);
    QV_BENCH_CHECK_EQ(hits, EngineRayHits(*shape, rays), "rays hitting");
    shape->Release();
    state.SetItemsProcessed(state.iterations() * kBenchPlacements);
    state.SetLabel(kBenchKindNames[kind]);
}
BENCHMARK(BM_ShapeRay_Analytic)->Arg(kBenchBox)->Arg(kBenchSphere);

#if defined(QV_HAVE_BULLET)
std::vector<char> EngineRayHitEach(const qvShape& shape, const std::vector<BenchRay>& rays) {
    std::vector<char> out;
    for (const BenchRay& r : rays) {
        const qvRay ray = {r.from, {r.to.x - r.from.x, r.to.y - r.from.y, r.to.z - r.from.z}, false};
        float t;
        qvV3 point, normal;
        out.push_back(qv_Shape_RayIntersect(shape, ray, &t, &point, &normal) ? 1 : 0);
    }
    return out;
}

void BM_ShapeRay_Bullet(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::unique_ptr<btConvexShape> shape = BulletShape(kind);
    const std::vector<BenchRay> rays = BenchRays();
    btCollisionObject object;
    object.setCollisionShape(shape.get());
    btTransform identity;
    identity.setIdentity();
    object.setWorldTransform(identity);
    std::vector<char> hits(rays.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < rays.size(); ++i) {
            const btVector3 from(rays[i].from.x, rays[i].from.y, rays[i].from.z);
            const btVector3 to(rays[i].to.x, rays[i].to.y, rays[i].to.z);
            const btTransform from_t(btQuaternion::getIdentity(), from), to_t(btQuaternion::getIdentity(), to);
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            btCollisionWorld::rayTestSingle(from_t, to_t, &object, shape.get(), identity, hit);
            hits[i] = hit.hasHit() ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits.data());
    }
    qvShape* engine = BenchShape(kind);
    const int differ = CountDisagreements(hits, EngineRayHitEach(*engine, rays));
    engine->Release();
    state.counters["disagree"] = differ;
    QV_BENCH_CHECK(differ <= kBenchPlacements / 32, std::to_string(differ) + " rays disagree with the engine");
    state.SetItemsProcessed(state.iterations() * kBenchPlacements);
    state.SetLabel(kBenchKindNames[kind]);
}
BENCHMARK(BM_ShapeRay_Bullet)->DenseRange(kBenchBox, kBenchHull);
#endif

// ---- Convex hull of random points ------------------------------------------------------------------------

std::vector<qvV3> BenchBuildPoints(int count) {
    std::mt19937 rng(41u);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<qvV3> points(static_cast<size_t>(count));
    for (qvV3& p : points) p = {u(rng), u(rng), u(rng)};
    return points;
}

// Points on the unit sphere: every one is a vertex of the hull.
std::vector<qvV3> BenchSpherePoints(int count) {
    std::mt19937 rng(43u);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<qvV3> points(static_cast<size_t>(count));
    for (qvV3& p : points) {
        p = {normal(rng), normal(rng), normal(rng)};
        p.Normalise();
    }
    return points;
}

// The engine's hull volume of the points (the qhull row checks against it; unused without qhull).
[[maybe_unused]] double EngineHullVolume(const std::vector<qvV3>& source, int* vertices) {
    const int n = static_cast<int>(source.size());
    qvPolyhedron* hull = qv_Hull_Alloc(n);
    for (int i = 0; i < n; ++i) hull->points[i] = source[static_cast<size_t>(i)];
    hull->num_points = static_cast<int16_t>(n);
    const int code = qv_Hull_Build(hull, nullptr, kQvHullModelTolerance);
    const double volume = code == QV_HULL_SOLID ? qv_Poly_Volume(*hull) : 0.0;
    *vertices = hull->num_points;
    qv_Mem_Free(hull);
    return volume;
}

void RunEngineHull(benchmark::State& state, const std::vector<qvV3>& source) {
    const int n = static_cast<int>(source.size());
    qvPolyhedron* hull = qv_Hull_Alloc(n);
    int code = -1;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) hull->points[i] = source[static_cast<size_t>(i)];
        hull->num_points = static_cast<int16_t>(n);
        hull->num_edges = 0;
        hull->num_planes = 0;
        code = qv_Hull_Build(hull, nullptr, kQvHullModelTolerance);
    }
    QV_BENCH_CHECK_EQ(code, static_cast<int>(QV_HULL_SOLID), "hull result");
    state.counters["vertices"] = hull->num_points;
    state.counters["volume"] = qv_Poly_Volume(*hull);
    qv_Mem_Free(hull);
}
void BM_HullBuild_Engine(benchmark::State& state) { RunEngineHull(state, BenchBuildPoints(static_cast<int>(state.range(0)))); }
void BM_HullSphere_Engine(benchmark::State& state) { RunEngineHull(state, BenchSpherePoints(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_HullBuild_Engine)->Arg(512)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HullSphere_Engine)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A 512-point model reduced to x percent of its spare hull points (x = 1 keeps about four).
void BM_ReducedHull_Engine(benchmark::State& state) {
    const std::vector<qvV3> source = BenchBuildPoints(512);
    QV::Model* model = qv_Model_Create(512, 0, nullptr, "bench points", 0);
    for (std::size_t i = 0; i < source.size(); ++i) model->appData->vertices[i].position = source[i];
    const int percent = static_cast<int>(state.range(0));
    int points = 0;
    int full = 0;
    for (auto _ : state) {
        qvForm* form = qv_Form_CreateHullFromModel(model, nullptr, percent);
        QV_BENCH_CHECK(form != nullptr, "reduced hull");
        points = form->poly.num_points;
        form->Release();
    }
    qvForm* whole = qv_Form_CreateHullFromModel(model, nullptr, 100);
    full = whole->poly.num_points;
    whole->Release();
    QV_BENCH_CHECK_EQ(points, full + (percent - 100) * (full - 4) / 100, "points kept");
    state.counters["points"] = points;
    state.counters["hull points"] = full;
    model->Release();
}
BENCHMARK(BM_ReducedHull_Engine)->Arg(1)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

// ---- qhull ---------------------------------------------------------------------------------------------

#if defined(QV_HAVE_QHULL)

void RunQhull(benchmark::State& state, const std::vector<qvV3>& source) {
    const int n = static_cast<int>(source.size());
    std::vector<coordT> coordinates;
    for (const qvV3& p : source) {
        coordinates.push_back(p.x);
        coordinates.push_back(p.y);
        coordinates.push_back(p.z);
    }
    char options[] = "qhull";
    int vertices = 0;
    for (auto _ : state) {
        qhT qh_storage;
        qhT* qh = &qh_storage;
        qh_zero(qh, stderr);
        if (qh_new_qhull(qh, 3, n, coordinates.data(), False, options, nullptr, stderr) == 0) {
            vertices = qh->num_vertices;
        }
        int current_long = 0, total_long = 0;
        qh_freeqhull(qh, !qh_ALL);
        qh_memfreeshort(qh, &current_long, &total_long);
    }
    // The check, outside the timed loop: qhull's volume of the same points against the engine's.
    double volume = 0.0;
    {
        qhT qh_storage;
        qhT* qh = &qh_storage;
        qh_zero(qh, stderr);
        if (qh_new_qhull(qh, 3, n, coordinates.data(), False, options, nullptr, stderr) == 0) {
            qh_getarea(qh, qh->facet_list);
            volume = qh->totvol;
        }
        int current_long = 0, total_long = 0;
        qh_freeqhull(qh, !qh_ALL);
        qh_memfreeshort(qh, &current_long, &total_long);
    }
    int engine_vertices = 0;
    const double engine_volume = EngineHullVolume(source, &engine_vertices);
    QV_BENCH_CHECK(volume > 0.0 && std::fabs(volume - engine_volume) <= 1e-3 * volume, "the hull volumes differ");
    state.counters["vertices"] = vertices;
    state.counters["volume"] = volume;
}
void BM_HullBuild_Qhull(benchmark::State& state) { RunQhull(state, BenchBuildPoints(static_cast<int>(state.range(0)))); }
void BM_HullSphere_Qhull(benchmark::State& state) { RunQhull(state, BenchSpherePoints(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_HullBuild_Qhull)->Arg(512)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HullSphere_Qhull)->Arg(10000)->Unit(benchmark::kMicrosecond);

#endif  // QV_HAVE_QHULL

}  // namespace

BENCHMARK_MAIN();
