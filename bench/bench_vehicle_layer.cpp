// The game vehicle's own per-step work against the engine-side ray-cast vehicle step it sits on, taken
// from Bullet (btRaycastVehicle::updateVehicle, single precision): 16 cars, 1000 steps.
//
// The game side per car-step: the driver's controls into the rig (UpdateDriverControls), the pre-step
// (step lock, controls again, wreck and oil checks, the wheels' slow-down counters), the post-step, the
// after-step reset (velocities, motion history of 78 samples with its 18-sample averages) and the 46-byte
// packed state written and read back; a driver double and no wheels work. Bullet's: four ray casts against
// a floor, the suspension springs and the friction solve of each car, without the world step.
//
// Not the same work on both sides: Bullet's vehicle step is a budget (bench/peers.txt marks it so), and
// the goal is a ratio below 1: the vehicle layer costs less than a ray-cast vehicle step beneath it.
// Both sides check their results: the game side that every car's rig holds the driver's throttle, the
// packed state round-trips and the motion average is the body's velocity; Bullet's that every wheel
// touches the floor with a suspension length within its travel.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/vehicle/object/VehicleCreateInfo.h"
#include "game/vehicles/car/VehicleShared.h"
#include "qv_BenchCheck.h"
#include "qv_BenchVehicles.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace {

constexpr int kCars = 16;
constexpr int kSteps = 1000;
constexpr float kThrottle = 0.7f;
constexpr float kStepSeconds = 0.04f;

// ---- Game side ----------------------------------------------------------------------------------------------

class BenchDriver : public IVehicleDriver {
public:
    void Start() override {}
    void UpdateControls() override {}
    void Reset() override {}
    bool FillControls(DriverControls* out, bool) override {
        out->accelerate = kThrottle;
        out->steerLeft = 0.25f;
        return true;
    }
    void UpdateTimedEffects() override {}
    bool IsRecoverHeld() override { return false; }
    const float* GetManualRecoveryInput() override { return nullptr; }
    std::int32_t GetTimeSinceRepairRequest() override { return -1; }
    CVehicle* GetVehicle() override { return nullptr; }
    void SetVehicle(CVehicle*) override {}
    void OnVehiclePlaced() override {}
    void OnRecoveryFinished() override {}
    void OnRepairInterrupted() override {}
    void CancelRepairRequest() override {}
    void OnThrownThroughAir() override {}
    void EndTick() override {}
    bool IsFigureOutOfSeat() override { return false; }
    void SetStartPlacement(const qvV3&, const qvV3&) override {}
    void GetStartPlacement(qvV3*, qvV3*) override {}
};

class BenchOwner : public IVehicleOwner {
public:
    int GetPlayerKind() const override { return kVehiclePlayer_LocalHuman; }
    int GetSlotIndex() const override { return 0; }
    IVehicleDriver* GetDriver() const override { return const_cast<BenchDriver*>(&driver); }
    BenchDriver driver;
};

struct GameCars {
    BenchOwner owner;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    std::vector<std::unique_ptr<CVehicle>> cars;

    GameCars() {
        for (int i = 0; i < kCars; ++i) {
            VehicleCreateInfo info;
            info.name = "Bench";
            info.owner = &owner;
            cars.push_back(std::make_unique<CVehicle>(info));
            auto lump = std::make_unique<QV::Lump>("car");
            QV::Model* model = qv_Model_CreateBox("car", {{-1.1f, 0.2f, -2.4f}, {1.1f, 1.6f, 2.4f}}, 0, nullptr);
            lump->SetObject(model);
            model->Release();
            cars.back()->GetRig().SetUp(lump.get(), nullptr);
            cars.back()->GetBody()->velocity = {0.0f, 0.0f, 3.0f + static_cast<float>(i)};
            lumps.push_back(std::move(lump));
        }
    }
    ~GameCars() {
        cars.clear();  // the rigs let go of the bodies before the lumps go
        lumps.clear();
    }
    // One step of every car; the number of packed states that did not read back the same.
    int Step() {
        int mismatches = 0;
        std::uint8_t state[kVehicleStateSize];
        std::uint8_t again[kVehicleStateSize];
        for (auto& car : cars) {
            car->UpdateDriverControls();
            car->PreStep();
            car->PostStep();
            car->AfterStepReset();
            car->WriteState(state);
            car->ReadState(state);
            car->WriteState(again);
            mismatches += std::memcmp(state, again, sizeof state) != 0;
        }
        return mismatches;
    }
};

