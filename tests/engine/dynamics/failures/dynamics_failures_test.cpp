// Joint failures, and the failures' start-up.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/dynamics_TestSupport.h"
#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/failures/qv_DynWorldJoints.h"
#include "engine/dynamics/failures/qv_InstanceLibrary.h"
#include "engine/dynamics/failures/qv_JointFailures.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/dynamics/joints/qv_DynJoints.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsText.h"
#include "engine/physics/diagnostics/qv_IslandDiagnostics.h"
#include "engine/physics/solver/qv_Impacts.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/objects/qv_CallbackRegistry.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// Joints that give way: bends locked again after the solve, the twist-snap's second failure, breaks of
// child and world joints (a borrowed world joint is only dropped), the named limit call-backs, detaching
// after the solve, and the sliding, spinning and no-twist world joints. The post-solve list is run the way
// the mechanics tick runs it after the world's step.
namespace {
using namespace qv_dynamics_test;

constexpr int kPostSolveList = 2;

class JointFailuresTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
        qv_Physics_GetDynamicsServices().placeHierarchy = qv_Physics_PlaceHierarchy;
        qv_JointFailures_RegisterHandlers();
        parent = BodyLump(1);
        ASSERT_EQ(qv_Physics_AddToWorld(world, parent, nullptr, nullptr, 0), 0);
        child = BodyLump(2);
        Place(child, 0, 2, 0);
        ASSERT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, 0, kQvJointTypeBall), 0);
    }
    void TearDown() override {
        for (QV::Lump* lump : lumps) {
            if (lump->physicsObject) qv_DynCallback_ReleaseAllForTarget(qv_Physics_HolderOf(lump));
            if (lump->physicsObject) qv_Physics_FreeRequests(lump);
            qv_Joint_ForgetSlidePlane(lump);
        }
        qv_DynHistory_Clear();
        qv_InstanceLibrary_Clear();
        qv_Physics_GetDynamicsServices().placeHierarchy = nullptr;
        DynamicsTest::TearDown();
        qv_Physics_ShutdownRequestPools();
    }
    static void Place(QV::Lump* lump, float x, float y, float z, float degrees = 90.0f) {
        qvM34 m;
        qv_Dyn_HeadingMatrix(&m, x, y, z, degrees);
        qv_Physics_PlaceHierarchy(lump, m);
    }
    static void RunPostSolve() { qv_DynCallback_RunList(qv_DynCallbackRegistry_List(kPostSolveList)); }
    static int PostSolveCount() { return qv_DynCallback_CountList(qv_DynCallbackRegistry_List(kPostSolveList)); }
    static qvIDynWeaknessConstraints* Handler(const char* name) {
        qvIDynWeaknessConstraints* handler = nullptr;
        EXPECT_TRUE(qv_InstanceLibrary_FindWeaknessConstraints(name, &handler)) << name;
        return handler;
    }
    static qvPhysicsJoint* JointOf(QV::Lump* a, QV::Lump* b) {
        qvPhysicsJoint* joint = nullptr;
        qv_Physics_GetJoint(a, b, &joint);
        return joint;
    }
    QV::Lump* parent = nullptr;
    QV::Lump* child = nullptr;
};

TEST_F(JointFailuresTest, ATorqueFailureBendsTheChildJointAndLocksItAgainAfterTheSolve) {
    ASSERT_EQ(qv_Physics_LockJointOrientation(child, parent), 0);
    qvIDynWeaknessConstraints* failure = Handler("ConstraintTorqueWeaknessCallBack");
    qv_JointWeakness_SetTorque(child, parent, 100.0f, failure);

    EXPECT_EQ(failure->OnLimit(child->physicsObject, parent->physicsObject, true, 10.0f, nullptr), kQvFailureChanged);
    EXPECT_EQ(qv_Physics_GetJointAngularState(child, parent), 0);  // free for the rest of the solve
    // The solve turns the child; right after it the joint locks in the bent pose.
    Place(child, 0, 2, 0, 60.0f);
    qv_JointWeakness_DisableTorque(child, parent);  // as a half that failed in the solve
    RunPostSolve();
    EXPECT_EQ(qv_Physics_GetJointAngularState(child, parent), 3);
    EXPECT_EQ(JointOf(child, parent)->weakness->angular.disabled, 0);
    qvM34 inverse, bent;
    qv_M34_Invert(&inverse, parent->physicsObject->worldMatrix);
    qv_M34_Mul(&bent, child->physicsObject->worldMatrix, inverse);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(child->physicsObject->localToParent.m[i][j], bent.m[i][j], 1e-5f);
    }
    EXPECT_EQ(PostSolveCount(), 0);  // the re-lock ran once
}

