// The deforming collision shape's per-frame update: one CollisionShapeTracker_Update of a car-sized shape
// of 12 polyhedron forms holding 200 points (a fresh clone of the reference, every point placed from its
// record, the hulls derived again and the bounds refreshed), against Bullet doing the same per frame with
// the same points: written into the btConvexHullShapes of a btCompoundShape, each hull's box recomputed,
// then the compound's (recalculateLocalAabb). Bullet keeps no faces for its hulls, so its side does less
// work than the engine's, which rebuilds planes and edges for the collision queries.
//
// The tracker serves no vehicle and no structure here: the records are unbound, so each point stays where
// it was built, and both sides end each frame with the same overall box, which each checks after its loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#endif

#include "bench/qv_BenchCheck.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "qv_BenchVehicles.h"

namespace {

constexpr int kBenchForms = 12;
constexpr int kBenchPoints = 200;
constexpr float kBenchGolden = 2.39996323f;  // the golden angle: points spread evenly over each ellipsoid
constexpr float kBenchBoxTolerance = 1e-4f;

// The points of form f: an ellipsoid of its own size and place along the car, every point on its hull.
std::vector<qvV3> FormPoints(int f) {
    const int count = kBenchPoints / kBenchForms + (f < kBenchPoints % kBenchForms ? 1 : 0);
    const qvV3 centre{(f % 2 == 0 ? -0.4f : 0.4f), 0.5f + 0.05f * static_cast<float>(f % 3),
                      -2.0f + 0.35f * static_cast<float>(f)};
    const qvV3 radii{0.5f + 0.02f * static_cast<float>(f), 0.3f, 0.4f};
    std::vector<qvV3> points;
    for (int i = 0; i < count; ++i) {
        const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
        const float r = std::sqrt(1.0f - y * y);
        const float a = kBenchGolden * static_cast<float>(i);
        points.push_back(
            {centre.x + radii.x * r * std::cos(a), centre.y + radii.y * y, centre.z + radii.z * r * std::sin(a)});
    }
    return points;
}

std::vector<std::vector<qvV3>> AllForms() {
    std::vector<std::vector<qvV3>> forms;
    for (int f = 0; f < kBenchForms; ++f) forms.push_back(FormPoints(f));
    return forms;
}

qvBox ExpectedBox(const std::vector<std::vector<qvV3>>& forms) {
    qvBox box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (const auto& points : forms) {
        for (const qvV3& p : points) {
            box.min = {std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z)};
            box.max = {std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z)};
        }
    }
    return box;
}

bool Near(const qvBox& a, const qvBox& b) {
    return std::fabs(a.min.x - b.min.x) < kBenchBoxTolerance && std::fabs(a.min.y - b.min.y) < kBenchBoxTolerance &&
           std::fabs(a.min.z - b.min.z) < kBenchBoxTolerance && std::fabs(a.max.x - b.max.x) < kBenchBoxTolerance &&
           std::fabs(a.max.y - b.max.y) < kBenchBoxTolerance && std::fabs(a.max.z - b.max.z) < kBenchBoxTolerance;
}

void BM_ShapeTrackerUpdate_Engine(benchmark::State& state) {
    BenchVehicleModule module;
    const auto forms = AllForms();
    qvShape* shape = qv_Shape_Create(0);
    for (const auto& points : forms) {
        const int args[3] = {static_cast<int>(points.size()), 0, 0};
        qvForm* form = qv_Form_Create(QV_FORM_POLYHEDRON, args);
        for (std::size_t i = 0; i < points.size(); ++i) form->poly.points[i] = points[i];
        qv_Form_UpdateDerived(form);
        shape->AppendForm(form);
        form->Release();
    }
    shape->UpdateBounds(false);
    CCollisionShapeTracker tracker;
    CollisionShapeTracker_Init(&tracker, shape, nullptr, nullptr, nullptr, nullptr);
    shape->Release();
    for (auto _ : state) {
        const bool updated = CollisionShapeTracker_Update(&tracker, false, nullptr, false, 0, nullptr);
        benchmark::DoNotOptimize(updated);
        benchmark::DoNotOptimize(tracker.shape);
    }
    int points = 0;
    for (const qvForm* form = tracker.shape->forms; form; form = form->next) points += form->poly.num_points;
    QV_BENCH_CHECK_EQ(points, kBenchPoints, "points in the live shape");
    QV_BENCH_CHECK(Near(tracker.shape->bounds, ExpectedBox(forms)), "the live shape's box");
    CollisionShapeTracker_Destroy(&tracker);
}
BENCHMARK(BM_ShapeTrackerUpdate_Engine);

#ifdef QV_HAVE_BULLET
void BM_ShapeTrackerUpdate_Bullet(benchmark::State& state) {
    const auto forms = AllForms();
    btCompoundShape compound;
    std::vector<std::unique_ptr<btConvexHullShape>> hulls;
    btTransform identity;
    identity.setIdentity();
    for (const auto& points : forms) {
        auto hull = std::make_unique<btConvexHullShape>();
        for (const qvV3& p : points) hull->addPoint(btVector3(p.x, p.y, p.z), false);
        hull->setMargin(0.0f);
        hull->recalcLocalAabb();
        compound.addChildShape(identity, hull.get());
        hulls.push_back(std::move(hull));
    }
    for (auto _ : state) {
        for (std::size_t f = 0; f < hulls.size(); ++f) {
            btVector3* target = hulls[f]->getUnscaledPoints();
            const auto& points = forms[f];
            for (std::size_t i = 0; i < points.size(); ++i) target[i].setValue(points[i].x, points[i].y, points[i].z);
            hulls[f]->recalcLocalAabb();
        }
        compound.recalculateLocalAabb();
        benchmark::ClobberMemory();
    }
    btVector3 low;
    btVector3 high;
    compound.getAabb(identity, low, high);
    const qvBox box{{low.x(), low.y(), low.z()}, {high.x(), high.y(), high.z()}};
    QV_BENCH_CHECK(Near(box, ExpectedBox(forms)), "the compound's box");
}
BENCHMARK(BM_ShapeTrackerUpdate_Bullet);
#endif

}  // namespace

BENCHMARK_MAIN();
