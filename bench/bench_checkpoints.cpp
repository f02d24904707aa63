// Checkpoint gates against the moves of the vehicles, the race's per-step question: 16 vehicles driving
// 1,000 steps through a field of 64 gates (8 columns of 8, each 10 wide and 3 high), every step's 16 moves
// tested against every gate with CCheckpointPlane::CrossesSegment, against the same moves cast with Bullet's
// btCollisionWorld::rayTest (its dynamic-tree broadphase) over 64 thin btBoxShape gates of the same size and
// place. Each vehicle drifts from side to side within its column and crosses its column's 8 gates once, so
// both sides must count 128 crossings; no move ends within a gate's thickness.
#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "game/levels/accessories/CCheckpointPlane.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCheck.h"

#if defined(QV_HAVE_BULLET)
#include <btBulletCollisionCommon.h>
#endif

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kColumns = 8;
constexpr int kRows = 8;
constexpr int kVehicles = 16;
constexpr int kSteps = 1000;
constexpr float kColumnPitch = 12.0f;
constexpr float kRowPitch = 10.0f;
constexpr float kHalfWidth = 5.0f;
constexpr float kHeight = 3.0f;
// The thin box of a gate on Bullet's side: half its thickness.
constexpr float kHalfThickness = 0.001f;
constexpr float kStepLength = 0.1f;
constexpr int kExpectedCrossings = kVehicles * kRows;

// Where vehicle v is at step k: in its column, 2 units left or right of the middle, drifting half a unit
// either way; from z 0.25 (plus 0.002 per vehicle, so that no step ends on a gate) forwards.
qvV3 Position(int v, int k) {
    const float x = static_cast<float>(v % kColumns) * kColumnPitch + (v < kColumns ? -2.0f : 2.0f) +
                    0.5f * std::sin(static_cast<float>(k) * 0.01f + static_cast<float>(v));
    const float z = 0.25f + 0.002f * static_cast<float>(v) + kStepLength * static_cast<float>(k);
    return {x, 1.0f, z};
}

qvM34 GatePlacement(int column, int row) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    m.m[3][0] = static_cast<float>(column) * kColumnPitch;
    m.m[3][2] = static_cast<float>(row + 1) * kRowPitch;
    return m;
}

struct Scene {
    Scene() {
        for (int column = 0; column < kColumns; ++column) {
            for (int row = 0; row < kRows; ++row) {
                gates.push_back(std::make_unique<CCheckpointPlane>(&base, GatePlacement(column, row), kHeight, 0.0f,
                                                                   -kHalfWidth, kHalfWidth));
            }
        }
        positions.resize(static_cast<std::size_t>((kSteps + 1) * kVehicles));
        for (int k = 0; k <= kSteps; ++k) {
            for (int v = 0; v < kVehicles; ++v) positions[static_cast<std::size_t>(k * kVehicles + v)] = Position(v, k);
        }
    }
    const qvV3& At(int step, int vehicle) const { return positions[static_cast<std::size_t>(step * kVehicles + vehicle)]; }

    QV::Lump base{"gate"};
    std::vector<std::unique_ptr<CCheckpointPlane>> gates;
    std::vector<qvV3> positions;
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_CheckpointGates_Engine(benchmark::State& state) {
    const Scene& s = TheScene();
    int crossings = 0;
    for (auto _ : state) {
        crossings = 0;
        for (int k = 1; k <= kSteps; ++k) {
            for (int v = 0; v < kVehicles; ++v) {
                const qvV3& from = s.At(k - 1, v);
                const qvV3& to = s.At(k, v);
                for (const auto& gate : s.gates) {
                    float fraction = 0.0f;
                    bool side = false;
                    crossings += gate->CrossesSegment(from, to, 0.0f, &fraction, &side);
                }
            }
        }
        benchmark::DoNotOptimize(crossings);
    }
    QV_BENCH_CHECK_EQ(crossings, kExpectedCrossings, "gate crossings");
    state.SetItemsProcessed(state.iterations() * kSteps * kVehicles);
}
BENCHMARK(BM_CheckpointGates_Engine)->Unit(benchmark::kMicrosecond);

#if defined(QV_HAVE_BULLET)
void BM_CheckpointGates_Bullet(benchmark::State& state) {
    const Scene& s = TheScene();
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btBoxShape box(btVector3(kHalfWidth, kHeight * 0.5f, kHalfThickness));
    box.setMargin(0.0f);
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (int column = 0; column < kColumns; ++column) {
        for (int row = 0; row < kRows; ++row) {
            const qvM34 m = GatePlacement(column, row);
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(&box);
            btTransform placement;
            placement.setIdentity();
            placement.setOrigin(btVector3(m.m[3][0], kHeight * 0.5f, m.m[3][2]));
            object->setWorldTransform(placement);
            world.addCollisionObject(object.get());
            objects.push_back(std::move(object));
        }
    }
    world.updateAabbs();
    int crossings = 0;
    for (auto _ : state) {
        crossings = 0;
        for (int k = 1; k <= kSteps; ++k) {
            for (int v = 0; v < kVehicles; ++v) {
                const qvV3& a = s.At(k - 1, v);
                const qvV3& b = s.At(k, v);
                const btVector3 from(a.x, a.y, a.z), to(b.x, b.y, b.z);
                btCollisionWorld::AllHitsRayResultCallback hits(from, to);
                world.rayTest(from, to, hits);
                crossings += hits.m_collisionObjects.size();
            }
        }
        benchmark::DoNotOptimize(crossings);
    }
    QV_BENCH_CHECK_EQ(crossings, kExpectedCrossings, "gate crossings");
    state.SetItemsProcessed(state.iterations() * kSteps * kVehicles);
    for (const auto& object : objects) world.removeCollisionObject(object.get());
}
BENCHMARK(BM_CheckpointGates_Bullet)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