TEST_F(JointFailuresTest, ABendWhoseJointBreaksInTheSameSolveEnablesTheChildJointsTorqueAgain) {
    ASSERT_EQ(qv_Physics_LockJointOrientation(child, parent), 0);
    qvIDynWeaknessConstraints* failure = Handler("ConstraintTorqueWeaknessCallBack");
    qv_JointWeakness_SetTorque(child, parent, 100.0f, failure);
    qv_JointWeakness_SetForce(child, parent, 100.0f, failure);
    qvPhysicsJoint* joint = JointOf(child, parent);
    ASSERT_NE(joint, nullptr);

    EXPECT_EQ(failure->OnLimit(child->physicsObject, parent->physicsObject, true, 10.0f, nullptr), kQvFailureChanged);
    qv_JointWeakness_DisableTorque(child, parent);  // as a half that failed in the solve
    // Later in the same solve the force half gives way: the child (a pooled part) leaves its parent.
    child->poolIndex = 1;
    EXPECT_EQ(failure->OnLimit(child->physicsObject, parent->physicsObject, false, 10.0f, nullptr), kQvFailureChanged);
    ASSERT_EQ(child->physicsObject->parentLump, nullptr);
    ASSERT_TRUE(child->poolFlags & kQvLumpBrokenFree);
    ASSERT_EQ(child->physicsObject->joint, joint);  // kept, unlocked
    RunPostSolve();
    EXPECT_EQ(joint->weakness->angular.disabled, 0);
    EXPECT_EQ(PostSolveCount(), 0);
    child->poolIndex = 0;
    child->poolFlags = 0;
}

TEST_F(JointFailuresTest, ATwistSnapJointBreaksOnItsSecondTorqueFailure) {
    ASSERT_EQ(qv_Physics_LockJointOrientation(child, parent), 0);
    qvIDynWeaknessConstraints* snap = Handler("RemoveAngularConstraintsForAFrameWithTwistSnap");
    const std::size_t filed = qv_DynHistory_Count();

    EXPECT_EQ(snap->OnLimit(child->physicsObject, parent->physicsObject, true, 1.0f, nullptr), kQvFailureChanged);
    EXPECT_EQ(qv_Physics_GetJointAngularState(child, parent), 1);  // only the twist is held
    EXPECT_EQ(child->physicsObject->parentLump, parent);
    EXPECT_EQ(snap->OnLimit(child->physicsObject, parent->physicsObject, true, 1.0f, nullptr), kQvFailureChanged);
    EXPECT_EQ(child->physicsObject->parentLump, nullptr);  // broken off
    EXPECT_EQ(qv_DynHistory_Count(), filed + 1);

    // The no-twist bend of the plain class ignores a joint already down to its twist.
    QV::Lump* other = BodyLump(3);
    Place(other, 3, 0, 0);
    ASSERT_EQ(qv_Physics_AttachChild(parent, other, nullptr, nullptr, 0, kQvJointTypeBall), 0);
    ASSERT_EQ(qv_Physics_LockJointOrientation(other, parent), 0);
    qvIDynWeaknessConstraints* noTwist = Handler("ConstraintTorqueWeaknessNoTwistCallBack");
    EXPECT_EQ(noTwist->OnLimit(other->physicsObject, parent->physicsObject, true, 1.0f, nullptr), kQvFailureChanged);
    EXPECT_EQ(noTwist->OnLimit(other->physicsObject, parent->physicsObject, true, 1.0f, nullptr), kQvFailureNone);
    EXPECT_EQ(other->physicsObject->parentLump, parent);
}

