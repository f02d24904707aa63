// A chain of 30 bodies hanging from a world point, stepped under gravity, against Bullet: a chain of
// btPoint2PointConstraint joints under btSequentialImpulseConstraintSolver. Both sides start the same
// horizontal chain (unit boxes of mass 1 whose neighbours meet at their faces, the first held at its
// centre) and run 50 steps of 0.04 s per iteration, the chain swinging on from one iteration to the next;
// each side checks after every iteration that no joint opened by more than 25 cm, and after the first that
// the chain swung down (the last link fell more than 5 m).
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/controller/qv_DynController.h"
#include "engine/maths/qv_Form.h"
#include "engine/maths/qv_Matrix.h"
#include "engine/maths/qv_Shape.h"
#include "engine/maths/qv_Vector.h"
#include "engine/physics/callbacks/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "qv_BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace {

constexpr int kLinks = 30;
constexpr int kSteps = 50;
constexpr float kDt = 0.04f;
constexpr float kGravity = -9.80665f;

void CheckChain(const char* who, float drop, float widest_gap) {
    if (!(drop > 5.0f)) qv_bench::Mismatch(who, __LINE__, "the chain did not swing down: " + std::to_string(drop));
    if (!(widest_gap < 0.25f)) qv_bench::Mismatch(who, __LINE__, "a joint opened by " + std::to_string(widest_gap));
}

void BM_ChainStep_Engine(benchmark::State& state) {
    qv_Physics_Init();
    qv_DynController_Setup();
    qv_DynCallback_CreatePools();
    qv_DynCallbackRegistry_Create();
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    qvShape* shape = qv_Shape_CreateFromForm(box);
    box->Release();
    shape->UpdateBounds(false);
    std::vector<std::unique_ptr<QV::Lump>> links;
    const qvV3 face{-0.5f, 0.0f, 0.0f};
    for (int i = 0; i < kLinks; ++i) {
        links.push_back(std::make_unique<QV::Lump>("link"));
        QV::Lump* lump = links.back().get();
        lump->lumpNumber = static_cast<std::uint32_t>(i + 1);
        qv_Lump_CreatePhysicsForShape(lump, shape);
        qvPhysicsObject* body = lump->physicsObject;
        body->mass = 1.0f;
        body->inertia = {1.0f / 6.0f, 1.0f / 6.0f, 1.0f / 6.0f};
        body->worldMatrix.m[3][0] = static_cast<float>(i);
        lump->localMatrix = body->worldMatrix;
        if (i == 0) {
            qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kQvPhysDynamic | kQvPhysAlwaysRunPasses);
            qvPhysicsJoint* held = nullptr;
            qv_Physics_GetOrCreateJoint(lump, nullptr, &held);
            held->type = kQvJointBall;
        } else {
            qv_Physics_AttachChild(links[static_cast<std::size_t>(i - 1)].get(), lump, nullptr, &face, kQvPhysDynamic,
                                   kQvJointTypeBall);
        }
    }
    shape->Release();
    bool first = true;
    for (auto _ : state) {
        float widest = 0.0f;
        for (int s = 0; s < kSteps; ++s) {
            // Gravity as a velocity change before each step, as the force pass gives it.
            for (auto& lump : links) lump->physicsObject->velocity.y += kGravity * kDt;
            qv_PhysScratch_Begin();
            qv_Physics_StepWorld(world);
            qv_PhysScratch_End();
        }
        state.PauseTiming();
        for (int i = 1; i < kLinks; ++i) {
            const qvPhysicsObject* child = links[static_cast<std::size_t>(i)]->physicsObject;
            const qvPhysicsObject* parent = links[static_cast<std::size_t>(i - 1)]->physicsObject;
            qvV3 a, b;
            qv_V3_MulM34To(&a, child->joint->anchorA, child->worldMatrix);
            qv_V3_MulM34To(&b, child->joint->anchorB, parent->worldMatrix);
            widest = std::fmax(widest, qv_V3_Distance(a, b));
        }
        CheckChain(__func__, first ? -links.back()->physicsObject->worldMatrix.m[3][1] : 10.0f, widest);
        first = false;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSteps);

    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        qv_Physics_RemoveFromWorld(it->get(), ~0u);
        if ((*it)->physicsObject && (*it)->physicsObject->parentLump) qv_Physics_Unjoin(it->get());
    }
    for (auto it = links.rbegin(); it != links.rend(); ++it) qv_Lump_DestroyPhysics(it->get(), true);
    links.clear();
    qv_DynCallbackRegistry_Destroy();
    qv_DynCallback_DestroyPools();
    qv_DynController_Shutdown();
    qv_Physics_Shutdown();
}
BENCHMARK(BM_ChainStep_Engine)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_BULLET
void BM_ChainStep_Bullet(benchmark::State& state) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, kGravity, 0));
    btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    shape.calculateLocalInertia(1.0f, inertia);
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btPoint2PointConstraint>> joints;
    for (int i = 0; i < kLinks; ++i) {
        btTransform at;
        at.setIdentity();
        at.setOrigin(btVector3(static_cast<float>(i), 0, 0));
        motions.push_back(std::make_unique<btDefaultMotionState>(at));
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, motions.back().get(), &shape, inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        bodies.back()->setActivationState(DISABLE_DEACTIVATION);
        // Neighbouring links touch: like the engine's jointed bodies, they do not collide.
        world.addRigidBody(bodies.back().get(), 1, 0);
        if (i == 0) {
            joints.push_back(std::make_unique<btPoint2PointConstraint>(*bodies.back(), btVector3(0, 0, 0)));
        } else {
            joints.push_back(std::make_unique<btPoint2PointConstraint>(*bodies[static_cast<std::size_t>(i - 1)], *bodies.back(),
                                                                       btVector3(0.5f, 0, 0), btVector3(-0.5f, 0, 0)));
        }
        world.addConstraint(joints.back().get(), true);
    }
    bool first = true;
    for (auto _ : state) {
        for (int s = 0; s < kSteps; ++s) world.stepSimulation(kDt, 0, kDt);
        state.PauseTiming();
        float widest = 0.0f;
        for (int i = 1; i < kLinks; ++i) {
            const btVector3 a = bodies[static_cast<std::size_t>(i)]->getWorldTransform() * btVector3(-0.5f, 0, 0);
            const btVector3 b = bodies[static_cast<std::size_t>(i - 1)]->getWorldTransform() * btVector3(0.5f, 0, 0);
            widest = std::fmax(widest, (a - b).length());
        }
        CheckChain(__func__, first ? -bodies.back()->getWorldTransform().getOrigin().y() : 10.0f, widest);
        first = false;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
    for (auto& joint : joints) world.removeConstraint(joint.get());
    for (auto& body : bodies) world.removeRigidBody(body.get());
}
BENCHMARK(BM_ChainStep_Bullet)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
