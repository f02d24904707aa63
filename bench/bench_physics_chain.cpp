// A chain of 30 bodies hanging from a world point, stepped under gravity, against Bullet: a chain of
// btPoint2PointConstraint joints under btSequentialImpulseConstraintSolver, and the same chain as one
// btMultiBody (Featherstone, spherical joints). Every side starts each iteration from the same horizontal
// chain (unit boxes of mass 1 whose neighbours meet at their faces, the first held at its centre), built
// outside the timed part, and runs 50 steps of 0.04 s; it then checks that no joint opened by more than
// 25 cm over the iteration (measured after every step) and that the chain swung down (the last link fell
// more than 5 m).
#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "qv_BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <BulletDynamics/Featherstone/btMultiBody.h>
#include <BulletDynamics/Featherstone/btMultiBodyConstraintSolver.h>
#include <BulletDynamics/Featherstone/btMultiBodyDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>
#endif

namespace {

constexpr int kLinks = 30;
constexpr int kSteps = 50;
constexpr float kDt = 0.04f;
constexpr float kGravity = -9.80665f;
constexpr float kWidestGap = 0.25f;

// The widest joint gap so far; a gap that is not a number spoils it (fmax would drop it).
void Widen(float& widest, float gap) {
    if (!(gap <= widest)) widest = gap;
}

void CheckChain(const char* who, float drop, float widest_gap) {
    if (!(drop > 5.0f)) qv_bench::Mismatch(who, __LINE__, "the chain did not swing down: " + std::to_string(drop));
    if (!(widest_gap < kWidestGap))
        qv_bench::Mismatch(who, __LINE__, "a joint opened by " + std::to_string(widest_gap));
}

// The engine's chain: the first link in the world with a stored ball joint at its centre, each further link
// a jointed child of the one before.
class EngineChain {
public:
    explicit EngineChain(qvPhysicsWorld* world) {
        qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
        qvShape* shape = qv_Shape_CreateFromForm(box);
        box->Release();
        shape->UpdateBounds(false);
        const qvV3 face{-0.5f, 0.0f, 0.0f};
        for (int i = 0; i < kLinks; ++i) {
            links_.push_back(std::make_unique<QV::Lump>("link"));
            QV::Lump* lump = links_.back().get();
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
                qv_Physics_AttachChild(links_[static_cast<std::size_t>(i - 1)].get(), lump, nullptr, &face,
                                       kQvPhysDynamic, kQvJointTypeBall);
            }
        }
        shape->Release();
    }
    ~EngineChain() {
        for (auto it = links_.rbegin(); it != links_.rend(); ++it) {
            qv_Physics_RemoveFromWorld(it->get(), ~0u);
            if ((*it)->physicsObject && (*it)->physicsObject->parentLump) qv_Physics_Unjoin(it->get());
        }
        for (auto it = links_.rbegin(); it != links_.rend(); ++it) qv_Lump_DestroyPhysics(it->get(), true);
    }
    EngineChain(const EngineChain&) = delete;
    EngineChain& operator=(const EngineChain&) = delete;

    void Step(qvPhysicsWorld* world) {
        // Gravity as a velocity change before each step, as the force pass gives it.
        for (auto& lump : links_) lump->physicsObject->velocity.y += kGravity * kDt;
        qv_PhysScratch_Begin();
        qv_World_Step(world);
        qv_PhysScratch_End();
    }
    float WidestGap() const {
        float widest = 0.0f;
        for (int i = 1; i < kLinks; ++i) {
            const qvPhysicsObject* child = links_[static_cast<std::size_t>(i)]->physicsObject;
            const qvPhysicsObject* parent = links_[static_cast<std::size_t>(i - 1)]->physicsObject;
            qvV3 a, b;
            qv_V3_MulM34To(&a, child->joint->anchorA, child->worldMatrix);
            qv_V3_MulM34To(&b, child->joint->anchorB, parent->worldMatrix);
            Widen(widest, qv_V3_Distance(a, b));
        }
        return widest;
    }
    float Drop() const { return -links_.back()->physicsObject->worldMatrix.m[3][1]; }

private:
    std::vector<std::unique_ptr<QV::Lump>> links_;
};

void BM_ChainStep_Engine(benchmark::State& state) {
    qv_Physics_Init();
    qv_DynController_Setup();
    qv_DynCallback_CreatePools();
    qv_DynCallbackRegistry_Create();
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    for (auto _ : state) {
        state.PauseTiming();
        auto chain = std::make_unique<EngineChain>(world);
        float widest = 0.0f;
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s) {
            chain->Step(world);
            state.PauseTiming();
            Widen(widest, chain->WidestGap());
            state.ResumeTiming();
        }
        state.PauseTiming();
        CheckChain(__func__, chain->Drop(), widest);
        chain.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
    qv_DynCallbackRegistry_Destroy();
    qv_DynCallback_DestroyPools();
    qv_DynController_Shutdown();
    qv_Physics_Shutdown();
}
BENCHMARK(BM_ChainStep_Engine)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_BULLET
// The sequential-impulse solver's iterations: Bullet's default of 10 lets this chain open by some 60 cm
// at this step length; 50 holds it within the check (the engine solves its joint rows directly).
constexpr int kBulletChainIterations = 50;

struct BulletWorldParts {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
};