TEST_F(JointFailuresTest, BreakingAWorldJointFilesItUnlessTheJointIsBorrowed) {
    QV::Lump* owner = BodyLump(3);
    QV::Lump* borrower = BodyLump(4);
    ASSERT_EQ(qv_Physics_LockJointLinear(owner, nullptr), 0);
    qvPhysicsJoint* shared = owner->physicsObject->storedJoint;
    ASSERT_NE(shared, nullptr);
    borrower->physicsObject->storedJoint = shared;
    borrower->physicsObject->ownership |= kQvPhysBorrowedStoredJoint;

    const std::size_t filed = qv_DynHistory_Count();
    EXPECT_EQ(BreakJoint(borrower, nullptr, nullptr, 0.0f, 0.0f, nullptr), kQvFailureChanged);
    EXPECT_EQ(borrower->physicsObject->storedJoint, nullptr);
    EXPECT_EQ(borrower->physicsObject->ownership & kQvPhysBorrowedStoredJoint, 0u);
    EXPECT_EQ(qv_Joint_LinearState(*shared), 3);  // the owner's joint is untouched
    EXPECT_EQ(qv_DynHistory_Count(), filed);

    EXPECT_EQ(BreakJoint(owner, nullptr, nullptr, 0.0f, 0.0f, nullptr), kQvFailureChanged);
    EXPECT_EQ(shared->type, 0);
    EXPECT_EQ(shared->jointFlags & 2, 2);
    EXPECT_EQ(qv_DynHistory_Count(), filed + 1);
}

TEST_F(JointFailuresTest, TheLimitCallBacksAndDetachingAfterTheSolve) {
    ASSERT_EQ(qv_JointFailures_RegisterCallBacks(), 0);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("BreakJoint"), reinterpret_cast<qvNamedCallback>(&BreakJoint));
    EXPECT_EQ(qv_CallbackRegistry_FindByName("ConstraintTorqueWeaknessCallBack"),
              reinterpret_cast<qvNamedCallback>(&qv_Joint_BendOnLimit));

    // A lump whose free joint is recorded as broken does not bend.
    child->poolIndex = 1;
    child->poolFlags |= kQvLumpFreeJointBroken;
    EXPECT_EQ(qv_Joint_BendOnLimit(child, parent, nullptr, 1.0f, 2.0f, nullptr), kQvFailureNone);
    EXPECT_EQ(PostSolveCount(), 0);
    child->poolIndex = 0;
    child->poolFlags = 0;
    EXPECT_EQ(qv_Joint_BendOnLimit(child, parent, nullptr, 1.0f, 2.0f, nullptr), kQvFailureChanged);
    EXPECT_EQ(PostSolveCount(), 1);
    RunPostSolve();

    qv_JointLimit_AddEmpty(child, parent);
    EXPECT_EQ(qv_Joint_DetachAfterSolve(child, parent), kQvFailureChanged);
    EXPECT_EQ(JointOf(child, parent)->limits, nullptr);
    EXPECT_EQ(child->physicsObject->parentLump, parent);  // still jointed during the solve
    const std::uint32_t game_bit = child->physicsObject->flags & kQvPhysGameBit400;
    RunPostSolve();
    EXPECT_EQ(child->physicsObject->parentLump, nullptr);
    // A ghost for its next step: a bit of the state word, which the dynamics flag word does not stand in for.
    EXPECT_NE(child->physicsObject->stateFlags & kQvStateGhost, 0u);
    EXPECT_EQ(child->physicsObject->flags & kQvPhysGameBit400, game_bit);
    qv_CallbackRegistry_Clear();
}

