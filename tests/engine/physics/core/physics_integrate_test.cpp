// Mass properties, kinematic motion, the rotation integrator and joint placement.
#include "physics_TestSupport.h"

#include "tests/support/child_process.h"

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsMotion.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/system/diag/qv_Debug.h"
#include "engine/physics/core/qv_PhysError.h"

namespace {
using namespace qv_physics_test;

TEST_F(PhysicsTest, SetMassDerivesWhatIsLeftOut) {
    // A sphere of radius 1 in its 2 x 2 x 2 box.
    QV::Lump* sphere = BodyLump(1, false);
    qvForm* ball = qv_Form_New(QV_FORM_SPHERE);
    ball->sphere.radius = 1.0f;
    ball->sphere.centre = {0.0f, 0.0f, 0.0f};
    qv_Form_UpdateDerived(ball);
    Body(sphere)->shape = qv_Shape_CreateFromForm(ball);
    ball->Release();
    ASSERT_EQ(qv_Physics_SetMass(sphere, 3, 6.0f, 0.0f, nullptr, nullptr, false), 0);
    EXPECT_NEAR(Body(sphere)->density, 6.0f / 4.18879f, 1e-4f);
    EXPECT_EQ(Body(sphere)->centreOfMass.x, 0.0f);
    EXPECT_NEAR(Body(sphere)->inertia.x, 6.0f * 8.0f / 12.0f, 1e-5f);
    EXPECT_EQ(Body(sphere)->substance, 3);

    QV::Lump* bare = BodyLump(2, false);
    Body(bare)->velocity = {1, 1, 1};
    ASSERT_EQ(qv_Physics_SetMass(bare, 0, 6.0f, 0.0f, nullptr, nullptr, false), 0);
    EXPECT_EQ(Body(bare)->density, 1.0f);
    EXPECT_NEAR(Body(bare)->inertia.y, 1.0f, 1e-6f);  // mass / 6
    EXPECT_EQ(Body(bare)->velocity.x, 0.0f);

    const qvV3 centre{1, 2, 3}, moments{4, 5, 6};
    qv_Physics_SetMass(bare, 0, 2.0f, 7.0f, &centre, &moments, true);
    EXPECT_EQ(Body(bare)->density, 7.0f);
    EXPECT_EQ(Body(bare)->centreOfMass.z, 3.0f);
    EXPECT_EQ(Body(bare)->inertia.z, 6.0f);
}

// Giving a body a mass wakes it; a lump parked out of the world comes back, and the replay hears of that
// change, and of no other.
std::vector<QV::Lump*> g_recorded_out_of_world;

TEST_F(PhysicsTest, SetMassBringsAParkedLumpBackAndRecordsOnlyThatChange) {
    struct Case {
        const char* name;
        std::uint16_t poolFlags;
        std::uint16_t after;
        std::size_t records;
    };
    const Case cases[] = {
        {"out of the world", static_cast<std::uint16_t>(kQvLumpOutOfWorld | 0x1), 0x1, 1},
        {"in the world", 0x1, 0x1, 0},
    };
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    const qvDynamicsServices saved = services;
    services.recordOutOfWorld = [](QV::Lump* lump) { g_recorded_out_of_world.push_back(lump); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_recorded_out_of_world.clear();
        QV::Lump* lump = BodyLump(1);
        Body(lump)->frozen = 1;
        Body(lump)->atRest = 3;
        lump->poolFlags = c.poolFlags;
        ASSERT_EQ(qv_Physics_SetMass(lump, 0, 2.0f, 0.0f, nullptr, nullptr, false), 0);
        EXPECT_EQ(Body(lump)->frozen, 0);
        EXPECT_EQ(Body(lump)->atRest, 0);
        EXPECT_EQ(lump->poolFlags, c.after);
        EXPECT_EQ(g_recorded_out_of_world.size(), c.records);
    }
    services = saved;
}

TEST_F(PhysicsTest, KinematicPassTurnsMovesAndRests) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = Body(lump);
    body->inertia = {1, 1, 1};
    body->omega = {0, 10, 0};
    qv_Physics_KinematicPass(lump, true, 0.04f, true, false);
    // 0.4 rad about Y: the X axis row turns.
    EXPECT_NEAR(std::atan2(-body->worldMatrix.m[0][2], body->worldMatrix.m[0][0]), 0.4f, 1e-5f);
    EXPECT_EQ(body->frozen, 0);

