// The dynamics vehicle's whole step against Bullet's ray-cast vehicle (btRaycastVehicle, single precision):
// 16 cars of 1250 kg on a flat mesh floor, each driven by 600 N on its rear wheels, 1000 steps of 0.04 s.
//
// The engine's step per car: the ground probe (four rays against the faces its collision cache gathered),
// the dynamics pass (air forces, the suspension solve, friction budgets and the tyre step with its 60
// sub-steps of two force evaluations per wheel: 480 tyre evaluations a car-step), then one world step for
// all. Bullet's: its vehicle action (four ray casts, spring suspension, its friction solve) inside one
// stepSimulation of 0.04 s without sub-steps. The reported time is per car-step (the time over 16 000).
//
// Both sides check the same result: every car drove forwards (faster than 1 m/s along +z after 40 s of a
// gentle push), stayed on its four wheels (chassis height within 0.5 m of where it settled) and upright.
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSuspension.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "qv_BenchCheck.h"
#include "tests/engine/physics/scenes/physics_Scenes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <btBulletDynamicsCommon.h>

#include "bench/qv_BenchBullet.h"
#endif

namespace {

using qv_scene::Scene;

constexpr int kCars = 16;
constexpr int kSteps = 1000;
constexpr float kDriveForce = 600.0f;
constexpr float kCarMass = 1250.0f;
constexpr float kSpacing = 8.0f;
// An 800 m floor of 128 large triangles: the cars run about 250 m (the engine's) to 400 m (Bullet's, which has
// no rolling resistance). Few triangles, so that the engine's side measures the vehicle step rather than its
// collision caches gathering a level that has no octree (with 3,200 triangles the gathers took 70 % of it).
constexpr int kFloorCells = 8;
constexpr float kFloorCell = 100.0f;

qvV3 CarStart(int i) {
    return {(static_cast<float>(i % 4) - 1.5f) * kSpacing, 0.05f, (static_cast<float>(i / 4) - 1.5f) * kSpacing - 300.0f};
}

void CheckCars(const char* who, const std::vector<float>& speed, const std::vector<float>& height,
               const std::vector<float>& up) {
    for (int i = 0; i < kCars; ++i) {
        const std::string car = std::string(who) + " car " + std::to_string(i);
        QV_BENCH_CHECK(speed[i] > 1.0f, car + " did not drive forwards: " + std::to_string(speed[i]));
        QV_BENCH_CHECK(std::fabs(height[i]) < 0.5f, car + " left the ground: " + std::to_string(height[i]));
        QV_BENCH_CHECK(up[i] > 0.99f, car + " is not upright: " + std::to_string(up[i]));
    }
}

// ---- Engine ----------------------------------------------------------------------------------------------

struct EngineModule {
    EngineModule() {
        qv_Physics_Init();
        qv_DynController_Setup();
        qv_DynCallback_CreatePools();
        qv_DynCallbackRegistry_Create();
        qv_Physics_InitRequestPools();
        qv_Physics_SetKillHeight(-100.0f);
    }
    ~EngineModule() {
        qv_Physics_ShutdownRequestPools();
        qv_DynCallbackRegistry_Destroy();
        qv_DynCallback_DestroyPools();
        qv_DynController_Shutdown();
        qv_Physics_Shutdown();
    }
};

struct EngineCars {
    Scene scene;
    std::vector<QV::Lump*> lumps;
    std::vector<qvDynVehicle*> cars;

