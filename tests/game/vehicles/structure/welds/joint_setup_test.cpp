// Weld joints set up by kind: ranges nudged across zero, the hinge's reference, the ball joint re-centred,
// the limit checks, the location taken from the weld, and the answer a joint gives when it fails.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "game/vehicles/structure/welds/JointSetUp.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_structure_test::StructureTest;

TEST(JointLimits, ARangeTouchingZeroCrossesItAndTheHingeReferenceIsPerpendicular) {
    struct Nudge {
        float min, max, want_min, want_max;
    };
    for (const Nudge& n : {Nudge{0, 60, -1e-5f, 60}, Nudge{0, 0, 1e-5f, -1e-5f}, Nudge{-20, 0, -20, 1e-5f},
                           Nudge{5, 0, 5, -1e-5f}, Nudge{-3, 4, -3, 4}}) {
        float min = n.min, max = n.max;
        Joint_NudgeZeroLimits(&min, &max);
        EXPECT_EQ(min, n.want_min) << n.min << " " << n.max;
        EXPECT_EQ(max, n.want_max) << n.min << " " << n.max;
    }
    struct Reference {
        qvV3 axis, want;
    };
    for (const Reference& r : {Reference{{1, 0, 0}, {0, 0, 1}}, Reference{{0, 1, 0}, {0, 0, -1}},
                               Reference{{0.9f, 0.3f, 0.3f}, {-0.3f, 0, 0.9f}}}) {
        const qvV3 n = Joint_HingeReference(r.axis);
        EXPECT_EQ(n.x, r.want.x);
        EXPECT_EQ(n.y, r.want.y);
        EXPECT_EQ(n.z, r.want.z);
    }
}

class JointSetUp : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        AddLump("body");
        AddLump("lid", Lump("body"));
    }
    // Loads a lid hanging on one joint of the given text; the joint.
    CWeldJoint* LidJoint(const std::string& text) {
        vehicle = NewVehicle("Racer");
        EXPECT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/><PART name='lid'>"
                       "<WELD PARTNER='body'><JOINT NAME='j'>" + text + "</JOINT></WELD></PART></PART></ROOT>"),
                  0);
        return Part("lid")->welds[0]->jointSet->joints[0].get();
    }
};

TEST_F(JointSetUp, HingeRangesAndTheLocationFromTheWeld) {
    CWeldJoint* joint = LidJoint("CWeldJointParameters:Set_Hinge(true) CWeldJointParameters:Set_JointAxis(1, 0, 0)"
                                 " CWeldJointParameters:Set_MaxLimit(60)");
    EXPECT_EQ(joint->kind, kWeldJoint_Hinge);
    EXPECT_FLOAT_EQ(joint->halfRange, 30.000005f);
    EXPECT_EQ(joint->axis1.x, 1.0f);
    EXPECT_EQ(joint->body1Lump, Lump("lid")) << "a part hanging on its own joints is a body of its own";
    // JointLocation left at 10000 means the weld's centroid (the origin here): the own anchor is the lid's
    // origin in its own frame.
    EXPECT_EQ(joint->partnerAnchor.x, 0.0f);
    joint = LidJoint("CWeldJointParameters:Set_Hinge(true) CWeldJointParameters:Set_JointAxis(1, 0, 0)"
                     " CWeldJointParameters:Set_JointLocation(0, 2, 0)");
    EXPECT_FLOAT_EQ(joint->halfRange, -1e-5f);
    EXPECT_EQ(joint->partnerAnchor.y, 2.0f);
    // The reference in body 1 turned by -min/2 about the axis, in body 2 by max/2.
    EXPECT_NEAR(qv_V3_Dot(joint->second1, joint->axis1), 0.0f, 1e-6f);
    EXPECT_NEAR(qv_V3_Length(joint->second2), 1.0f, 1e-6f);
    // A hinge with no axis and no weld direction turns about X, and says so once.
    qv_test::LogCapture capture;
    joint = LidJoint("CWeldJointParameters:Set_Hinge(true)");
    EXPECT_EQ(joint->axis1.x, 1.0f);
    EXPECT_FALSE(std::isnan(joint->second1.x));
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Joint j has a zero direction; (1, 0, 0) is used"), 1);
}

