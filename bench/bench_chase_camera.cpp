// The chase camera's walk over the default world's bodies against Bullet. Both sides get the same 200
// static boxes (unit cubes scattered over a 40 x 40 m yard) and the same 64 segments from a car's pivot to
// a camera position around it:
//   push   ours: the chase dolly's PushOutOfBodies from each camera position (a walk of every body with a
//          segment test against each heavy body's shape, sliding on the first contact, up to six passes);
//          Bullet: btCollisionWorld::rayTest of the same segment over the same boxes (a broadphase-backed
//          closest-hit ray, a rough peer for the first pass). Both must find the same segments blocked as
//          a plain slab test of the boxes.
//   update ours only: one main chase camera Update following the car through the yard (framing, direction,
//          height lag, clipping, push-out and aim); the camera must stay finite.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/cameras/CCamera.h"
#include "game/cameras/dollies/CMainChaseCameraDolly.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "qv_BenchCheck.h"
#include "tests/game/core/camera_target_double.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#endif

namespace {

constexpr int kBoxes = 200;
constexpr int kSegments = 64;
constexpr float kYard = 40.0f;
constexpr float kHeavy = 200000.0f;

struct Yard {
    std::vector<qvV3> centres;
    std::vector<qvV3> cameras;  // segment ends; every segment starts at the origin
    int blocked = 0;            // segments a box blocks (slab test)
};

// Whether the segment from the origin to end meets the unit cube at c (slab test).
bool Blocked(const qvV3& end, const qvV3& c) {
    float lo = 0.0f, hi = 1.0f;
    const float d[3] = {end.x, end.y, end.z};
    const float m[3] = {c.x, c.y, c.z};
    for (int a = 0; a < 3; ++a) {
        const float low = m[a] - 0.5f, high = m[a] + 0.5f;
        if (std::fabs(d[a]) < 1e-12f) {
            if (0.0f < low || 0.0f > high) return false;
            continue;
        }
        float t0 = low / d[a], t1 = high / d[a];
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        if (lo > hi) return false;
    }
    return lo > 0.0f;
}

const Yard& TheYard() {
    static const Yard yard = [] {
        Yard y;
        std::mt19937 random(105);
        std::uniform_real_distribution<float> across(-kYard * 0.5f, kYard * 0.5f);
        std::uniform_real_distribution<float> height(0.0f, 3.0f);
        while (static_cast<int>(y.centres.size()) < kBoxes) {
            const qvV3 c{across(random), height(random), across(random)};
            // Keep the car's own spot clear.
            if (std::fabs(c.x) < 2.0f && std::fabs(c.z) < 2.0f) continue;
            y.centres.push_back(c);
        }
        for (int i = 0; i < kSegments; ++i) {
            const float angle = 6.2831853f * static_cast<float>(i) / kSegments;
            y.cameras.push_back(qvV3{8.0f * std::sin(angle), 3.0f, -8.0f * std::cos(angle)});
        }
        for (const qvV3& end : y.cameras) {
            for (const qvV3& c : y.centres) {
                if (Blocked(end, c)) {
                    ++y.blocked;
                    break;
                }
            }
        }
        return y;
    }();
    return yard;
}

qvShape* UnitCube() {
    qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    qvShape* shape = qv_Shape_CreateFromForm(box);
    box->Release();
    shape->UpdateBounds(false);
    return shape;
}

// The engine's side: the physics modules, the boxes in the default world and a car with a body of its own.
class EngineYard {
public:
    EngineYard() {
        qv_Physics_Init();
        qv_DynController_Setup();
        qv_DynCallback_CreatePools();
        qv_DynCallbackRegistry_Create();
        qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
        qvShape* shape = UnitCube();
        for (const qvV3& c : TheYard().centres) {
            lumps_.push_back(std::make_unique<QV::Lump>("box"));
            QV::Lump* lump = lumps_.back().get();
            qv_Lump_CreatePhysicsForShape(lump, shape);
            lump->physicsObject->mass = kHeavy;
            lump->SetPosition(c);
            lump->physicsObject->worldMatrix = lump->localMatrix;
            qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0);
            lump->SetPosition(c);
        }
        car_ = std::make_unique<QV::Lump>("car");
        qv_Lump_CreatePhysicsForShape(car_.get(), shape);
        shape->Release();
    }
    ~EngineYard() {
        for (auto& lump : lumps_) qv_Physics_RemoveFromWorld(lump.get(), ~0u);
        for (auto& lump : lumps_) qv_Lump_DestroyPhysics(lump.get(), true);
        qv_Lump_DestroyPhysics(car_.get(), true);
        lumps_.clear();
        car_.reset();
        qv_DynCallbackRegistry_Destroy();
        qv_DynCallback_DestroyPools();
        qv_DynController_Shutdown();
        qv_Physics_Shutdown();
    }
    QV::Lump* Car() const { return car_.get(); }

private:
    std::vector<std::unique_ptr<QV::Lump>> lumps_;
    std::unique_ptr<QV::Lump> car_;
};

