// Joints as the dynamics layer builds them: anchors (and the ball joint's move), the state machine of the
// linear axes, the hinge and limited joints, limit lists (order, removal, borrowed lists), the ranged ball
// joint's limits, the weakness record's life and copies of a template's joints.
#include "engine/dynamics/dynamics_TestSupport.h"

#include <cmath>
#include <vector>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/failures/qv_JointFailures.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/dynamics/joints/qv_DynJoints.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Debug.h"
#include "support/child_process.h"

namespace {
using namespace qv_dynamics_test;

class JointsTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        // What dynamics start-up installs for the ball joint's move.
        qv_Physics_GetDynamicsServices().placeHierarchy = qv_Physics_PlaceHierarchy;
        a = BodyLump(1);
        b = BodyLump(2);
    }
    void TearDown() override {
        // Welds remember the local matrix through a configuration event in the undo history.
        qv_DynHistory_Clear();
        qv_Physics_GetDynamicsServices().placeHierarchy = nullptr;
        DynamicsTest::TearDown();
    }
    static void Place(QV::Lump* lump, qvV3 at) {
        qvM34 m = *qv_M34_Identity();
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
        qv_Physics_PlaceHierarchy(lump, m);
    }
    static qvV3 Where(QV::Lump* lump) {
        const qvM34& m = lump->physicsObject->worldMatrix;
        return {m.m[3][0], m.m[3][1], m.m[3][2]};
    }
    static qvPhysicsJoint* JointOf(QV::Lump* lump, QV::Lump* partner) {
        qvPhysicsJoint* joint = nullptr;
        qv_Physics_GetJoint(lump, partner, &joint);
        return joint;
    }
    static std::vector<qvPhysicsJointLimit*> Limits(const qvPhysicsJoint* joint) {
        std::vector<qvPhysicsJointLimit*> out;
        for (qvPhysicsJointLimit* l = joint ? joint->limits : nullptr; l; l = l->next) out.push_back(l);
        return out;
    }
    QV::Lump* a = nullptr;
    QV::Lump* b = nullptr;
};