TEST_F(JointFailuresTest, ASlidingJointPastItsPlaneIsHeldAtOnce) {
    QV::Lump* lump = BodyLump(3);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    Place(lump, 5, 0, 0);
    const qvV4 plane = {1.0f, 0.0f, 0.0f, 2.0f};
    qv_Physics_SetSlidingWorldJoint(lump, {1, 0, 0}, 3.0f, plane, 0.0f, 50.0f);
    EXPECT_EQ(qv_Physics_GetJointLinearState(lump, nullptr), 3);
    EXPECT_EQ(lump->physicsObject->requests, nullptr);  // never driven
    EXPECT_EQ(PostSolveCount(), 0);
    qvIDynWeaknessConstraints* handler = nullptr;
    float threshold = 0.0f;
    qv_JointWeakness_GetForce(lump, nullptr, &threshold, &handler);
    EXPECT_EQ(handler, Handler("ConstraintWeaknessSlideFailure"));
    EXPECT_EQ(threshold, 50.0f);

    // Before its plane it is driven until it gets there.
    QV::Lump* slider = BodyLump(4);
    ASSERT_EQ(qv_Physics_AddToWorld(world, slider, nullptr, nullptr, 0), 0);
    Place(slider, 0, 0, 0);
    qv_Physics_SetSlidingWorldJoint(slider, {1, 0, 0}, 3.0f, plane, 0.0f, 0.0f);
    const auto* request = static_cast<const qvMotionRequest*>(slider->physicsObject->requests);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->kind, 6);
    EXPECT_EQ(request->vector.x, 3.0f);
    EXPECT_NE(qv_Physics_GetJointLinearState(slider, nullptr), 3);
    RunPostSolve();
    EXPECT_EQ(PostSolveCount(), 1);  // not there yet
    Place(slider, 2.5f, 0, 0);
    RunPostSolve();
    EXPECT_EQ(PostSolveCount(), 0);
    EXPECT_EQ(qv_Physics_GetJointLinearState(slider, nullptr), 3);
    qvV4 kept{};
    EXPECT_TRUE(qv_Joint_GetSlidePlane(slider, &kept));
    EXPECT_EQ(kept.w, 2.0f);
}

TEST_F(JointFailuresTest, ASpinningJointRequestsItsTurnRateAboutItsAxis) {
    QV::Lump* lump = BodyLump(3);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    Place(lump, 0, 0, 0);
    qv_Physics_SetSpinningWorldJoint(lump, {0, 0, 1}, 0.5f, 0.0f, 20.0f);
    const auto* request = static_cast<const qvMotionRequest*>(lump->physicsObject->requests);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->kind, 9);
    EXPECT_NEAR(request->vector.z, 3.14159265f, 1e-5f);
    EXPECT_NEAR(request->vector.x, 0.0f, 1e-5f);
    EXPECT_EQ(qv_Physics_GetJointLinearState(lump, nullptr), 3);
    qvIDynWeaknessConstraints* handler = nullptr;
    qv_JointWeakness_GetTorque(lump, nullptr, nullptr, &handler);
    EXPECT_EQ(handler, Handler("ConstraintWeaknessSpinFailure"));

    // A force failure lets it go: the joint holds nothing, and the body flies on in air under gravity and
    // drag, its forces carried down its children.
    EXPECT_EQ(handler->OnLimit(lump->physicsObject, nullptr, false, 1.0f, nullptr), kQvFailureChanged);
    EXPECT_EQ(qv_Physics_GetJointLinearState(lump, nullptr), 0);
    EXPECT_EQ(qv_Physics_GetJointAngularState(lump, nullptr), 0);
    EXPECT_EQ(lump->physicsObject->requests, nullptr);
    const qvDynMediumBody* medium = qv_DynMedium_FindBody(lump);
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(medium->medium, qv_DynMedium_Air());
    EXPECT_EQ(medium->mode, kQvMediumGravity | kQvMediumDrag);
    EXPECT_EQ(medium->kind, 1);
    qv_DynMedium_RemoveBody(lump);
}

TEST_F(JointFailuresTest, ANoTwistWorldJointBreaksPastItsTiltAndAnUnknownHandlerLeavesNoRecord) {
    QV::Lump* lump = BodyLump(3);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    qv_Physics_SetNoTwistWorldJoint(lump, {0, 0.5f, 0}, 10.0f, 20.0f, 30.0f);
    qvPhysicsJoint* joint = lump->physicsObject->storedJoint;
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(qv_Joint_LinearState(*joint), 3);
    EXPECT_EQ(qv_Joint_AngularState(*joint), 3);
    ASSERT_NE(joint->limits, nullptr);
    EXPECT_EQ(joint->limits->kind, 1);
    EXPECT_FLOAT_EQ(joint->limits->value1, std::cos(30.0f * 0.017453292f));
    EXPECT_EQ(joint->limits->weakness, &BreakJoint);
    ASSERT_NE(joint->weakness, nullptr);
    EXPECT_EQ(joint->weakness->angular.weaknessObject, Handler("ConstraintTorqueWeaknessNoTwistCallBack"));

    qv_InstanceLibrary_Clear();
    QV::Lump* bare = BodyLump(4);
    ASSERT_EQ(qv_Physics_AddToWorld(world, bare, nullptr, nullptr, 0), 0);
    qv_Physics_SetNoTwistWorldJoint(bare, {0, 0, 0}, 10.0f, 20.0f, 30.0f);
    ASSERT_NE(bare->physicsObject->storedJoint, nullptr);
    EXPECT_EQ(bare->physicsObject->storedJoint->weakness, nullptr);  // both halves null: freed
}

}  // namespace

