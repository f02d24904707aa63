// One car's step: the sample car of data/sample as the game loads it (its structure, its wheels attachment
// and the damage frame after every step) driving on a flat mesh floor, against Bullet's ray-cast vehicle
// (btRaycastVehicle, single precision) with the same mass, wheel positions, wheel radius and suspension
// rate on the same floor; 1 and 64 cars, 250 steps of 0.04 s at half throttle. The reported time is per
// car-step.
//
// The engine's step per car: the rig's passes (the driver's controls, the wheels attachment's ground probe
// and dynamics pass with suspension, tyres and drivetrain), the world step shared by all, and the vehicle's
// damage frame (no collision reaches the structure on a flat floor, so the frame is its bookkeeping).
// Bullet's: its vehicle action inside stepSimulation, two ways, each a row of its own: each 0.04 s step as one
// step of 0.04 s, as the engine (BulletOneStep: the same work), or as two fixed sub-steps of 0.02 s
// (BulletTwoSubSteps: the vehicle action and the world step run twice, twice the work).
//
// Both sides check the same result: every car drove forwards (more than 5 m along +z), stands on its
// wheels (its origin less than 1 m above the floor, not in it) and upright.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/front/qv_Content.h"
#include "engine/dynamics/console/qv_HandlingConsole.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "qv_BenchSampleCar.h"
#include "tests/engine/physics/scenes/physics_Scenes.h"

#ifdef QV_HAVE_BULLET
#include <btBulletDynamicsCommon.h>

#include "bench/qv_BenchBullet.h"
#endif

namespace {

using qv_bench_sample::Game;
using qv_bench_sample::LoadSampleCar;
using qv_scene::Scene;

constexpr int kSteps = 250;
constexpr float kStepSeconds = 0.04f;
constexpr float kSpacing = 8.0f;
constexpr int kFloorCells = 8;
constexpr float kFloorCell = 100.0f;

qvV3 CarStart(int i) {
    return {(static_cast<float>(i % 8) - 3.5f) * kSpacing, 0.1f, (static_cast<float>(i / 8) - 3.5f) * kSpacing - 300.0f};
}

void CheckCars(const char* who, const std::vector<float>& moved, const std::vector<float>& height,
               const std::vector<float>& up) {
    for (std::size_t i = 0; i < moved.size(); ++i) {
        const std::string car = std::string(who) + " car " + std::to_string(i);
        QV_BENCH_CHECK(moved[i] > 5.0f, car + " did not drive forwards: " + std::to_string(moved[i]));
        QV_BENCH_CHECK(height[i] > -0.1f && height[i] < 1.0f, car + " is not on its wheels: " + std::to_string(height[i]));
        QV_BENCH_CHECK(up[i] > 0.99f, car + " is not upright: " + std::to_string(up[i]));
    }
}

// ---- Engine ----------------------------------------------------------------------------------------------

// What the Bullet side copies from the engine's car.
struct CarFigures {
    float mass = 0.0f;
    qvV3 wheels[4]{};
    float radius = 0.0f;
    float spring = 0.0f;  // N/m per wheel
    float rest = 0.0f;    // suspension travel above the wheel's place
};

CarFigures Figures() {
    static CarFigures figures = [] {
        CarFigures out;
        Game();
        std::unique_ptr<CVehicle> car = LoadSampleCar();
        QV_BENCH_CHECK(car != nullptr, "the sample car loads");
        qvDynVehicle* dyn = car->GetWheelsAttachment()->GetVehicle();
        qv_DynVehicle_ApplySetup(dyn, dyn->setup.get());
        out.mass = car->GetBody()->mass;
        for (int w = 0; w < 4; ++w) out.wheels[w] = dyn->wheels[w].position;
        out.radius = dyn->radius;
        out.spring = dyn->wheels[0].spring;
        out.rest = dyn->wheels[0].top;
        return out;
    }();
    return figures;
}

struct EngineCars {
    Scene scene;
    std::vector<std::unique_ptr<CVehicle>> cars;
    std::vector<float> startZ;

    explicit EngineCars(int count) {
        Game();
        scene.MakeLevel(qv_scene::SceneFloor(kFloorCells, kFloorCell));
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<CVehicle> car = LoadSampleCar();
            QV_BENCH_CHECK(car != nullptr, "the sample car loads");
            const qvV3 at = CarStart(i);
            car->PlaceAt(at.x, at.y, at.z, 90.0f);  // facing +z
            QV::Lump* lump = car->GetVehicleLump();
            qv_Lump_SetCollisionCacheRoot(lump, scene.level);
            qv_Physics_AddAcceleration(lump, {0.0f, -qv_scene::kSceneGravity, 0.0f});
            car->GetRig().GetControl("THROTTLE")->SetFloat(0.5f);
            startZ.push_back(at.z);
            cars.push_back(std::move(car));
        }
    }
    ~EngineCars() {
        for (auto& car : cars) {
            qv_Physics_RemoveAllForces(car->GetVehicleLump());
            qv_Physics_FreeRequests(car->GetVehicleLump());
        }
        cars.clear();
        scene.Clear();
    }
};