void ExpectNear(const qvV3& got, const qvV3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST_F(JointsTest, AWorldJointWithoutAnchorsHoldsTheBodyWhereItIs) {
    Place(a, {1, 2, 3});
    ASSERT_EQ(qv_Physics_SetJointAnchors(a, nullptr, nullptr, nullptr), 0);
    qvPhysicsJoint* joint = JointOf(a, nullptr);
    ASSERT_NE(joint, nullptr);
    ExpectNear(joint->anchorA, {0, 0, 0});
    ExpectNear(joint->anchorB, {1, 2, 3});
    ExpectNear(a->physicsObject->worldAnchor, {1, 2, 3});
    // One anchor given: the other is the same world point seen from the other side.
    const qvV3 child{0.5f, 0, 0};
    ASSERT_EQ(qv_Physics_SetJointAnchors(a, nullptr, &child, nullptr), 0);
    ExpectNear(joint->anchorB, {1.5f, 2, 3});
    EXPECT_EQ(qv_Physics_SetJointAnchorsIfBody(nullptr, nullptr, nullptr, nullptr), kQvPhysErrNoBody);
    QV::Lump bodiless("bodiless");
    EXPECT_EQ(qv_Physics_GetJointLinearState(a, &bodiless), kQvPhysErrNoBody);
}

TEST_F(JointsTest, BallJointAnchorsMeetByMovingAUnlessKeptOrReplaying) {
    const qvV3 child{1, 0, 0}, partner{-1, 0, 0};
    struct Case {
        const char* name;
        bool keep;
        bool replaying;
        qvV3 expected;
    } cases[] = {{"moves", false, false, {3, 0, 0}}, {"keep-position flag", true, false, {0, 0, 0}},
                 {"replay playing back", false, true, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(a, {0, 0, 0});
        Place(b, {5, 0, 0});
        a->physicsObject->jointFlags = c.keep ? kQvBodyJointKeepPosition : 0u;
        ASSERT_EQ(qv_Physics_LockJointLinear(a, b), 0);  // a ball joint first, so that the anchors must meet
        if (c.replaying) {
            LiveFrame();
            LiveFrame();
            ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
        }
        ASSERT_EQ(qv_Physics_SetBallJoint(a, b, &child, &partner), 0);
        if (c.replaying) qv_AR_StopPlayback();
        ExpectNear(Where(a), c.expected);
        EXPECT_EQ(qv_Physics_GetJointLinearState(a, b), 3);
        qv_Physics_ReleaseJoint(a, b);
    }
    // Re-anchoring keeps the body where it is from then on and fills the missing anchor from the joint.
    Place(a, {0, 0, 0});
    qv_Physics_SetBallJoint(a, b, &child, &partner);
    Place(a, {0, 0, 0});
    const qvV3 moved{2, 0, 0};
    ASSERT_EQ(qv_Physics_ReanchorJoint(a, b, &moved, nullptr), 0);
    ExpectNear(Where(a), {0, 0, 0});
    ExpectNear(JointOf(a, b)->anchorB, partner);
    EXPECT_NE(a->physicsObject->jointFlags & kQvBodyJointKeepPosition, 0u);
}

TEST_F(JointsTest, LinearAxesRaiseTheStateAndTheThirdIsNotStored) {
    const qvV3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    ASSERT_EQ(qv_Physics_AddJointLinearAxis(a, nullptr, x), 0);
    qvPhysicsJoint* joint = JointOf(a, nullptr);
    EXPECT_EQ(qv_Joint_LinearState(*joint), 1);
    qv_Physics_AddJointLinearAxis(a, nullptr, y);
    EXPECT_EQ(qv_Joint_LinearState(*joint), 2);
    ExpectNear(joint->linearAxis3, z);
    qv_Physics_AddJointLinearAxis(a, nullptr, {5, 5, 5});
    EXPECT_EQ(qv_Joint_LinearState(*joint), 3);
    ExpectNear(joint->linearAxis1, x);
    ExpectNear(joint->linearAxis2, y);
    qv_Physics_AddJointLinearAxis(a, nullptr, {7, 7, 7});  // a fourth changes nothing
    EXPECT_EQ(qv_Joint_LinearState(*joint), 3);
    ExpectNear(joint->linearAxis3, z);

    // Parallel directions would make a NaN axis: a unit perpendicular is used instead.
    qv_Physics_FreeJoint(a, nullptr);
    qv_Physics_AddJointLinearAxis(a, nullptr, x);
    qv_Physics_AddJointLinearAxis(a, nullptr, x);
    EXPECT_FALSE(qv_V3_IsNonFinite(joint->linearAxis3));
    EXPECT_NEAR(qv_V3_Length(joint->linearAxis3), 1.0f, 1e-5f);
    EXPECT_NEAR(qv_V3_Dot(joint->linearAxis3, x), 0.0f, 1e-5f);
}

TEST_F(JointsTest, HingeAndLimitedJoints) {
    const qvV3 up{0, 1, 0}, ahead{0, 0, 1}, side{1, 0, 0};
    ASSERT_EQ(qv_Physics_SetHingeJoint(a, b, nullptr, nullptr, nullptr, &up), 0);
    qvPhysicsJoint* joint = JointOf(a, b);
    EXPECT_EQ(qv_Joint_LinearState(*joint), 3);
    EXPECT_EQ(qv_Joint_AngularState(*joint), 2);
    ExpectNear(joint->thirdAxisA, up);
    ExpectNear(joint->thirdAxisB, up);  // carried through the two (equal) placements
    EXPECT_NEAR(qv_V3_Dot(joint->angularAxis1, up), 0.0f, 1e-6f);
    EXPECT_NEAR(qv_V3_Dot(joint->angularAxis2, up), 0.0f, 1e-6f);

    qv_JointLimit_AddSlideRange(a, b, -1.0f, &side, 1.0f);  // replaced by the limited joint's own
    ASSERT_EQ(qv_Physics_SetLimitedJoint(a, b, nullptr, nullptr, &up, &up, &ahead, &ahead, 30.0f), 0);
    const std::vector<qvPhysicsJointLimit*> limits = Limits(joint);
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_EQ(limits[0]->kind, kQvLimitDirectionPair);
    EXPECT_EQ(limits[0]->value1, std::cos(30.0f * 0.017453292f));
    EXPECT_EQ(qv_Joint_AngularState(*joint), 2);
    EXPECT_EQ(qv_Joint_LinearState(*joint), 3);

    // A slider moves along one direction only, between the travels.
    ASSERT_EQ(qv_Physics_SetSliderJoint(a, b, 2.0f, side, 0.5f), 0);
    EXPECT_EQ(qv_Joint_LinearState(*joint), 2);
    EXPECT_EQ(qv_Joint_AngularState(*joint), 3);
    ASSERT_EQ(Limits(joint).size(), 1u);
    EXPECT_EQ(Limits(joint)[0]->kind, kQvLimitSlideRange);
    EXPECT_EQ(Limits(joint)[0]->value1, 2.0f);
    EXPECT_EQ(Limits(joint)[0]->value2, -0.5f);

    // A weld holds everything and has no limits.
    ASSERT_EQ(qv_Physics_WeldJoint(a, b), 0);
    EXPECT_EQ(static_cast<std::uint16_t>(joint->type), 0x0303);
    EXPECT_TRUE(Limits(joint).empty());
    // Releasing a secondary joint empties its slot.
    ASSERT_EQ(qv_Physics_ReleaseJoint(a, b), 0);
    EXPECT_FALSE(qv_Physics_HasSecondaryJoint(a));
    EXPECT_EQ(qv_Physics_ReleaseJoint(a, b), 0);  // no joint: nothing to do
}

TEST_F(JointsTest, LimitsKeepTheirOrderAndRemovingAnUnlistedOneIsAnError) {
    std::vector<qvPhysicsJointLimit*> made;
    for (int i = 0; i < 3; ++i) made.push_back(qv_JointLimit_AddCentredRange(a, nullptr, {1, 0, 0}, float(i), 1.0f));
    made.push_back(qv_JointLimit_AddEmpty(a, nullptr));
    qvPhysicsJoint* joint = JointOf(a, nullptr);
    EXPECT_EQ(Limits(joint), made);  // appended: the fourth is last
    EXPECT_EQ(made[1]->value2, 0.0f);
    EXPECT_EQ(made[1]->value1, 2.0f);
    made[2]->weaknessThreshold = 5.0f;
    qv_JointLimit_SetBreakOnLoad(made[2]);
    EXPECT_EQ(made[2]->weakness, &BreakJoint);
    EXPECT_EQ(made[2]->weaknessThreshold, 0.0f) << "any load breaks it";
    qv_JointLimit_SetBreakOnLoad(nullptr);
    ASSERT_EQ(qv_JointLimit_Remove(made[1]), 0);
    EXPECT_EQ(Limits(joint), (std::vector<qvPhysicsJointLimit*>{made[0], made[2], made[3]}));

    // A record of another joint's list: a programming error, and the list stays as it was.
    QV_EXPECT_FATAL_ERROR(
        {
            qvPhysicsJointLimit stray{};
            stray.joint = joint;
            qv_JointLimit_Remove(&stray);
        },
        "Unable to remove limit");
    qv_SetContinueAfterError(true);
    qvPhysicsJointLimit stray{};
    stray.joint = joint;
    qv_JointLimit_Remove(&stray);
    qv_SetContinueAfterError(false);
    EXPECT_EQ(Limits(joint), (std::vector<qvPhysicsJointLimit*>{made[0], made[2], made[3]}));
    EXPECT_EQ(qv_Physics_RemoveAllJointLimits(a, nullptr), 0);
    EXPECT_TRUE(Limits(joint).empty());
}

TEST_F(JointsTest, BorrowedLimitsAreLetGoNotFreed) {
    qv_JointLimit_AddCentredRange(a, nullptr, {1, 0, 0}, 0.0f, 1.0f);
    qv_JointLimit_AddCentredRange(a, nullptr, {0, 1, 0}, 0.0f, 1.0f);
    qvPhysicsJoint* templ = JointOf(a, nullptr);
    // A pooled body's own joint that only borrows the template's list.
    qv_Physics_GetOrCreateJoint(b, nullptr, &templ);
    templ = JointOf(a, nullptr);
    qvPhysicsJoint* own = JointOf(b, nullptr);
    own->limits = templ->limits;
    b->physicsObject->ownership |= kQvPhysBorrowedStoredJointLimits;
    EXPECT_TRUE(qv_Physics_AreJointLimitsBorrowed(b, nullptr));
    EXPECT_FALSE(qv_Physics_AreJointLimitsBorrowed(a, nullptr));
    ASSERT_EQ(qv_Physics_ClearJointLimitsUnlessBorrowed(b, nullptr), 0);
    EXPECT_EQ(own->limits, nullptr);
    EXPECT_EQ(Limits(templ).size(), 2u);
    // Borrowed once more, then the body goes: the template's list survives it.
    own->limits = templ->limits;
    ASSERT_EQ(qv_Physics_RemoveJointLimits(b), 0);
    EXPECT_FALSE(qv_Physics_HasWorldJoint(b));
    EXPECT_EQ(Limits(templ).size(), 2u);
}

TEST_F(JointsTest, RangedBallJointOverHalfTurnsGetsOnePairAndTheCone) {
    const qvV3 axis2{0, 0, 1}, axis1{1, 0, 0};
    const qvRangedBallAxes axes{&axis2, &axis1, nullptr, nullptr};
    ASSERT_EQ(qv_Physics_SetRangedBallJoint(a, b, nullptr, nullptr, axes, {45.0f, -90.0f, 90.0f, -90.0f, 90.0f}), 0);
    const std::vector<qvPhysicsJointLimit*> limits = Limits(JointOf(a, b));
    ASSERT_EQ(limits.size(), 2u);
    EXPECT_EQ(limits[0]->kind, kQvLimitDirectionPair);
    EXPECT_EQ(limits[0]->value1, 0.0f);
    ExpectNear(limits[0]->u, axis2);
    ExpectNear(limits[0]->w, axis2);  // turned by 0 degrees about n
    EXPECT_EQ(limits[1]->kind, kQvLimitAngle);
    EXPECT_NEAR(limits[1]->value1, std::cos(45.0f * 0.017453292f), 1e-6f);
    EXPECT_EQ(qv_Physics_GetJointLinearState(a, b), 3);

    // Narrower ranges: a pair per bound, then the cone.
    ASSERT_EQ(qv_Physics_SetRangedBallJoint(a, b, nullptr, nullptr, axes, {30.0f, -20.0f, 40.0f, -10.0f, 10.0f}), 0);
    EXPECT_EQ(Limits(JointOf(a, b)).size(), 5u);
}

class SpyWeakness : public qvIDynWeaknessConstraints {
public:
    int OnLimit(qvPhysicsObject*, qvPhysicsObject*, bool, float, const qvHierarchyRowDescription*) override {
        return kQvConstraintKeep;
    }
};

TEST_F(JointsTest, TheWeaknessRecordLivesWhileAHalfHasAHandler) {
    SpyWeakness handler;
    float threshold = -1.0f;
    qvIDynWeaknessConstraints* got = &handler;
    EXPECT_FALSE(qv_JointWeakness_GetForce(a, nullptr, &threshold, &got));  // no joint yet
    EXPECT_EQ(threshold, 0.0f);
    EXPECT_EQ(got, nullptr);
    qv_Physics_SetJointAnchors(a, nullptr, nullptr, nullptr);
    qvPhysicsJoint* joint = JointOf(a, nullptr);

    qv_JointWeakness_SetForce(a, nullptr, 50.0f, &handler);
    ASSERT_NE(joint->weakness, nullptr);
    qv_JointWeakness_SetTorque(a, nullptr, 0.0f, nullptr);
    ASSERT_NE(joint->weakness, nullptr);  // the force half still has its handler
    EXPECT_TRUE(qv_JointWeakness_GetForce(a, nullptr, &threshold, &got));
    EXPECT_EQ(threshold, 50.0f);
    EXPECT_EQ(got, &handler);

    EXPECT_EQ(qv_JointWeakness_SetTorqueMultiplier(a, nullptr, 2.5f), 1);
    EXPECT_EQ(joint->weakness->angular.multiplier, &joint->weakness->angular.secondValue);
    EXPECT_TRUE(qv_JointWeakness_ClearTorqueMultiplier(joint));
    EXPECT_EQ(joint->weakness->angular.multiplier, nullptr);
    qv_JointWeakness_DisableTorque(a, nullptr);
    EXPECT_EQ(joint->weakness->angular.disabled, 1);

    qv_JointWeakness_SetForce(a, nullptr, 0.0f, nullptr);
    EXPECT_EQ(joint->weakness, nullptr);  // neither half has a handler: freed
    EXPECT_EQ(qv_JointWeakness_SetTorqueMultiplier(b, a, 1.0f), 0);  // no joint
}

TEST_F(JointsTest, CopiedJointsAreTheNewBodysOwn) {
    qv_JointLimit_AddCentredRange(a, nullptr, {1, 0, 0}, 0.0f, 1.0f);
    qv_JointLimit_AddCentredRange(a, nullptr, {0, 1, 0}, 0.0f, 2.0f);
    SpyWeakness handler;
    qv_JointWeakness_SetForce(a, nullptr, 10.0f, &handler);
    qvPhysicsJoint* templ = JointOf(a, nullptr);
    qv_Physics_LockJoint(a, nullptr);

    // The new body first shares the template's joint (as a clone does), then takes its own copy.
    templ->AddRef();
    b->physicsObject->storedJoint = templ;
    b->physicsObject->ownership |= kQvPhysBorrowedStoredJoint;
    qv_Physics_CopyJoints(b->physicsObject, a->physicsObject);
    qvPhysicsJoint* copy = JointOf(b, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, templ);
    EXPECT_FALSE(qv_Physics_IsJointBorrowed(b, nullptr));
    EXPECT_EQ(copy->type, templ->type);
    const std::vector<qvPhysicsJointLimit*> limits = Limits(copy);
    ASSERT_EQ(limits.size(), 2u);
    for (const qvPhysicsJointLimit* limit : limits) EXPECT_EQ(limit->joint, copy);
    EXPECT_EQ(limits[1]->value1, 2.0f);
    ASSERT_NE(copy->weakness, nullptr);
    EXPECT_NE(copy->weakness, templ->weakness);
    // One holder each: dropping the copy deletes it and leaves the template whole (the sanitizer build
    // catches a copy that kept the template's count).
    ASSERT_EQ(qv_Physics_RemoveJointLimits(b), 0);
    EXPECT_EQ(Limits(templ).size(), 2u);
}

}  // namespace

namespace {
// A figure's bone lump that carries a body jointed to a parent body is put where its joint meets the
// parent's anchor, keeping the rotation its bone gives it; the body's world matrix follows.
TEST_F(JointsTest, ABodyPlacedOnItsParentJointMeetsTheParentsAnchor) {
    Place(b, {5, 0, 0});
    ASSERT_EQ(qv_Physics_AddToWorld(world, b, nullptr, nullptr, 0), 0);
    const qvV3 partner{1, 0, 0}, child{0, -1, 0};
    ASSERT_EQ(qv_Physics_AttachChild(b, a, &partner, &child, 0, kQvJointTypeBall), 0);
    const auto place = qv_Lump_GetHooks().placeOnParentJoint;
    ASSERT_NE(place, nullptr) << "physics start-up installs the placement";

    qvM34 m = *qv_M34_Identity();
    m.m[0][0] = 0, m.m[0][1] = 1, m.m[1][0] = -1, m.m[1][1] = 0;  // a quarter turn about Z
    m.m[3][0] = 40, m.m[3][1] = 40, m.m[3][2] = 40;
    ASSERT_TRUE(place(a, &m));
    qvV3 at_child;
    qv_V3_MulM34To(&at_child, child, m);
    ExpectNear(at_child, {6, 0, 0});
    EXPECT_EQ(m.m[0][1], 1.0f) << "the rotation is kept";
    EXPECT_TRUE(qv_M34_Equal(a->physicsObject->worldMatrix, m));

    qvM34 untouched = m;
    EXPECT_FALSE(place(b, &untouched)) << "a body without a parent joint";
    EXPECT_TRUE(qv_M34_Equal(untouched, m));
}
}  // namespace