// The followed car: at the origin facing +Z, driving at 10 m/s, its body the cube at its lump.
class Car : public camera_target_test::TargetBase {
public:
    explicit Car(QV::Lump* lump) : lump_(lump) {}
    void GetMatrix(qvM34* out) override { *out = lump_->localMatrix; }
    void GetBounds(float out[6]) override {
        const float b[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
        std::memcpy(out, b, sizeof(b));
    }
    void GetPosition(qvV3* out) override { *out = qvV3{lump_->localMatrix.m[3][0], lump_->localMatrix.m[3][1], lump_->localMatrix.m[3][2]}; }
    void GetVelocity(qvV3* out) override { *out = qvV3{0.0f, 0.0f, 10.0f}; }
    bool IsAccelerating() override { return true; }
    qvPhysicsObject* GetWaterPlane() override { return lump_->physicsObject; }
    const char* GetName() override { return "bench"; }
    QV::Lump* GetLump() override { return lump_; }

private:
    QV::Lump* lump_;
};

// The chase dolly base, with its camera writes open to the benchmark.
class PushProbe : public CChaseCameraDolly {
public:
    PushProbe() : CChaseCameraDolly("bench") {}
    void OnIntroStart() override {}
    void OnIntroEnd() override {}
    using CChaseCameraDolly::WriteCameraPosition;
};

void BM_ChaseCameraPush_Engine(benchmark::State& state) {
    EngineYard yard;
    Car car(yard.Car());
    CCamera camera;
    PushProbe probe;
    probe.SetCamera(&camera);
    probe.SetTarget(&car);
    const qvV3 pivot{};
    int blocked = 0;
    for (auto _ : state) {
        blocked = 0;
        for (const qvV3& end : TheYard().cameras) {
            probe.WriteCameraPosition(end);
            blocked += probe.PushOutOfBodies(pivot) ? 1 : 0;
        }
        benchmark::DoNotOptimize(blocked);
    }
    QV_BENCH_CHECK_EQ(blocked, TheYard().blocked, "blocked segments");
    probe.SetTarget(nullptr);
    state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(BM_ChaseCameraPush_Engine)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_BULLET
void BM_ChaseCameraPush_Bullet(benchmark::State& state) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (const qvV3& c : TheYard().centres) {
        objects.push_back(std::make_unique<btCollisionObject>());
        btTransform placement;
        placement.setIdentity();
        placement.setOrigin(btVector3(c.x, c.y, c.z));
        objects.back()->setWorldTransform(placement);
        objects.back()->setCollisionShape(&shape);
        world.addCollisionObject(objects.back().get());
    }
    world.updateAabbs();
    int blocked = 0;
    for (auto _ : state) {
        blocked = 0;
        for (const qvV3& end : TheYard().cameras) {
            const btVector3 from(0.0f, 0.0f, 0.0f), to(end.x, end.y, end.z);
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            world.rayTest(from, to, hit);
            blocked += hit.hasHit() ? 1 : 0;
        }
        benchmark::DoNotOptimize(blocked);
    }
    QV_BENCH_CHECK_EQ(blocked, TheYard().blocked, "blocked segments");
    for (auto& object : objects) world.removeCollisionObject(object.get());
    state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(BM_ChaseCameraPush_Bullet)->Unit(benchmark::kMicrosecond);
#endif

void BM_ChaseCameraUpdate_Engine(benchmark::State& state) {
    EngineYard yard;
    Car car(yard.Car());
    CGameCameraGrip grip(0, nullptr);
    CCamera camera;
    CMainChaseCameraDolly chase(grip, 0, "main_chase");
    chase.SetCamera(&camera);
    chase.SetTarget(&car);
    chase.Activate();
    for (auto _ : state) chase.Update();
    const float* t = camera.GetLump()->localMatrix.m[3];
    QV_BENCH_CHECK_EQ(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]), true, "camera position");
    chase.SetTarget(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChaseCameraUpdate_Engine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
