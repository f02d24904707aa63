// One solver pass over the island of a box stack, against Bullet's btMLCPSolver with btDantzigSolver as its
// MLCP solver. (Its projected Gauss-Seidel solver was tried as well: after 1,000 iterations it still left the
// 25-box stack's contacts closing, at 4 ms a pass for 10 boxes, so it is no peer here.)
//
// The island: N unit boxes of mass 1 stacked face to face on an immovable ground box, every box falling at
// the speed one step of gravity gives (9.80665 x 0.04 m/s), nothing turning. The contacts are made once,
// outside the timed part: the engine's as its contact test reports them (the four corners of each touching
// face), Bullet's by its own contact test (one manifold of 4 points per pair). One timed pass then takes those
// contacts to impulses applied to the bodies:
// - the engine: the rows copied in as the island pass takes them, their targets, the packed system
//   J M^-1 J^T, the complementarity solve and the impulses applied (the pass's steps for an island of plain
//   contacts; no joints, no previous rows);
// - Bullet: solveGroup over the bodies and manifolds (rows set up from the manifold points, the MLCP built,
//   solved, velocities written back), nothing carried over from the pass before. Bullet adds a friction row
//   to every contact point; friction is 0, so those rows carry nothing, but they are in its system (2N x 4
//   rows against 4N).
// Before each pass the velocities (and Bullet's poses) are set back. Both sides check that no box still falls
// and that the ground took the stack's weight over the step (to 1 percent: Bullet's regularisation gives a
// little); the engine that every row's separation speed grew by its target (its own contact rule), Bullet
// that no contact point still closes (its own). The stacks are 10 and 25 boxes high (40 and 100 rows): the
// engine's solve takes one row into its active set per round and stops after 50 rounds, so a pass of a
// higher stack, which needs more than 50 rows to push, does not settle.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/solver/qv_Friction.h"
#include "engine/physics/solver/qv_Lcp.h"
#include "engine/physics/solver/qv_RowSystem.h"
#include "engine/physics/solver/qv_RowTargets.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "qv_BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <BulletDynamics/MLCPSolvers/btDantzigSolver.h>
#include <BulletDynamics/MLCPSolvers/btMLCPSolver.h>
#include <btBulletDynamicsCommon.h>
#endif

namespace {

constexpr float kPassDt = 0.04f;
constexpr float kPassFall = -9.80665f * kPassDt;
constexpr float kPassClosing = -0.001f;

// What both sides check after a pass: the ground took at least the stack's weight over the step, and no
// box still falls. Each side also checks its own contact conditions (below).
void CheckSupport(const char* who, int boxes, float lowest_box_speed, float ground_impulse) {
    if (!(lowest_box_speed >= kPassClosing)) {
        qv_bench::Mismatch(who, __LINE__, "a box still falls at " + std::to_string(lowest_box_speed));
    }
    const float weight = static_cast<float>(boxes) * -kPassFall;
    if (!(ground_impulse >= 0.99f * weight)) {
        qv_bench::Mismatch(who, __LINE__,
                           "the ground took " + std::to_string(ground_impulse) + " of " + std::to_string(weight));
    }
}

// ---- The engine -----------------------------------------------------------------------------------------------------

QV::Lump* NewBoxLump(std::uint32_t number, const qvV3& half, const qvV3& centre) {
    auto* lump = new QV::Lump("box");
    lump->lumpNumber = number;
    qvForm* box = qv_Form_CreateBoxFromBounds({{-half.x, -half.y, -half.z}, {half.x, half.y, half.z}});
    qvShape* shape = qv_Shape_CreateFromForm(box);
    box->Release();
    shape->UpdateBounds(false);
    qv_Lump_CreatePhysicsForShape(lump, shape);
    shape->Release();
    qvPhysicsObject* body = lump->physicsObject;
    body->worldMatrix.m[3][0] = centre.x;
    body->worldMatrix.m[3][1] = centre.y;
    body->worldMatrix.m[3][2] = centre.z;
    lump->localMatrix = body->worldMatrix;
    if (body->targetMatrix) *body->targetMatrix = body->worldMatrix;
    return lump;
}

class EngineStack {
public:
    explicit EngineStack(int boxes) {
        lumps_.push_back(NewBoxLump(1, {5.0f, 0.5f, 5.0f}, {0.0f, -0.5f, 0.0f}));
        // Immovable: locked, and nothing of an impulse reaches it.
        ground()->stateFlags |= kQvStateLockTranslation | kQvStateLockRotation;
        ground()->mass = 0.0f;
        ground()->inertia = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i < boxes; ++i) {
            lumps_.push_back(NewBoxLump(static_cast<std::uint32_t>(i + 2), {0.5f, 0.5f, 0.5f},
                                        {0.0f, static_cast<float>(i) + 0.5f, 0.0f}));
            qvPhysicsObject* body = lumps_.back()->physicsObject;
            body->mass = 1.0f;
            body->inertia = {1.0f / 6.0f, 1.0f / 6.0f, 1.0f / 6.0f};
        }
        for (QV::Lump* lump : lumps_) qv_Physics_RefreshDerived(lump->physicsObject);
        // The island's contacts, each box with the body below it: the four corners of the touching face (A the
        // upper body, points from each centre of mass in its own axes, the normal from B towards A). The
        // ground's touch from the start of the step (fraction 0: the fall carries the box in); the boxes do
        // not move against each other, and their contacts are those of a resting pair (fraction 1).
        gathered_.resize(kQvPhysContactRows);
        for (std::size_t i = 1; i < lumps_.size(); ++i) {
            for (int corner = 0; corner < 4; ++corner) {
                const float x = (corner & 1) ? 0.5f : -0.5f, z = (corner & 2) ? 0.5f : -0.5f;
                qvPhysicsContact& row = gathered_[static_cast<std::size_t>(count_++)];
                row = {};
                row.kind = kQvContactVertexFace;
                row.fraction = i == 1 ? 0.0f : 1.0f;
                row.bodyA = lumps_[i]->physicsObject;
                row.bodyB = lumps_[i - 1]->physicsObject;
                row.pointA = {x, -0.5f, z};
                row.pointB = {x, 0.5f, z};
                row.normalA = row.normalB = {0.0f, 1.0f, 0.0f};
            }
        }
        rows_.resize(kQvPhysContactRows);
        pointers_.resize(static_cast<std::size_t>(count_));
        for (int i = 0; i < count_; ++i) pointers_[static_cast<std::size_t>(i)] = &rows_[static_cast<std::size_t>(i)];
        matrix_.resize(static_cast<std::size_t>(count_) * static_cast<std::size_t>(count_ + 1) / 2);
        targets_.resize(static_cast<std::size_t>(count_));
        wanted_.resize(static_cast<std::size_t>(count_));
        before_.resize(static_cast<std::size_t>(count_));
        impulses_.resize(static_cast<std::size_t>(count_));
        candidates_.resize(static_cast<std::size_t>(count_));
    }
    ~EngineStack() {
        for (QV::Lump* lump : lumps_) {
            qv_Lump_DestroyPhysics(lump, true);
            delete lump;
        }
    }
    EngineStack(const EngineStack&) = delete;
    EngineStack& operator=(const EngineStack&) = delete;