    // Keeping momentum splits 0.4 rad into 3 midpoint pieces and keeps the spin of a symmetric body.
    qv_Physics_KinematicPass(lump, true, 0.04f, true, true);
    EXPECT_NEAR(body->omega.y, 10.0f, 1e-4f);

    // A tiny spin changes nothing and leaves the frozen state alone.
    body->omega = {0, 0.005f, 0};
    body->velocity = {0, 0, 0};
    const qvM34 before = body->worldMatrix;
    qv_Physics_KinematicPass(lump, true, 0.04f, true, true);
    EXPECT_EQ(std::memcmp(&before, &body->worldMatrix, sizeof before), 0);
    EXPECT_EQ(body->frozen, 1);  // neither moved nor turned: resting
}

TEST_F(PhysicsTest, KinematicRestCallbacksRunOncePerChange) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = Body(lump);
    static int rested = 0, woke = 0;
    rested = woke = 0;
    qvDynCallbackClass* rest = qv_DynCallbackClass_Create(nullptr, nullptr, [](void*, qvDynCallbackClass*, qvDynPendingList*, void*) {
        ++rested;
        return false;
    }, 0);
    qvDynCallbackClass* wake = qv_DynCallbackClass_Create(nullptr, nullptr, [](void*, qvDynCallbackClass*, qvDynPendingList*, void*) {
        ++woke;
        return false;
    }, 0);
    const void* run = reinterpret_cast<const void*>(std::uintptr_t{1});
    qv_DynCallback_Queue(qv_Physics_HolderOf(lump), g_qvDynLists[19], rest, false, run, nullptr);
    qv_DynCallback_Queue(qv_Physics_HolderOf(lump), g_qvDynLists[18], wake, false, run, nullptr);
    body->velocity = {1, 0, 0};
    qv_Physics_KinematicPass(lump, true, 0.04f, false, false);  // moving: not frozen before either
    body->velocity = {0, 0, 0};
    qv_Physics_KinematicPass(lump, true, 0.04f, false, false);  // came to rest
    qv_Physics_KinematicPass(lump, true, 0.04f, false, false);  // still resting
    EXPECT_EQ(rested, 1);
    body->velocity = {0, 1, 0};
    qv_Physics_KinematicPass(lump, true, 0.04f, false, false);  // moving again
    EXPECT_EQ(woke, 1);
    qv_DynCallback_ReleaseAllForTarget(qv_Physics_HolderOf(lump));
    qv_DynCallbackClass_Destroy(rest);
    qv_DynCallbackClass_Destroy(wake);
}

// A free body for the step's integrator: lump matrix as its target, unit impulse scale.
qvPhysicsObject* StepBody(PhysicsTest* test, QV::Lump* lump, const qvV3& inertia) {
    qvPhysicsObject* body = lump->physicsObject;
    (void)test;
    body->inertia = inertia;
    body->inverseInertia = {1.0f / inertia.x, 1.0f / inertia.y, 1.0f / inertia.z};
    body->impulseScale = 1.0f;
    return body;
}