// Dynamics start-up and shut-down (each scenario in a child process): the failure handlers and named
// limit call-backs registered by name, the instance library's answers, the text files' look-up of a
// handler, the breakables made by name, the physics' text and dump using the descriptions' shape block,
// bounce events played back into the impact records, a failing initialiser, and a shut-down before any
// start-up.
namespace {

// Something named in the library that is not a failure handler.
class PlainInstance : public qvIInstanceLibraryBase {};

void Marker() {}

TEST(DynamicsStartUp, RegistersTheFailureHandlersAndLimitCallBacksByName) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_Dynamics_IsStarted());
        qvIDynWeaknessConstraints* force = nullptr;
        qvIDynWeaknessConstraints* torque = nullptr;
        QV_CHILD_CHECK(qv_InstanceLibrary_FindWeaknessConstraints("ConstraintForceWeaknessCallBack", &force));
        QV_CHILD_CHECK(qv_InstanceLibrary_FindWeaknessConstraints("ConstraintTorqueWeaknessCallBack", &torque));
        QV_CHILD_CHECK(dynamic_cast<qvJointFailure*>(force) != nullptr);
        QV_CHILD_CHECK(dynamic_cast<qvJointFailure*>(torque) != nullptr);
        QV_CHILD_CHECK(force != torque);
        const char* names[] = {"ConstraintTorqueWeaknessNoTwistCallBack", "ConstraintWeaknessSpinFailure",
                               "ConstraintWeaknessSlideFailure", "BreakJoint", "RemoveAngularConstraintsForAFrame",
                               "RemoveAngularConstraintsForAFrameNoTwist",
                               "RemoveAngularConstraintsForAFrameWithTwistSnap"};
        for (const char* name : names) QV_CHILD_CHECK(qv_InstanceLibrary_WeaknessOf(name) != nullptr);
        QV_CHILD_CHECK(dynamic_cast<qvBreakJoint*>(qv_InstanceLibrary_WeaknessOf("BreakJoint")) != nullptr);
        // The text files find a handler through the physics' slot.
        QV_CHILD_CHECK(qv_Physics_GetDynamicsServices().findWeaknessClass("BreakJoint") ==
                       qv_InstanceLibrary_WeaknessOf("BreakJoint"));
        QV_CHILD_CHECK(qv_CallbackRegistry_FindByName("BreakJoint") == reinterpret_cast<qvNamedCallback>(&BreakJoint));
        QV_CHILD_CHECK(qv_CallbackRegistry_FindByName("ConstraintTorqueWeaknessCallBack") ==
                       reinterpret_cast<qvNamedCallback>(&qv_Joint_BendOnLimit));

        // A name bound to something else: found, with no handler. An unknown name: not found.
        qv_InstanceLibrary_Register("PedestrianLimb", new PlainInstance());
        qvIDynWeaknessConstraints* handler = force;
        QV_CHILD_CHECK(qv_InstanceLibrary_FindWeaknessConstraints("PedestrianLimb", &handler));
        QV_CHILD_CHECK(handler == nullptr);
        handler = force;
        QV_CHILD_CHECK(!qv_InstanceLibrary_FindWeaknessConstraints("NoSuchHandler", &handler));
        QV_CHILD_CHECK(handler == nullptr);

        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        QV_CHILD_CHECK(!qv_Dynamics_IsStarted());
        QV_CHILD_CHECK(qv_InstanceLibrary_Find("BreakJoint") == nullptr);
        QV_CHILD_CHECK(qv_CallbackRegistry_FindByName("BreakJoint") == nullptr);
        QV_CHILD_CHECK(qv_Physics_GetDynamicsServices().findWeaknessClass == nullptr);
    });
}