void BM_CarStep_Engine(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<float> moved(static_cast<std::size_t>(count)), height(moved.size()), up(moved.size());
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<EngineCars>(count);
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s) Scene::Step();
        state.PauseTiming();
        for (std::size_t i = 0; i < moved.size(); ++i) {
            const qvPhysicsObject* body = world->cars[i]->GetBody();
            moved[i] = body->worldMatrix.m[3][2] - world->startZ[i];
            height[i] = body->worldMatrix.m[3][1];
            up[i] = body->worldMatrix.m[1][1];
        }
        CheckCars("engine", moved, height, up);
        world.reset();
        state.ResumeTiming();
    }
    state.counters["car_steps"] = count * kSteps;
}
BENCHMARK(BM_CarStep_Engine)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Bullet ----------------------------------------------------------------------------------------------

#ifdef QV_HAVE_BULLET

struct BulletCars {
    BenchBulletWorld scene{qv_scene::SceneFloor(kFloorCells, kFloorCell), qv_scene::kSceneGravity};
    btDiscreteDynamicsWorld& world = scene.world;
    // The sample car's body: 1.7 wide, 0.9 high from 0.3 above its origin, 4.1 long.
    btBoxShape chassis_shape{btVector3(0.85f, 0.45f, 2.05f)};
    btCompoundShape compound;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> cars;
    std::vector<float> startZ;
    btRaycastVehicle::btVehicleTuning tuning;
    CarFigures figures = Figures();

    int subSteps;  // a 0.04 s step as this many fixed sub-steps

    BulletCars(int count, int sub_steps) : subSteps(sub_steps) {
        btTransform lift;
        lift.setIdentity();
        lift.setOrigin(btVector3(0, 0.75f, -0.05f));
        compound.addChildShape(lift, &chassis_shape);
        // Bullet's stiffness is per unit of the chassis mass a wheel carries.
        tuning.m_suspensionStiffness = figures.spring / (figures.mass * 0.25f);
        tuning.m_suspensionCompression = 2.3f;
        tuning.m_suspensionDamping = 4.4f;
        tuning.m_frictionSlip = 1.2f;
        for (int i = 0; i < count; ++i) AddCar(CarStart(i));
    }
    ~BulletCars() {
        for (auto& car : cars) world.removeAction(car.get());
        for (auto& body : bodies) world.removeRigidBody(body.get());
    }
    void AddCar(const qvV3& p) {
        btTransform start;
        start.setIdentity();
        start.setOrigin(btVector3(p.x, p.y, p.z));
        btVector3 inertia(0, 0, 0);
        compound.calculateLocalInertia(figures.mass, inertia);
        states.push_back(std::make_unique<btDefaultMotionState>(start));
        btRigidBody::btRigidBodyConstructionInfo info(figures.mass, states.back().get(), &compound, inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        btRigidBody* body = bodies.back().get();
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body);
        cars.push_back(std::make_unique<btRaycastVehicle>(tuning, body, &scene.raycaster));
        btRaycastVehicle* car = cars.back().get();
        car->setCoordinateSystem(0, 1, 2);
        world.addAction(car);
        const btVector3 down(0, -1, 0), axle(-1, 0, 0);
        for (int w = 0; w < 4; ++w) {
            const qvV3& at = figures.wheels[w];
            car->addWheel(btVector3(at.x, at.y, at.z), down, axle, figures.rest, figures.radius, tuning, w < 2);
            car->getWheelInfo(w).m_rollInfluence = 0.1f;
        }
        startZ.push_back(p.z);
    }
    void Step() {
        // Half throttle: half the engine's drive at its first gear's wheel force, on the rear wheels.
        for (auto& car : cars) {
            car->applyEngineForce(0.25f * figures.mass, 2);
            car->applyEngineForce(0.25f * figures.mass, 3);
        }
        world.stepSimulation(kStepSeconds, subSteps, kStepSeconds / static_cast<float>(subSteps));
    }
};

void RunBulletCars(benchmark::State& state, int sub_steps) {
    const int count = static_cast<int>(state.range(0));
    std::vector<float> moved(static_cast<std::size_t>(count)), height(moved.size()), up(moved.size());
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<BulletCars>(count, sub_steps);
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s) world->Step();
        state.PauseTiming();
        for (std::size_t i = 0; i < moved.size(); ++i) {
            const btTransform& at = world->bodies[i]->getWorldTransform();
            moved[i] = at.getOrigin().z() - world->startZ[i];
            height[i] = at.getOrigin().y();
            up[i] = at.getBasis().getColumn(1).y();
        }
        CheckCars("bullet", moved, height, up);
        world.reset();
        state.ResumeTiming();
    }
    state.counters["car_steps"] = count * kSteps;
}
void BM_CarStep_BulletOneStep(benchmark::State& state) { RunBulletCars(state, 1); }
void BM_CarStep_BulletTwoSubSteps(benchmark::State& state) { RunBulletCars(state, 2); }
BENCHMARK(BM_CarStep_BulletOneStep)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CarStep_BulletTwoSubSteps)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);

#endif

}  // namespace

BENCHMARK_MAIN();