void BM_VehicleLayer_Engine(benchmark::State& state) {
    BenchVehicleModule module;
    int mismatches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto cars = std::make_unique<GameCars>();
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s) mismatches += cars->Step();
        state.PauseTiming();
        QV_BENCH_CHECK(mismatches == 0, "packed states did not read back the same: " + std::to_string(mismatches));
        for (int i = 0; i < kCars; ++i) {
            CVehicle* car = cars->cars[static_cast<std::size_t>(i)].get();
            QV_BENCH_CHECK(car->GetRig().GetControl("THROTTLE")->GetFloat() == kThrottle, "the throttle did not reach the rig");
            const float expected = 3.0f + static_cast<float>(i);
            QV_BENCH_CHECK(std::fabs(car->GetAverageLinearVelocity().z - expected) < 1e-4f,
                           "the motion average is not the body's velocity: " + std::to_string(car->GetAverageLinearVelocity().z));
        }
        cars.reset();
        state.ResumeTiming();
    }
    state.counters["car_steps"] = kCars * kSteps;
}
BENCHMARK(BM_VehicleLayer_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Bullet --------------------------------------------------------------------------------------------

#ifdef QV_HAVE_BULLET

struct BulletCars {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btDefaultVehicleRaycaster raycaster{&world};
    btStaticPlaneShape floor_shape{btVector3(0, 1, 0), 0.0f};
    std::unique_ptr<btRigidBody> floor;
    btBoxShape chassis_shape{btVector3(1.1f, 0.7f, 2.4f)};
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> cars;
    btRaycastVehicle::btVehicleTuning tuning;

    BulletCars() {
        btRigidBody::btRigidBodyConstructionInfo floor_info(0.0f, nullptr, &floor_shape);
        floor = std::make_unique<btRigidBody>(floor_info);
        world.addRigidBody(floor.get());
        for (int i = 0; i < kCars; ++i) AddCar(static_cast<float>(i % 4) * 8.0f, static_cast<float>(i / 4) * 8.0f);
        world.updateAabbs();
    }
    ~BulletCars() {
        for (auto& body : bodies) world.removeRigidBody(body.get());
        world.removeRigidBody(floor.get());
    }
    void AddCar(float x, float z) {
        btTransform start;
        start.setIdentity();
        start.setOrigin(btVector3(x, 0.9f, z));
        btVector3 inertia(0, 0, 0);
        chassis_shape.calculateLocalInertia(1250.0f, inertia);
        states.push_back(std::make_unique<btDefaultMotionState>(start));
        btRigidBody::btRigidBodyConstructionInfo info(1250.0f, states.back().get(), &chassis_shape, inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        btRigidBody* body = bodies.back().get();
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body);
        cars.push_back(std::make_unique<btRaycastVehicle>(tuning, body, &raycaster));
        btRaycastVehicle* car = cars.back().get();
        car->setCoordinateSystem(0, 1, 2);
        const btVector3 down(0, -1, 0), axle(-1, 0, 0);
        const float wheels[4][2] = {{-1, 2}, {1, 2}, {-1, -2}, {1, -2}};
        for (int w = 0; w < 4; ++w) {
            car->addWheel(btVector3(wheels[w][0], -0.3f, wheels[w][1]), down, axle, 0.3f, 0.3f, tuning, w < 2);
        }
    }
    void Step() {
        for (auto& car : cars) {
            car->applyEngineForce(kThrottle * 300.0f, 2);
            car->setSteeringValue(0.05f, 0);
            car->updateVehicle(kStepSeconds);
        }
    }
};

void BM_VehicleLayer_BulletRaycastVehicle(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto bullet = std::make_unique<BulletCars>();
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s) bullet->Step();
        state.PauseTiming();
        for (auto& car : bullet->cars) {
            for (int w = 0; w < car->getNumWheels(); ++w) {
                const btWheelInfo& wheel = car->getWheelInfo(w);
                QV_BENCH_CHECK(wheel.m_raycastInfo.m_isInContact, "a Bullet wheel lost the floor");
                QV_BENCH_CHECK(std::isfinite(wheel.m_raycastInfo.m_suspensionLength) &&
                                   wheel.m_raycastInfo.m_suspensionLength <= 0.3f + 0.25f,
                               "a Bullet suspension length is out of its travel");
            }
        }
        bullet.reset();
        state.ResumeTiming();
    }
    state.counters["car_steps"] = kCars * kSteps;
}
BENCHMARK(BM_VehicleLayer_BulletRaycastVehicle)->Unit(benchmark::kMillisecond)->Iterations(3);

#endif

}  // namespace

BENCHMARK_MAIN();