TEST(DynamicsStartUp, BreakablesShapeTextsAndBouncesAreWiredIn) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        qvIDynBreakableObject* breakable = nullptr;
        qvDynCreationParameters parameters{"break_impulse 4", nullptr};
        QV_CHILD_CHECK(qv_ClassFactory_CreateBreakable("qvDynBreakableReplace", &parameters, &breakable, nullptr));
        QV_CHILD_CHECK(dynamic_cast<qvDynBreakableReplace*>(breakable) != nullptr);
        breakable->Release();
        QV_CHILD_CHECK(qv_ClassFactory_CreateBreakable("qvDynBreakableDisappear", &parameters, &breakable, nullptr));
        QV_CHILD_CHECK(static_cast<qvDynBreakableDisappear*>(breakable)->breakImpulse == 4.0f);
        breakable->Release();

        // The physics' object text reads its shape lines with the descriptions' shape block...
        qvScript* script = qv_Scripting_FromString(
            "crate\r\n5\r\n0\r\n0,0,0\r\n1,1,1\r\n"
            "Steel\r\n1\r\nSphere\r\n0,0,0\r\n2\r\n(no_joint)\r\n(no_joint)\r\n");
        QV::Lump* lump = nullptr;
        QV_CHILD_CHECK(qv_PhysicsObject_ReadText(script, &lump) == 0);
        qv_Scripting_Close(script);
        QV_CHILD_CHECK(lump && lump->physicsObject && lump->physicsObject->shape);
        QV_CHILD_CHECK(lump->physicsObject->shape->forms->type == QV_FORM_SPHERE);
        // ... and the island dump prints a body's shape with its writer.
        const std::string dump = qv_Island_DumpText(lump->physicsObject);
        QV_CHILD_CHECK(dump.find("<shape>\nSteel\r\n1\r\nSphere\r\n") != std::string::npos);

        // A recorded body's bounce travels through the timed events and comes back to its impact records.
        qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
        QV_CHILD_CHECK(services.postBounceEvent != nullptr);
        const qvBounceEvent bounce{lump, nullptr, lump, 1.0f, 0.5f, {0.0f, 3.0f, 0.0f}, {}, {}};
        services.postBounceEvent(&bounce);
        QV_CHILD_CHECK(qv_PhysForce_Impacts(lump->physicsObject) == nullptr);
        qv_DynEvents_PlayAt(qv_Time_GetMechanicsMs());
        const qvImpactRecord* record = qv_PhysForce_Impacts(lump->physicsObject);
        QV_CHILD_CHECK(record && record->lumpA == lump && record->pending.y == 3.0f);
        QV_CHILD_CHECK(qv_PhysForce_ImpactsPending());

        qv_Lump_DestroyPhysics(lump, true);
        delete lump;

        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        QV_CHILD_CHECK(services.postBounceEvent == nullptr);
        QV_CHILD_CHECK(qv_Physics_GetDynamicsServices().readShape == nullptr);
        QV_CHILD_CHECK(qv_Physics_GetDynamicsServices().writeShapeText == nullptr);
    });
}

TEST(DynamicsStartUp, AShutDownBeforeStartUpTouchesNothing) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_CallbackRegistry_Add(Marker, "Marker") == 0);
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        QV_CHILD_CHECK(qv_CallbackRegistry_FindByName("Marker") == Marker);
        QV_CHILD_CHECK(!qv_Dynamics_IsStarted());
    });
}

TEST(DynamicsStartUp, AFailingInitialiserEndsStartUpWithItsResult) {
    QV_RUN_IN_CHILD({
        // Every pool slot taken: the controller's pools cannot be made.
        while (qv_MemPool_Create(8, 1, 1) != 0) {
        }
        const int code = qv_Dynamics_Startup();
        QV_CHILD_CHECK(code != 0);
        QV_CHILD_CHECK(!qv_Dynamics_IsStarted());
        QV_CHILD_CHECK(qv_InstanceLibrary_Find("BreakJoint") == nullptr);  // later steps never ran
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

}  // namespace