TEST_F(JointSetUp, BallJointsAreReCentredAndTheirTwistRangeHasAFloor) {
    qv_test::LogCapture capture;
    CWeldJoint* joint = LidJoint("CWeldJointParameters:Set_BallJoint(true)"
                                 " CWeldJointParameters:Set_JointAxis(1, 0, 0) CWeldJointParameters:Set_JointNormal(0, 0, 1)"
                                 " CWeldJointParameters:Set_MinLimit(-120) CWeldJointParameters:Set_MaxLimit(30)"
                                 " CWeldJointParameters:Set_MinLimit2(-10) CWeldJointParameters:Set_MaxLimit2(10)"
                                 " CWeldJointParameters:Set_MinTwistLimit(5) CWeldJointParameters:Set_MaxTwistLimit(5)");
    EXPECT_EQ(joint->kind, kWeldJoint_BallNoTwist);
    EXPECT_FLOAT_EQ(joint->angle1Min, -90.0f);
    EXPECT_FLOAT_EQ(joint->angle1Max, 60.0f);
    EXPECT_EQ(joint->twistRange, 10.0f) << "raised to the game's minimum twist angle";
    // Body 1's axis and binormal turned by -30 degrees about the normal; body 2's not.
    qvV3 want_axis;
    qv_V3_RotateAxisTo(&want_axis, qvV3{1, 0, 0}, qvV3{0, 0, 1}, -30.0f);
    EXPECT_NEAR(joint->axis1.x, want_axis.x, 1e-6f);
    EXPECT_NEAR(joint->axis1.y, want_axis.y, 1e-6f);
    EXPECT_NEAR(qv_V3_Dot(joint->axis1, joint->axis2), std::cos(30.0f * 0.017453292f), 1e-6f);
    EXPECT_NEAR(qv_V3_Dot(joint->second1, joint->second2), std::cos(30.0f * 0.017453292f), 1e-6f);
    EXPECT_EQ(qv_test::LogCapture::Count("Balljoint"), 0);
}

TEST_F(JointSetUp, UniversalJointLimitsAreCheckedAndLeftAsTheyAre) {
    struct Case {
        float min, max;
        int larger, not_crossing;
    };
    for (const Case& c : {Case{10, 40, 0, 1}, Case{40, 10, 1, 1}, Case{-10, 40, 0, 0}}) {
        qv_test::LogCapture capture;
        CWeldJoint* joint = LidJoint("CWeldJointParameters:Set_UJ(true) CWeldJointParameters:Set_JointAxis(0, 1, 0)"
                                     " CWeldJointParameters:Set_JointNormal(1, 0, 0)"
                                     " CWeldJointParameters:Set_MinLimit2(-5) CWeldJointParameters:Set_MaxLimit2(5)"
                                     " CWeldJointParameters:Set_MinLimit(" + std::to_string(c.min) +
                                     ") CWeldJointParameters:Set_MaxLimit(" + std::to_string(c.max) + ")");
        EXPECT_EQ(joint->kind, kWeldJoint_Universal);
        EXPECT_EQ(joint->angle1Min, c.min);
        EXPECT_EQ(qv_test::LogCapture::Count("Racer: UJ Min angle1 is larger than Max angle1 for lid"), c.larger);
        EXPECT_EQ(qv_test::LogCapture::Count("Racer: UJ angle1 does not cross zero for lid"), c.not_crossing);
        EXPECT_EQ(qv_test::LogCapture::Count("angle2"), 0);
    }
    CWeldJoint* slide = LidJoint("CWeldJointParameters:Set_Slide(true) CWeldJointParameters:Set_JointAxis(0, 0, 2)"
                                 " CWeldJointParameters:Set_MinLimit(-0.5) CWeldJointParameters:Set_MaxLimit(0.25)");
    EXPECT_EQ(slide->kind, kWeldJoint_Slide);
    EXPECT_EQ(slide->axis2.z, 1.0f);
    EXPECT_EQ(slide->upperTravel, 0.25f);
    EXPECT_EQ(slide->lowerTravel, 0.5f);
}