TEST_F(PhysicsTest, RotationIntegratorSubStepsAndStillBodies) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = StepBody(this, lump, {1, 1, 1});
    body->omega = {0, std::sqrt(1e-7f) * 0.5f / 0.04f, 0};
    const qvM34 before = lump->localMatrix;
    qv_Physics_StepRotation(body, 0.04f);
    EXPECT_TRUE(body->stateFlags2 & kQvState2NotRotating);
    EXPECT_EQ(std::memcmp(&before, &lump->localMatrix, sizeof before), 0);

    // |w| dt = 1 rad about Y on a symmetric body: six 10-degree midpoint pieces land on 1 rad exactly.
    body->omega = {0, 25.0f, 0};
    qv_Physics_StepRotation(body, 0.04f);
    EXPECT_FALSE(body->stateFlags2 & kQvState2NotRotating);
    EXPECT_NEAR(std::atan2(-lump->localMatrix.m[0][2], lump->localMatrix.m[0][0]), 1.0f, 1e-3f);
}

TEST_F(PhysicsTest, RotationIntegratorNeverGainsEnergy) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = StepBody(this, lump, {1, 2, 3});
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spin(-20.0f, 20.0f);
    body->omega = {spin(random), spin(random), spin(random)};
    auto energy = [&] {
        return body->inertia.x * body->omega.x * body->omega.x + body->inertia.y * body->omega.y * body->omega.y +
               body->inertia.z * body->omega.z * body->omega.z;
    };
    for (int step = 0; step < 10000; ++step) {
        const float before = energy();
        qv_Physics_StepRotation(body, 0.04f);
        ASSERT_LE(energy(), before * (1.0f + 1e-6f)) << "step " << step;
    }
}

int g_reported = 0;
void RememberCode(int code, const char*) { g_reported = code; }

void CheckBadTypeWord(QV::Lump* lump) {
    qvPhysicsObject* body = lump->physicsObject;
    qv_SetContinueAfterError(true);
    qv_Physics_SetErrorHook(RememberCode);
    body->storedJoint->type = 0x0403;
    body->omega = qvV3{0.0f, 10.0f, 0.0f};
    const float before = lump->localMatrix.m[0][0];
    qv_Physics_AdvanceBody(body, 0.04f, false);
    EXPECT_EQ(g_reported, 5);
    EXPECT_EQ(lump->localMatrix.m[0][0], before);
}

TEST_F(PhysicsTest, StoredJointsPinAndTypeWordsAreChecked) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = StepBody(this, lump, {1, 1, 1});
    body->storedJoint = qv_PhysicsJoint_New();
    body->storedJoint->type = 3;  // linear kind 3: the anchor stays on its world point
    body->storedJoint->anchorA = {1, 0, 0};
    body->worldAnchor = {1, 0, 0};
    body->velocity = {5, 5, 5};
    qv_Physics_AdvanceBody(body, 0.04f, false);
    EXPECT_NEAR(lump->localMatrix.m[3][0], 0.0f, 1e-6f);
    EXPECT_NEAR(lump->localMatrix.m[3][1], 0.0f, 1e-6f);

    // A type word above 1023 is physics error 5 and the body is not turned.
    QV_RUN_IN_CHILD({ CheckBadTypeWord(lump); });
}

TEST_F(PhysicsTest, JointedChildrenAreCarriedOntoTheirAnchors) {
    QV::Lump* parent = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, parent, nullptr, nullptr, kQvPhysDynamic), 0);
    ASSERT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    StepBody(this, parent, {1, 1, 1});
    StepBody(this, child, {1, 1, 1});
    qvPhysicsJoint* joint = Body(child)->joint;
    joint->anchorA = {0, 1, 0};   // the child's top
    joint->anchorB = {0, -1, 0};  // the parent's bottom
    Body(parent)->velocity = {1, 0, 0};
    qv_Physics_Advance(Body(parent), 0.5f, false);
    // The ball joint (linear kind 3) puts the child's top on the parent's bottom.
    EXPECT_NEAR(parent->localMatrix.m[3][0], 0.5f, 1e-6f);
    EXPECT_NEAR(child->localMatrix.m[3][0], 0.5f, 1e-6f);
    EXPECT_NEAR(child->localMatrix.m[3][1], -2.0f, 1e-6f);
}

}  // namespace