    EngineCars() {
        scene.MakeLevel(qv_scene::SceneFloor(kFloorCells, kFloorCell));
        for (int i = 0; i < kCars; ++i) {
            auto* lump = new QV::Lump("car");
            QV::Model* model = qv_Model_CreateBox("car", {{-1.1f, 0.2f, -2.4f}, {1.1f, 1.6f, 2.4f}}, 0, nullptr);
            lump->SetObject(model);
            model->Release();
            lumps.push_back(lump);
            qvDynVehicle* car = qv_DynVehicle_Create(lump);
            car->body->centreOfMass.x = 0.0f;
            car->body->worldMatrix = qv_scene::SceneAt(CarStart(i));
            lump->SetMatrix(car->body->worldMatrix);
            qv_Lump_SetCollisionCacheRoot(lump, scene.level);
            qv_Physics_AddAcceleration(lump, {0.0f, -qv_scene::kSceneGravity, 0.0f});
            cars.push_back(car);
        }
    }
    ~EngineCars() {
        for (qvDynVehicle* car : cars) qv_DynVehicle_Destroy(car);
        for (QV::Lump* lump : lumps) {
            qv_Physics_RemoveAllForces(lump);
            qv_Physics_FreeRequests(lump);
            qv_Physics_RemoveFromWorld(lump, ~0u);
            qv_Lump_DestroyPhysics(lump, true);
            delete lump;
        }
    }
    void Step() {
        for (qvDynVehicle* car : cars) {
            if (car->setup->IsChanged()) qv_DynVehicle_ApplySetup(car, car->setup.get());
            car->driveForce = kDriveForce;
            qv_DynVehicle_ProbeGround(car);
            qv_DynVehicle_DynamicsPass(car);
        }
        Scene::Step();
    }
};

void BM_VehicleStep_Engine(benchmark::State& state) {
    EngineModule module;
    std::vector<float> speed(kCars), height(kCars), up(kCars);
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<EngineCars>();
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s) world->Step();
        state.PauseTiming();
        for (int i = 0; i < kCars; ++i) {
            const qvPhysicsObject* body = world->cars[static_cast<std::size_t>(i)]->body;
            speed[i] = body->velocity.z;
            height[i] = body->worldMatrix.m[3][1];
            up[i] = body->worldMatrix.m[1][1];
        }
        CheckCars("engine", speed, height, up);
        world.reset();
        state.ResumeTiming();
    }
    state.counters["car_steps"] = kCars * kSteps;
}
BENCHMARK(BM_VehicleStep_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Bullet ----------------------------------------------------------------------------------------------

#ifdef QV_HAVE_BULLET

struct BulletCars {
    BenchBulletWorld scene{qv_scene::SceneFloor(kFloorCells, kFloorCell), qv_scene::kSceneGravity};
    btDiscreteDynamicsWorld& world = scene.world;
    btBoxShape chassis_shape{btVector3(1.1f, 0.7f, 2.4f)};
    btCompoundShape compound;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> cars;
    btRaycastVehicle::btVehicleTuning tuning;

    BulletCars() {
        // The chassis box from 0.2 m to 1.6 m above the car's origin, as the engine's model.
        btTransform lift;
        lift.setIdentity();
        lift.setOrigin(btVector3(0, 0.9f, 0));
        compound.addChildShape(lift, &chassis_shape);
        tuning.m_suspensionStiffness = 20.0f;
        tuning.m_suspensionCompression = 2.3f;
        tuning.m_suspensionDamping = 4.4f;
        tuning.m_frictionSlip = 1.2f;
        for (int i = 0; i < kCars; ++i) AddCar(CarStart(i));
    }
    ~BulletCars() {
        for (auto& car : cars) world.removeAction(car.get());
        for (auto& body : bodies) world.removeRigidBody(body.get());
    }
    void AddCar(const qvV3& p) {
        btTransform start;
        start.setIdentity();
        start.setOrigin(btVector3(p.x, p.y + 0.1f, p.z));
        btVector3 inertia(0, 0, 0);
        compound.calculateLocalInertia(kCarMass, inertia);
        states.push_back(std::make_unique<btDefaultMotionState>(start));
        btRigidBody::btRigidBodyConstructionInfo info(kCarMass, states.back().get(), &compound, inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        btRigidBody* body = bodies.back().get();
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body);
        cars.push_back(std::make_unique<btRaycastVehicle>(tuning, body, &scene.raycaster));
        btRaycastVehicle* car = cars.back().get();
        car->setCoordinateSystem(0, 1, 2);
        world.addAction(car);
        const btVector3 down(0, -1, 0), axle(-1, 0, 0);
        const float rest = 0.2f, radius = 0.3f;
        const qvV3 wheels[4] = {{-1, 0.5f, 2}, {1, 0.5f, 2}, {-1, 0.5f, -2}, {1, 0.5f, -2}};
        for (int w = 0; w < 4; ++w) {
            car->addWheel(btVector3(wheels[w].x, wheels[w].y, wheels[w].z), down, axle, rest, radius, tuning, w < 2);
        }
        for (int w = 0; w < 4; ++w) {
            btWheelInfo& info_w = car->getWheelInfo(w);
            info_w.m_rollInfluence = 0.1f;
        }
    }
    void Step() {
        for (auto& car : cars) {
            car->applyEngineForce(kDriveForce * 0.5f, 2);
            car->applyEngineForce(kDriveForce * 0.5f, 3);
        }
        world.stepSimulation(0.04f, 0);
    }
};

void BM_VehicleStep_Bullet(benchmark::State& state) {
    std::vector<float> speed(kCars), height(kCars), up(kCars);
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<BulletCars>();
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s) world->Step();
        state.PauseTiming();
        for (int i = 0; i < kCars; ++i) {
            const btRigidBody* body = world->bodies[static_cast<std::size_t>(i)].get();
            speed[i] = body->getLinearVelocity().z();
            height[i] = body->getWorldTransform().getOrigin().y();
            up[i] = body->getWorldTransform().getBasis().getColumn(1).y();
        }
        CheckCars("bullet", speed, height, up);
        world.reset();
        state.ResumeTiming();
    }
    state.counters["car_steps"] = kCars * kSteps;
}
BENCHMARK(BM_VehicleStep_Bullet)->Unit(benchmark::kMillisecond)->Iterations(3);

#endif

}  // namespace

BENCHMARK_MAIN();