    int rows() const { return count_; }
    qvPhysicsObject* ground() const { return lumps_.front()->physicsObject; }

    // The velocities at the start of the pass.
    void Reset() {
        for (std::size_t i = 1; i < lumps_.size(); ++i) {
            qvPhysicsObject* body = lumps_[i]->physicsObject;
            body->velocity = {0.0f, kPassFall, 0.0f};
            body->omega = body->omegaBefore = {0.0f, 0.0f, 0.0f};
            qv_Physics_RefreshDerived(body);
        }
        for (int i = 0; i < count_; ++i)
            before_[static_cast<std::size_t>(i)] = Separation(gathered_[static_cast<std::size_t>(i)]);
        qv_PhysForce_ClearFriction();
    }

    // One pass: returns the solver's answer (0 when it settled).
    int Pass() {
        std::copy(gathered_.begin(), gathered_.begin() + count_, rows_.begin());
        qv_PhysForce_ContactTargets(targets_.data(), rows_.data(), count_, count_, count_);
        std::copy(targets_.begin(), targets_.end(), wanted_.begin());  // the solve may change them
        qv_PhysForce_AssembleSystem(matrix_.data(), pointers_.data(), count_, 0);
        int candidate_count = 0;
        qvLcpMask mask{};
        const int solved = qv_Lcp_Solve(matrix_.data(), targets_.data(), impulses_.data(), count_, candidates_.data(),
                                        &candidate_count, 0, nullptr, 0, &mask);
        for (int i = 0; i < count_; ++i) {
            rows_[static_cast<std::size_t>(i)].impulse =
                impulses_[static_cast<std::size_t>(i)] > 0.0f ? impulses_[static_cast<std::size_t>(i)] : 0.0f;
        }
        qv_PhysForce_ApplyContactImpulses(rows_.data(), impulses_.data(), count_);
        return solved;
    }

