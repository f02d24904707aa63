// One physics step of 2,000 free bodies that never meet (no pairs), against Bullet's
// btDiscreteDynamicsWorld::stepSimulation with every pair filtered out. Both sides start the same
// bodies (unit boxes on a grid, each with its own velocity and spin, no gravity) and run 25 steps of
// 0.04 s per iteration; each side then checks that every body moved by velocity x 1 s.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "qv_BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace {

// Times 25 steps over 2,000 spinning, drifting boxes, in the engine and, under QV_HAVE_BULLET, in
// Bullet. StartingBodies gives both benchmarks the same start; each writes that state back into
// its bodies before every iteration, steps its world, reads the positions out and hands them to
// LargestDrift. Resetting and checking run with the timer paused, so only the stepping is
// measured.
constexpr int kBodies = 2000;
constexpr int kSteps = 25;
// Bullet receives this on each step, but qv_World_Step takes no time argument: the engine's drift
// check holds only while the engine's own step covers the same 0.04 s.
constexpr float kDt = 0.04f;

struct BenchStart {
    qvV3 position;
    qvV3 velocity;
    qvV3 omega;
};

// Lays the bodies out 50 to a row, 4 apart, with x speed and spin varied by i % 7. Body 53 starts
// at (12, 10, 4) with velocity (2, 0.5, -0.75). The fastest closing neighbours are pairs like 6
// and 7, at 2.5 and 1.0: after 1 s their distance has shrunk from 4 to 2.5, still above a unit
// box's diagonal of about 1.73, so they cannot touch however they spin.
std::vector<BenchStart> StartingBodies() {
    std::vector<BenchStart> bodies;
    for (int i = 0; i < kBodies; ++i) {
        const float x = static_cast<float>(i % 50) * 4.0f;
        const float z = static_cast<float>(i / 50) * 4.0f;
        const float k = static_cast<float>(i % 7);
        bodies.push_back({{x, 10.0f, z}, {1.0f + 0.25f * k, 0.5f, -0.75f}, {0.3f * k, 1.0f, 0.2f}});
    }
    return bodies;
}

// Every body ended at its start plus velocity x (steps x dt); returns the largest error.
float LargestDrift(const std::vector<BenchStart>& start, const std::vector<qvV3>& end) {
    // The error is the worst single axis, not a distance, and rotation is not compared. end is
    // indexed by start's size, so it must hold at least as many entries.
    float worst = 0.0f;
    for (std::size_t i = 0; i < start.size(); ++i) {
        const float t = kSteps * kDt;
        const qvV3& s = start[i].position;
        const qvV3& v = start[i].velocity;
        worst = std::max({worst, std::fabs(end[i].x - (s.x + v.x * t)), std::fabs(end[i].y - (s.y + v.y * t)),
                          std::fabs(end[i].z - (s.z + v.z * t))});
    }
    return worst;
}