TEST_F(JointSetUp, AFailedJointTurnsItsPartsLumpLooseAndAnswersWhetherItHandledIt) {
    CWeldJoint* joint = LidJoint("CWeldJointParameters:Set_Hinge(true)");
    QV::Lump* lid = Lump("lid");
    qvPhysicsObject body;
    body.lump = lid;
    body.flags = 0;
    lid->ownerType = 0x00FFFF11u;  // an accessory's lump: not ours
    EXPECT_EQ(joint->OnLimit(&body, nullptr, false, 0.0f, nullptr), kQvConstraintKeep);
    EXPECT_EQ(lid->ownerType, 0x00002211u);
    EXPECT_EQ(body.flags, 0u);
    lid->ownerType = kVehicleLumpOwnerType;
    lid->owner = vehicle;
    CVehiclePart* part = vehicle->structure.FindPartByLump(lid, false);
    ASSERT_NE(part, nullptr);
    part->detachable = 1;
    part->flapSpin = 3.0f;
    EXPECT_EQ(joint->OnLimit(&body, nullptr, false, 0.0f, nullptr), kQvConstraintBreak);
    // The part's welds took their step, as a part that starts hanging; then the detach let go of its joint,
    // but a lid without a model has no body shape to leave with, so it stays on with its weld.
    EXPECT_EQ(part->flapSpin, 0.0f);
    EXPECT_EQ(part->welds[0]->jointSet->current, -1);
    EXPECT_EQ(part->detached, 0);
    EXPECT_EQ(part->welds[0]->broken, 0);
    EXPECT_EQ(lid->ownerType, 0x2200u | kVehicleLumpOwnerType);
    EXPECT_EQ(body.flags, kQvPhysGameBit400);
    // The detachable part was asked to leave (severity 1) and the request was carried out at once.
    EXPECT_EQ(part->detachImpulse.severity, 1.0f);
    EXPECT_EQ(part->detachImpulse.hasImpulse, 0);
    EXPECT_EQ(part->detachRequested, 0);
    body.lump = nullptr;
}

}  // namespace

namespace {

TEST_F(JointSetUp, TheJointSetKnowsItsFlappingLevelsAndWhetherEveryJointCanBreak) {
    LidJoint("CWeldJointParameters:Set_Hinge(true) CWeldJointParameters:Add_FlapSpring(2, 0.5)"
             " CWeldJointParameters:Set_Weakness(3)");
    WeldJointSet* set = Part("lid")->welds[0]->jointSet.get();
    EXPECT_TRUE(JointSet_AcceptsLevel(set, 2));
    EXPECT_FALSE(JointSet_AcceptsLevel(set, 7));
    EXPECT_EQ(set->joints[0]->parameters.FlapSpring.count(7), 1u) << "a level read is a level added, with 0";
    EXPECT_FALSE(JointSet_AcceptsLevel(set, 7));
    EXPECT_TRUE(JointSet_AllWeak(set));
    set->joints[0]->parameters.Weakness = 0.0f;
    EXPECT_FALSE(JointSet_AllWeak(set));
    WeldJointSet empty(nullptr);
    EXPECT_FALSE(JointSet_AllWeak(&empty));
    set->joints[0]->parameters.Weakness = 4.0f;
    JointSet_RefreshAll(set);
    EXPECT_EQ(set->joints[0]->kind, kWeldJoint_Hinge);
}

}  // namespace