    // The engine's contact conditions: every row's separation speed grew by at least its target (less the
    // solver's tolerance), and by no more where the row pushed.
    void Check(const char* who, int boxes, int solved) const {
        if (solved != 0) qv_bench::Mismatch(who, __LINE__, "the solve answered " + std::to_string(solved));
        float lowest = 3.4e38f, ground_impulse = 0.0f;
        for (int i = 0; i < count_; ++i) {
            const qvPhysicsContact& row = rows_[static_cast<std::size_t>(i)];
            const float gain = Separation(row) - before_[static_cast<std::size_t>(i)];
            const float wanted = wanted_[static_cast<std::size_t>(i)];
            if (!(gain >= wanted - 0.001f) || (row.impulse > 0.0f && !(gain <= wanted + 0.001f))) {
                qv_bench::Mismatch(who, __LINE__,
                                   "row " + std::to_string(i) + " separates " + std::to_string(gain) +
                                       " faster for a target of " + std::to_string(wanted));
            }
            if (row.bodyA == ground() || row.bodyB == ground()) ground_impulse += row.impulse;
        }
        for (std::size_t i = 1; i < lumps_.size(); ++i)
            lowest = std::fmin(lowest, lumps_[i]->physicsObject->velocity.y);
        CheckSupport(who, boxes, lowest, ground_impulse);
    }

private:
    // The speed of a body's point along a direction of its axes, in world terms (directions of one contact
    // are the same world normal seen from each body, so A's minus B's is the separation speed).
    static float Velocity(const qvPhysicsObject* body, const qvV3& point, const qvV3& normal) {
        if (!body) return 0.0f;
        qvV3 spin, at;
        qv_V3_CrossTo(&spin, body->omega, point);
        qv_V3_AddTo(&at, body->bodyVelocity, spin);
        return qv_V3_Dot(at, normal);
    }
    static float Separation(const qvPhysicsContact& row) {
        return Velocity(row.bodyA, row.pointA, row.normalA) - Velocity(row.bodyB, row.pointB, row.normalB);
    }

    std::vector<QV::Lump*> lumps_;
    std::vector<qvPhysicsContact> gathered_, rows_;
    std::vector<qvPhysicsContact*> pointers_;
    std::vector<float> matrix_, targets_, impulses_, wanted_, before_;
    std::vector<std::uint8_t> candidates_;
    int count_ = 0;
};

void BM_IslandPass_Engine(benchmark::State& state) {
    const int boxes = static_cast<int>(state.range(0));
    qv_Physics_Init();
    qv_DynController_Setup();
    qv_DynCallback_CreatePools();
    qv_DynCallbackRegistry_Create();
    {
        EngineStack stack(boxes);
        QV_BENCH_CHECK_EQ(stack.rows(), 4 * boxes, "contact rows");
        int solved = 0;
        for (auto _ : state) {
            state.PauseTiming();
            stack.Reset();
            state.ResumeTiming();
            solved = stack.Pass();
        }
        stack.Check(__func__, boxes, solved);
        state.counters["rows"] = static_cast<double>(stack.rows());
    }
    qv_DynCallbackRegistry_Destroy();
    qv_DynCallback_DestroyPools();
    qv_DynController_Shutdown();
    qv_Physics_Shutdown();
}
BENCHMARK(BM_IslandPass_Engine)->Arg(10)->Arg(25)->Unit(benchmark::kMicrosecond);

// ---- Bullet ---------------------------------------------------------------------------------------------------------

#ifdef QV_HAVE_BULLET
// The MLCP solver with the size of the system it last built in view.
class MeasuredMLCPSolver : public btMLCPSolver {
public:
    using btMLCPSolver::btMLCPSolver;
    int SystemRows() const { return m_A.rows(); }
};

