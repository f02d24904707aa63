// Collision benchmarks: shape-against-shape contact and ray queries on boxes, spheres, capsules and
// convex hulls, against Bullet's contactPairTest and rayTest on the same geometry and placements (a rough
// peer: Bullet also finds contact points, our tests only answer touching or not); and the convex hull of
// 512 random points against qhull.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/maths/qv_Form.h"
#include "engine/maths/qv_FormPair.h"
#include "engine/maths/qv_FormQuery.h"
#include "engine/maths/qv_Hull.h"
#include "engine/maths/qv_Rotation.h"
#include "engine/maths/qv_Shape.h"
#include "engine/maths/qv_Vector.h"
#include "engine/system/memory/qv_Memory.h"

#if defined(QV_HAVE_BULLET)
#include <btBulletCollisionCommon.h>
#endif
#if defined(QV_HAVE_QHULL)
#include <libqhull_r/libqhull_r.h>
#endif

namespace {

constexpr int kBenchPlacements = 256;
constexpr int kBenchHullPoints = 24;
constexpr int kBenchBuildPoints = 512;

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

// ---- Ours ----------------------------------------------------------------------------------------------

void BM_Qv_ShapeContact(benchmark::State& state) {
    qvShape* a = BenchShape(static_cast<int>(state.range(0)));
    qvShape* b = BenchShape(static_cast<int>(state.range(1)));
    const std::vector<qvM34> placements = BenchPlacements();
    int touching = 0;
    for (auto _ : state) {
        for (const qvM34& m : placements) {
            touching += qv_Shape_Intersects(*a, *b, nullptr, &m) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(touching);
    state.SetItemsProcessed(state.iterations() * kBenchPlacements);
    state.SetLabel(std::string(kBenchKindNames[state.range(0)]) + "-" + kBenchKindNames[state.range(1)]);
    a->Release();
    b->Release();
}

void BM_Qv_ShapeRay(benchmark::State& state) {
    qvShape* shape = BenchShape(static_cast<int>(state.range(0)));
    const std::vector<BenchRay> rays = BenchRays();
    int hits = 0;
    for (auto _ : state) {
        for (const BenchRay& r : rays) {
            const qvRay ray = {r.from, {r.to.x - r.from.x, r.to.y - r.from.y, r.to.z - r.from.z}, false};
            float t;
            qvV3 point, normal;
            hits += qv_Shape_RayIntersect(*shape, ray, &t, &point, &normal) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kBenchPlacements);
    state.SetLabel(kBenchKindNames[state.range(0)]);
    shape->Release();
}

std::vector<qvV3> BenchBuildPoints() {
    std::mt19937 rng(41u);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<qvV3> points(kBenchBuildPoints);
    for (qvV3& p : points) p = {u(rng), u(rng), u(rng)};
    return points;
}

void BM_Qv_HullBuild512(benchmark::State& state) {
    const std::vector<qvV3> source = BenchBuildPoints();
    qvPolyhedron* hull = qv_Hull_Alloc(kBenchBuildPoints);
    int vertices = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBenchBuildPoints; ++i) hull->points[i] = source[static_cast<size_t>(i)];
        hull->num_points = kBenchBuildPoints;
        hull->num_edges = 0;
        hull->num_planes = 0;
        qv_Hull_Build(hull, nullptr, kQvHullModelTolerance);
        vertices = hull->num_points;
    }
    state.counters["vertices"] = vertices;
    qv_Mem_Free(hull);
}

BENCHMARK(BM_Qv_ShapeContact)
    ->Args({kBenchBox, kBenchBox})
    ->Args({kBenchSphere, kBenchBox})
    ->Args({kBenchCapsule, kBenchBox})
    ->Args({kBenchHull, kBenchHull})
    ->Args({kBenchSphere, kBenchHull})
    ->Args({kBenchCapsule, kBenchHull});
BENCHMARK(BM_Qv_ShapeRay)->DenseRange(kBenchBox, kBenchHull);
BENCHMARK(BM_Qv_HullBuild512);

// ---- Bullet --------------------------------------------------------------------------------------------

#if defined(QV_HAVE_BULLET)

struct BulletScene {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
};

btCollisionShape* BulletShape(int kind) {
    switch (kind) {
        case kBenchBox:
            return new btBoxShape(btVector3(0.5f, 0.4f, 0.6f));
        case kBenchSphere:
            return new btSphereShape(0.5f);
        case kBenchCapsule:
            return new btCapsuleShape(0.3f, 0.8f);  // along y, a 0.8-long cylinder between the caps
        default: {
            auto* hull = new btConvexHullShape();
            for (const qvV3& p : BenchHullPoints()) hull->addPoint(btVector3(p.x, p.y, p.z), false);
            hull->recalcLocalAabb();
            return hull;
        }
    }
}

// Our row-vector placement as Bullet's transform (columns of its basis are our rows).
btTransform BulletTransform(const qvM34& m) {
    const btMatrix3x3 basis(m.m[0][0], m.m[1][0], m.m[2][0], m.m[0][1], m.m[1][1], m.m[2][1], m.m[0][2], m.m[1][2],
                            m.m[2][2]);
    return btTransform(basis, btVector3(m.m[3][0], m.m[3][1], m.m[3][2]));
}

struct BulletAnyContact : btCollisionWorld::ContactResultCallback {
    bool touching = false;
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*,
                             int, int) override {
        touching = true;
        return 0;
    }
};

void BM_Bullet_ContactPairTest(benchmark::State& state) {
    BulletScene scene;
    btCollisionShape* shape_a = BulletShape(static_cast<int>(state.range(0)));
    btCollisionShape* shape_b = BulletShape(static_cast<int>(state.range(1)));
    btCollisionObject a, b;
    a.setCollisionShape(shape_a);
    b.setCollisionShape(shape_b);
    const std::vector<qvM34> placements = BenchPlacements();
    std::vector<btTransform> transforms;
    for (const qvM34& m : placements) transforms.push_back(BulletTransform(m));
    int touching = 0;
    for (auto _ : state) {
        for (const btTransform& t : transforms) {
            b.setWorldTransform(t);
            BulletAnyContact result;
            scene.world.contactPairTest(&a, &b, result);
            touching += result.touching ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(touching);
    state.SetItemsProcessed(state.iterations() * kBenchPlacements);
    state.SetLabel(std::string(kBenchKindNames[state.range(0)]) + "-" + kBenchKindNames[state.range(1)]);
    delete shape_a;
    delete shape_b;
}

void BM_Bullet_RayTest(benchmark::State& state) {
    BulletScene scene;
    btCollisionShape* shape = BulletShape(static_cast<int>(state.range(0)));
    btCollisionObject object;
    object.setCollisionShape(shape);
    scene.world.addCollisionObject(&object);
    scene.world.updateAabbs();
    const std::vector<BenchRay> rays = BenchRays();
    int hits = 0;
    for (auto _ : state) {
        for (const BenchRay& r : rays) {
            const btVector3 from(r.from.x, r.from.y, r.from.z), to(r.to.x, r.to.y, r.to.z);
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            scene.world.rayTest(from, to, result);
            hits += result.hasHit() ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kBenchPlacements);
    state.SetLabel(kBenchKindNames[state.range(0)]);
    scene.world.removeCollisionObject(&object);
    delete shape;
}

BENCHMARK(BM_Bullet_ContactPairTest)
    ->Args({kBenchBox, kBenchBox})
    ->Args({kBenchSphere, kBenchBox})
    ->Args({kBenchCapsule, kBenchBox})
    ->Args({kBenchHull, kBenchHull})
    ->Args({kBenchSphere, kBenchHull})
    ->Args({kBenchCapsule, kBenchHull});
BENCHMARK(BM_Bullet_RayTest)->DenseRange(kBenchBox, kBenchHull);

#endif  // QV_HAVE_BULLET

// ---- qhull ---------------------------------------------------------------------------------------------

#if defined(QV_HAVE_QHULL)

void BM_Qhull_Build512(benchmark::State& state) {
    const std::vector<qvV3> source = BenchBuildPoints();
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
        if (qh_new_qhull(qh, 3, kBenchBuildPoints, coordinates.data(), False, options, nullptr, stderr) == 0) {
            vertices = qh->num_vertices;
        }
        int current_long = 0, total_long = 0;
        qh_freeqhull(qh, !qh_ALL);
        qh_memfreeshort(qh, &current_long, &total_long);
    }
    state.counters["vertices"] = vertices;
}

BENCHMARK(BM_Qhull_Build512);

#endif  // QV_HAVE_QHULL

}  // namespace

BENCHMARK_MAIN();