// The point-to-point chain: the first link held at its centre, each further link joined at the shared face.
class BulletPointChain {
public:
    BulletPointChain() : world_(&parts_.dispatcher, &parts_.broadphase, &solver_, &parts_.configuration) {
        world_.setGravity(btVector3(0, kGravity, 0));
        world_.getSolverInfo().m_numIterations = kBulletChainIterations;
        btVector3 inertia;
        shape_.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < kLinks; ++i) {
            btTransform at;
            at.setIdentity();
            at.setOrigin(btVector3(static_cast<float>(i), 0, 0));
            motions_.push_back(std::make_unique<btDefaultMotionState>(at));
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, motions_.back().get(), &shape_, inertia);
            bodies_.push_back(std::make_unique<btRigidBody>(info));
            bodies_.back()->setActivationState(DISABLE_DEACTIVATION);
            // Neighbouring links touch: like the engine's jointed bodies, they do not collide.
            world_.addRigidBody(bodies_.back().get(), 1, 0);
            if (i == 0) {
                joints_.push_back(std::make_unique<btPoint2PointConstraint>(*bodies_.back(), btVector3(0, 0, 0)));
            } else {
                joints_.push_back(std::make_unique<btPoint2PointConstraint>(*bodies_[static_cast<std::size_t>(i - 1)],
                                                                            *bodies_.back(), btVector3(0.5f, 0, 0),
                                                                            btVector3(-0.5f, 0, 0)));
            }
            world_.addConstraint(joints_.back().get(), true);
        }
    }
    ~BulletPointChain() {
        for (auto& joint : joints_) world_.removeConstraint(joint.get());
        for (auto& body : bodies_) world_.removeRigidBody(body.get());
    }
    BulletPointChain(const BulletPointChain&) = delete;
    BulletPointChain& operator=(const BulletPointChain&) = delete;

    void Step() { world_.stepSimulation(kDt, 0, kDt); }
    float WidestGap() const {
        float widest = 0.0f;
        for (int i = 1; i < kLinks; ++i) {
            const btVector3 a = bodies_[static_cast<std::size_t>(i)]->getWorldTransform() * btVector3(-0.5f, 0, 0);
            const btVector3 b = bodies_[static_cast<std::size_t>(i - 1)]->getWorldTransform() * btVector3(0.5f, 0, 0);
            Widen(widest, (a - b).length());
        }
        return widest;
    }
    float Drop() const { return -bodies_.back()->getWorldTransform().getOrigin().y(); }

private:
    BulletWorldParts parts_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_;
    btBoxShape shape_{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btDefaultMotionState>> motions_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
    std::vector<std::unique_ptr<btPoint2PointConstraint>> joints_;
};

// The same chain as one Featherstone multibody: a fixed base at the world point, link 0 on a spherical
// joint at its own centre, each further link on a spherical joint at the face it shares with the one
// before. Joints cannot open in reduced coordinates; the gap is measured all the same.
class BulletMultiBodyChain {
public:
    BulletMultiBodyChain()
        : world_(&parts_.dispatcher, &parts_.broadphase, &solver_, &parts_.configuration),
          chain_(kLinks, 0.0f, btVector3(0, 0, 0), true, false) {
        world_.setGravity(btVector3(0, kGravity, 0));
        btVector3 inertia;
        btBoxShape(btVector3(0.5f, 0.5f, 0.5f)).calculateLocalInertia(1.0f, inertia);
        chain_.setBasePos(btVector3(0, 0, 0));
        chain_.setWorldToBaseRot(btQuaternion::getIdentity());
        for (int i = 0; i < kLinks; ++i) {
            const btVector3 to_pivot = i == 0 ? btVector3(0, 0, 0) : btVector3(0.5f, 0, 0);
            chain_.setupSpherical(i, 1.0f, inertia, i - 1, btQuaternion::getIdentity(), to_pivot, to_pivot, true);
        }
        chain_.finalizeMultiDof();
        // No damping, as on the other sides (a multibody's default is 0.04).
        chain_.setLinearDamping(0.0f);
        chain_.setAngularDamping(0.0f);
        chain_.setHasSelfCollision(false);
        world_.addMultiBody(&chain_);
    }
    ~BulletMultiBodyChain() { world_.removeMultiBody(&chain_); }
    BulletMultiBodyChain(const BulletMultiBodyChain&) = delete;
    BulletMultiBodyChain& operator=(const BulletMultiBodyChain&) = delete;

    void Step() { world_.stepSimulation(kDt, 0, kDt); }
    float WidestGap() const {
        float widest = 0.0f;
        for (int i = 1; i < kLinks; ++i) {
            const btVector3 a = chain_.localPosToWorld(i, btVector3(-0.5f, 0, 0));
            const btVector3 b = chain_.localPosToWorld(i - 1, btVector3(0.5f, 0, 0));
            Widen(widest, (a - b).length());
        }
        return widest;
    }
    float Drop() const { return -chain_.localPosToWorld(kLinks - 1, btVector3(0, 0, 0)).y(); }

private:
    BulletWorldParts parts_;
    btMultiBodyConstraintSolver solver_;
    btMultiBodyDynamicsWorld world_;
    btMultiBody chain_;
};

template <class Chain>
void RunBulletChain(benchmark::State& state, const char* who) {
    for (auto _ : state) {
        state.PauseTiming();
        auto chain = std::make_unique<Chain>();
        float widest = 0.0f;
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s) {
            chain->Step();
            state.PauseTiming();
            Widen(widest, chain->WidestGap());
            state.ResumeTiming();
        }
        state.PauseTiming();
        CheckChain(who, chain->Drop(), widest);
        chain.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_ChainStep_Bullet(benchmark::State& state) { RunBulletChain<BulletPointChain>(state, __func__); }
BENCHMARK(BM_ChainStep_Bullet)->Unit(benchmark::kMillisecond);

void BM_ChainStep_BulletMultiBody(benchmark::State& state) { RunBulletChain<BulletMultiBodyChain>(state, __func__); }
BENCHMARK(BM_ChainStep_BulletMultiBody)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