class BulletStack {
public:
    BulletStack(int boxes, btMLCPSolverInterface* mlcp)
        : solver_(mlcp), world_(&dispatcher_, &broadphase_, &solver_, &configuration_) {
        world_.setGravity(btVector3(0, 0, 0));
        btContactSolverInfo& info = world_.getSolverInfo();
        info.m_timeStep = kPassDt;
        // The four points of a face make the system singular: without a little regularisation Dantzig gives
        // up and the solver falls back to 10 sequential-impulse iterations, which leave the stack falling.
        info.m_globalCfm = 1e-6f;
        Add(0.0f, ground_shape_, btVector3(0, -0.5f, 0));
        btVector3 inertia;
        box_shape_.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < boxes; ++i) Add(1.0f, box_shape_, btVector3(0, static_cast<float>(i) + 0.5f, 0));
        for (auto& body : bodies_) {
            body->setFriction(0.0f);
            body->setRestitution(0.0f);
            start_.push_back(body->getWorldTransform());
            objects_.push_back(body.get());
        }
        world_.performDiscreteCollisionDetection();
        for (int i = 0; i < dispatcher_.getNumManifolds(); ++i)
            manifolds_.push_back(dispatcher_.getManifoldByIndexInternal(i));
    }
    ~BulletStack() {
        for (auto& body : bodies_) world_.removeRigidBody(body.get());
    }
    BulletStack(const BulletStack&) = delete;
    BulletStack& operator=(const BulletStack&) = delete;

    int points() const {
        int n = 0;
        for (const btPersistentManifold* m : manifolds_) n += m->getNumContacts();
        return n;
    }
    int SystemRows() const { return solver_.SystemRows(); }
    int Fallbacks() const { return solver_.getNumFallbacks(); }

    void Reset() {
        for (std::size_t i = 1; i < bodies_.size(); ++i) {
            btRigidBody& body = *bodies_[i];
            body.setWorldTransform(start_[i]);
            body.setLinearVelocity(btVector3(0, kPassFall, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
        }
        // The impulses are written back to the points (for the check); none is carried into the next pass.
        for (btPersistentManifold* m : manifolds_) {
            for (int k = 0; k < m->getNumContacts(); ++k) {
                btManifoldPoint& p = m->getContactPoint(k);
                p.m_appliedImpulse = p.m_appliedImpulseLateral1 = p.m_appliedImpulseLateral2 = 0.0f;
            }
        }
    }
    void Pass() {
        solver_.solveGroup(objects_.data(), static_cast<int>(objects_.size()), manifolds_.data(),
                           static_cast<int>(manifolds_.size()), nullptr, 0, world_.getSolverInfo(), nullptr,
                           &dispatcher_);
    }

    // Bullet's contact conditions: no contact point still closes (its rows aim at a separation speed of 0
    // for touching points).
    void Check(const char* who, int boxes) const {
        float lowest = 3.4e38f, ground_impulse = 0.0f;
        for (const btPersistentManifold* m : manifolds_) {
            const auto* a = static_cast<const btRigidBody*>(m->getBody0());
            const auto* b = static_cast<const btRigidBody*>(m->getBody1());
            for (int k = 0; k < m->getNumContacts(); ++k) {
                const btManifoldPoint& p = m->getContactPoint(k);
                const btVector3 va = a->getVelocityInLocalPoint(p.getPositionWorldOnA() - a->getCenterOfMassPosition());
                const btVector3 vb = b->getVelocityInLocalPoint(p.getPositionWorldOnB() - b->getCenterOfMassPosition());
                const float separation = (va - vb).dot(p.m_normalWorldOnB);
                if (!(separation >= kPassClosing)) {
                    qv_bench::Mismatch(who, __LINE__, "a contact still closes at " + std::to_string(separation));
                }
                if (a == bodies_.front().get() || b == bodies_.front().get()) ground_impulse += p.m_appliedImpulse;
            }
        }
        for (std::size_t i = 1; i < bodies_.size(); ++i)
            lowest = std::fmin(lowest, bodies_[i]->getLinearVelocity().y());
        CheckSupport(who, boxes, lowest, ground_impulse);
    }

private:
    void Add(float mass, btCollisionShape& shape, const btVector3& at) {
        btTransform pose;
        pose.setIdentity();
        pose.setOrigin(at);
        motions_.push_back(std::make_unique<btDefaultMotionState>(pose));
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f) shape.calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, motions_.back().get(), &shape, inertia);
        bodies_.push_back(std::make_unique<btRigidBody>(info));
        bodies_.back()->setActivationState(DISABLE_DEACTIVATION);
        world_.addRigidBody(bodies_.back().get());
    }

    btDefaultCollisionConfiguration configuration_;
    btCollisionDispatcher dispatcher_{&configuration_};
    btDbvtBroadphase broadphase_;
    MeasuredMLCPSolver solver_;
    btDiscreteDynamicsWorld world_;
    btBoxShape ground_shape_{btVector3(5.0f, 0.5f, 5.0f)};
    btBoxShape box_shape_{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btDefaultMotionState>> motions_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
    std::vector<btTransform> start_;
    std::vector<btCollisionObject*> objects_;
    std::vector<btPersistentManifold*> manifolds_;
};

template <class Mlcp>
void BulletPass(benchmark::State& state, const char* who) {
    const int boxes = static_cast<int>(state.range(0));
    Mlcp mlcp;
    BulletStack stack(boxes, &mlcp);
    QV_BENCH_CHECK_EQ(stack.points(), 4 * boxes, "contact points");
    for (auto _ : state) {
        state.PauseTiming();
        stack.Reset();
        state.ResumeTiming();
        stack.Pass();
    }
    state.counters["fallbacks"] = static_cast<double>(stack.Fallbacks());
    state.counters["rows"] = static_cast<double>(stack.SystemRows());
    stack.Check(who, boxes);
}

void BM_IslandPass_BulletMLCPDantzig(benchmark::State& state) { BulletPass<btDantzigSolver>(state, __func__); }
BENCHMARK(BM_IslandPass_BulletMLCPDantzig)->Arg(10)->Arg(25)->Unit(benchmark::kMicrosecond);

#endif

}  // namespace

BENCHMARK_MAIN();