void BM_FreeBodiesStep_Engine(benchmark::State& state) {
    qv_Physics_Init();  // first: the controller's set-up registers the body attributes through it
    qv_DynController_Setup();
    qv_DynCallback_CreatePools();
    qv_DynCallbackRegistry_Create();
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    const std::vector<BenchStart> start = StartingBodies();
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    qvShape* shape = qv_Shape_CreateFromForm(box);
    box->Release();
    shape->UpdateBounds(false);
    for (int i = 0; i < kBodies; ++i) {
        lumps.push_back(std::make_unique<QV::Lump>("bench"));
        QV::Lump* lump = lumps.back().get();
        lump->lumpNumber = static_cast<std::uint32_t>(i + 1);
        qv_Lump_CreatePhysicsForShape(lump, shape);
        qvPhysicsObject* body = lump->physicsObject;
        body->mass = 1.0f;
        // A solid unit box of mass 1 has 1 x (1 + 1) / 12 = 1/6 about each axis, the value
        // calculateLocalInertia gives the Bullet box.
        body->inertia = {1.0f / 6.0f, 1.0f / 6.0f, 1.0f / 6.0f};
        qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kQvPhysDynamic);
        body->stateFlags |= kQvStateNeverRests;
    }
    shape->Release();

    std::vector<qvV3> end(kBodies);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBodies; ++i) {
            qvPhysicsObject* body = lumps[i]->physicsObject;
            // Without this reset a second iteration would end 2 s from the start and fail the
            // drift check. The identity also clears the rotation left by the previous run; the
            // position goes in row 3.
            qv_M34_SetIdentity(&body->worldMatrix);
            body->worldMatrix.m[3][0] = start[i].position.x;
            body->worldMatrix.m[3][1] = start[i].position.y;
            body->worldMatrix.m[3][2] = start[i].position.z;
            body->velocity = start[i].velocity;
            body->omega = start[i].omega;
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s) {
            qv_PhysScratch_Begin();
            qv_World_Step(world);
            qv_PhysScratch_End();
        }
        state.PauseTiming();
        for (int i = 0; i < kBodies; ++i) {
            const qvM34& m = lumps[i]->physicsObject->worldMatrix;
            end[i] = {m.m[3][0], m.m[3][1], m.m[3][2]};
        }
        const float drift = LargestDrift(start, end);
        // Near x = 196 neighbouring floats lie about 1.5e-5 apart, so 25 rounded additions stay
        // well inside the limit, while one step too many or too few would miss by at least 0.04 on
        // x.
        if (drift > 1e-3f) qv_bench::Mismatch(__func__, __LINE__, "bodies drifted by " + std::to_string(drift));
        // The timer has to be running again when the pass ends, because the next pass begins by
        // pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSteps * kBodies);

    for (auto& lump : lumps) {
        // Bodies leave the world before their physics is destroyed, and the subsystems then go
        // down in the reverse of their set-up order.
        qv_Physics_RemoveFromWorld(lump.get(), ~0u);
        qv_Lump_DestroyPhysics(lump.get(), true);
    }
    lumps.clear();
    qv_DynCallbackRegistry_Destroy();
    qv_DynCallback_DestroyPools();
    qv_DynController_Shutdown();
    qv_Physics_Shutdown();
}
BENCHMARK(BM_FreeBodiesStep_Engine)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_BULLET
// Lets no pair through: the broad phase finds none, so the narrow phase and the solver see no contacts.
struct NoPairs : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy*, btBroadphaseProxy*) const override { return false; }
};

void BM_FreeBodiesStep_Bullet(benchmark::State& state) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    NoPairs filter;
    world.getPairCache()->setOverlapFilterCallback(&filter);
    // Bullet's default gravity of -10 on y would pull the bodies about 5 units down in the 1 s
    // run.
    world.setGravity(btVector3(0, 0, 0));
    btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    shape.calculateLocalInertia(1.0f, inertia);
    const std::vector<BenchStart> start = StartingBodies();
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < kBodies; ++i) {
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &shape, inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        // Keeps Bullet from putting a body to sleep, which would take it out of the stepping being
        // timed.
        bodies.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(bodies.back().get());
    }
    std::vector<qvV3> end(kBodies);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBodies; ++i) {
            btTransform pose = btTransform::getIdentity();
            pose.setOrigin(btVector3(start[i].position.x, start[i].position.y, start[i].position.z));
            bodies[i]->setWorldTransform(pose);
            bodies[i]->setLinearVelocity(btVector3(start[i].velocity.x, start[i].velocity.y, start[i].velocity.z));
            bodies[i]->setAngularVelocity(btVector3(start[i].omega.x, start[i].omega.y, start[i].omega.z));
        }
        state.ResumeTiming();
        // Zero sub-steps selects Bullet's variable step: each call advances exactly one kDt, with
        // no leftover time carried over or interpolated.
        for (int s = 0; s < kSteps; ++s) world.stepSimulation(kDt, 0, kDt);
        state.PauseTiming();
        for (int i = 0; i < kBodies; ++i) {
            const btVector3& p = bodies[i]->getWorldTransform().getOrigin();
            end[i] = {p.x(), p.y(), p.z()};
        }
        const float drift = LargestDrift(start, end);
        if (drift > 1e-3f) qv_bench::Mismatch(__func__, __LINE__, "bodies drifted by " + std::to_string(drift));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSteps * kBodies);
    // bodies is declared after world and so is destroyed first; removing them here keeps the
    // world's destructor from walking over freed bodies.
    for (auto& body : bodies) world.removeRigidBody(body.get());
}
BENCHMARK(BM_FreeBodiesStep_Bullet)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
