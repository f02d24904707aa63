// Inverse kinematics between parts: the IK entries read from a part's parameters (lists, targets, the IK
// null lump, missing parts), the block's set-up, the snap, point, line and stretch solves run by the
// PreIK and PostIK passes, a torn-off target freezing its follower, the hint axis moving on, and the
// suspension roles handed to the complicated wheels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/animation/PartIK.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_structure_test::ExpectNear;
using qv_structure_test::StructureTest;

// A rod that follows an arm (at x = 2) and a bar (placed by each test) on a body; the rod's part text is
// the test's.
class PartIKTest : public StructureTest {
protected:
    void Build(const std::string& rod_text, const qvV3& bar_at = {5, 4, 0}) {
        AddLump("body");
        AddLump("arm", Lump("body"))->SetPosition({2, 0, 0});
        AddLump("bar", Lump("body"))->SetPosition(bar_at);
        AddLump("rod", Lump("body"));
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'>"
                       "<PART name='arm'><WELD PARTNER='body'/></PART>"
                       "<PART name='bar'><WELD PARTNER='body'/></PART>"
                       "<PART name='rod'><WELD PARTNER='body'/>" +
                       rod_text + "</PART></PART></ROOT>"),
                  0);
        rod = Part("rod");
        ASSERT_NE(rod, nullptr);
    }
    // A point of the rod's model lump in the model root's space.
    qvV3 RodPoint(const qvV3& p) {
        qvM34 m;
        QV::Lump::GetRelativeMatrix(&m, Lump("rod"), model.get());
        qvV3 out;
        qv_V3_MulM34To(&out, p, m);
        return out;
    }
    CPartIKController& Controller() { return rod->animation; }
    // The vehicle runs on complicated wheels (taken away again by TearDown).
    CComplicatedWheels* AddComplicatedWheels() {
        vehicle->GetRig().SetDelegate(vehicle);
        qvDynRigAttachmentArgs args{"wheel_folder_name std", nullptr};
        auto* wheels = dynamic_cast<CComplicatedWheels*>(vehicle->GetRig().CreateAttachment(CComplicatedWheels::kClassName, &args));
        if (wheels && !vehicle->GetComplicatedWheels()) vehicle->SetComplicatedWheels(wheels);
        withWheels = wheels != nullptr;
        return wheels;
    }
    void TearDown() override {
        if (withWheels) {
            vehicle->SetComplicatedWheels(nullptr);
            vehicle->GetRig().DeleteAttachments();
            withWheels = false;
        }
        StructureTest::TearDown();
    }
    CVehiclePart* rod = nullptr;
    bool withWheels = false;
};

TEST_F(PartIKTest, ThePropertiesMakeOneEntryPerListWithTheirTargetsAndAnIKNullLump) {
    const struct {
        const char* text;
        std::size_t pre, post;
        const char* snap;  // of the first entry made
        const char* aim;
        bool stretch;
        bool line;
    } cases[] = {
        {"CDamageParameters:Set_PreIK_SnapPointToPointOnOtherPart({0,0,0}, 'arm', {0,0,0})\n"
         "CDamageParameters:Set_PreIK_RotatePointToLineOnOtherPart({0,2,0}, 'bar', {0,0,0}, {1,0,0})",
         1, 0, "arm", "bar", false, true},
        // The PreIK aim at a point is an entry of its own, in the PostIK list and without a snap part.
        {"CDamageParameters:Set_PreIK_RotatePointToPointOnOtherPart({0,1,0}, 'bar', {0,0,0})", 0, 1, nullptr, "bar", false,
         false},
        // The PostIK chain: the later aim overwrites the stretching one, whose flag stays.
        {"CDamageParameters:Set_PostIK_SnapPointToPointOnOtherPart({0,0,0}, 'arm', {0,0,0})\n"
         "CDamageParameters:Set_PostIK_RotatePointToPointOnOtherPartWithScaling({0,1,0}, 'bar', {0,0,0})\n"
         "CDamageParameters:Set_PostIK_RotatePointToPointOnOtherPart({0,1,0}, 'arm', {0,0,1})",
         0, 1, "arm", "arm", true, false},
        {"", 0, 0, nullptr, nullptr, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        Build(k.text);
        CPartIKController& c = Controller();
        EXPECT_EQ(c.preIK.size(), k.pre);
        EXPECT_EQ(c.postIK.size(), k.post);
        const bool any = k.pre + k.post > 0;
        EXPECT_EQ(c.ikDriven, any ? 1 : 0);
        EXPECT_EQ(rod->insertedLump, any ? 1 : 0);
        if (any) {
            const CPartAnimation& e = k.pre ? c.preIK.front() : c.postIK.front();
            EXPECT_EQ(e.kind, kPartAnimation_IK);
            EXPECT_EQ(e.ik.snapPart, k.snap ? Part(k.snap) : nullptr);
            EXPECT_EQ(e.ik.aimPart, k.aim ? Part(k.aim) : nullptr);
            EXPECT_EQ(e.ik.stretch, k.stretch ? 1 : 0);
            EXPECT_EQ(e.ik.lineDirection.x != 0.0f, k.line);
            // The null lump above takes the part's place; the model lump is the animated one.
            EXPECT_STREQ(rod->lump->name, "IK NULL Lump for rod");
            EXPECT_EQ(e.lump, Lump("rod"));
            EXPECT_EQ(c.FindAnimatedLump(), Lump("rod"));
            EXPECT_FALSE(c.IsAnimatedLump(Lump("rod"))) << "the model lump stays in the part's collision shape";
        } else {
            EXPECT_EQ(rod->lump, Lump("rod"));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(PartIKTest, AMissingPartIsLoggedAndMakesNoEntry) {
    qv_test::LogCapture capture;
    Build("CDamageParameters:Set_PostIK_SnapPointToPointOnOtherPart({0,0,0}, 'nothing', {0,0,0})\n"
          "CDamageParameters:Set_PreIK_RotatePointToPointOnOtherPart({0,1,0}, 'gone', {0,0,0})");
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Can't find car part called nothing that part rod is trying to snap-IK to"), 1);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Can't find car part called gone that part rod is trying to rotate-IK to"), 1);
    EXPECT_TRUE(Controller().preIK.empty());
    EXPECT_TRUE(Controller().postIK.empty());
    EXPECT_EQ(Controller().ikDriven, 0);
    EXPECT_EQ(rod->insertedLump, 0);
}

TEST_F(PartIKTest, TheBlockTakesItsAxesFromTheOwnDirection) {
    const struct {
        qvV3 own1, own2;
        float rest;
        int primary, secondary;
        bool negate;
    } cases[] = {
        {{0, 0, 0}, {0, -2, 0}, 2, 1, 0, true},   // along -y: the hint is the parent axis nearest x
        {{1, 0, 0}, {4, 0, 0}, 3, 0, 1, false},   // along x: nearest y
        {{0, 0, 0}, {0, 0, 1}, 1, 2, 1, false},
        {{0, 0, 0}, {1, 1, 0}, std::sqrt(2.0f), 2, 1, false},  // a tie goes to z
    };
    Build("");
    for (const auto& k : cases) {
        PartIKBlock block;
        block.ownPoint1 = k.own1;
        block.ownPoint2 = k.own2;
        PartIK_PrepareBlock(&Controller(), &block);
        EXPECT_FLOAT_EQ(block.restLength, k.rest);
        EXPECT_EQ(block.primaryAxis, k.primary);
        EXPECT_EQ(block.secondaryAxis, k.secondary);
        EXPECT_EQ(block.negate != 0, k.negate);
    }
    PartIKBlock same;
    same.ownPoint1 = same.ownPoint2 = {1, 1, 1};
    PartIK_PrepareBlock(&Controller(), &same);
    EXPECT_EQ(same.restLength, 0.0f);
    ExpectNear(same.ownDirection, {0, 0, 0});
}

TEST_F(PartIKTest, ThePassesPoseTheRodOnItsTargets) {
    const float r3 = std::sqrt(3.0f);
    const struct {
        const char* name;
        const char* text;
        bool post;
        qvV3 own1, at1;  // own point 1 and where it must land
        qvV3 own2, at2;
    } cases[] = {
        // A snap alone moves the rod without turning it.
        {"snap", "CDamageParameters:Set_PostIK_SnapPointToPointOnOtherPart({0,1,0}, 'arm', {0,0,1})", true, {0, 1, 0}, {2, 0, 1},
         {0, 2, 0}, {2, 1, 1}},
        // Own point 2 aims at the bar (5, 4, 0) from the arm (2, 0, 0): along (3, 4, 0) / 5.
        {"aim", "CDamageParameters:Set_PostIK_SnapPointToPointOnOtherPart({0,0,0}, 'arm', {0,0,0})\n"
                "CDamageParameters:Set_PostIK_RotatePointToPointOnOtherPart({0,1,0}, 'bar', {0,0,0})",
         true, {0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2.6f, 0.8f, 0}},
        // Negative own direction: the same aim through the negate flag.
        {"aim back", "CDamageParameters:Set_PostIK_SnapPointToPointOnOtherPart({0,0,0}, 'arm', {0,0,0})\n"
                     "CDamageParameters:Set_PostIK_RotatePointToPointOnOtherPart({0,-1,0}, 'bar', {0,0,0})",
         true, {0, 0, 0}, {2, 0, 0}, {0, -1, 0}, {2.6f, 0.8f, 0}},
        // The stretch: rest length 1, the bar 5 away: own point 2 reaches it.
        {"stretch", "CDamageParameters:Set_PostIK_SnapPointToPointOnOtherPart({0,0,0}, 'arm', {0,0,0})\n"
                    "CDamageParameters:Set_PostIK_RotatePointToPointOnOtherPartWithScaling({0,1,0}, 'bar', {0,0,0})",
         true, {0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {5, 4, 0}},
        // The line through the bar's (-5, -3, 0), (0, 1, 0) in the car, along x, meets the sphere of
        // radius 2 about the arm at x = 2 -+ sqrt 3: the point nearer the car's origin.
        {"line", "CDamageParameters:Set_PreIK_SnapPointToPointOnOtherPart({0,0,0}, 'arm', {0,0,0})\n"
                 "CDamageParameters:Set_PreIK_RotatePointToLineOnOtherPart({0,2,0}, 'bar', {-5,-3,0}, {1,0,0})",
         false, {0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2 - r3, 1, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Build(k.text);
        if (k.post) {
            Controller().RunPreIK();
            ExpectNear(RodPoint(k.own1), k.own1);  // the other list leaves it alone
            Controller().RunPostIK();
        } else {
            Controller().RunPreIK();
        }
        ExpectNear(RodPoint(k.own1), k.at1);
        ExpectNear(RodPoint(k.own2), k.at2);
        TearDown();
        SetUp();
    }
}

TEST_F(PartIKTest, AStretchFollowsTheTargetsApartAndBack) {
    Build("CDamageParameters:Set_PostIK_SnapPointToPointOnOtherPart({0,0,0}, 'arm', {0,0,0})\n"
          "CDamageParameters:Set_PostIK_RotatePointToPointOnOtherPartWithScaling({0,1,0}, 'bar', {0,0,0})",
          {2, 1, 0});
    for (const float y : {1.0f, 3.0f, 0.5f}) {
        Lump("bar")->SetPosition({2, y, 0});
        Controller().RunPostIK();
        ExpectNear(RodPoint({0, 1, 0}), {2, y, 0});
        ExpectNear(RodPoint({0, 0, 0}), {2, 0, 0});
    }
}

TEST_F(PartIKTest, ATornOffOrMissingTargetLeavesTheFollowerAsItWas) {
    Build("CDamageParameters:Set_PostIK_SnapPointToPointOnOtherPart({0,0,0}, 'arm', {0,0,0})\n"
          "CDamageParameters:Set_PostIK_RotatePointToPointOnOtherPart({0,1,0}, 'bar', {0,0,0})");
    Controller().RunPostIK();
    const qvM34 posed = Lump("rod")->localMatrix;
    Lump("arm")->SetPosition({7, 7, 7});
    Part("arm")->detached = 1;
    Controller().RunPostIK();
    ExpectNear(RodPoint({0, 0, 0}), {2, 0, 0});
    Part("arm")->detached = 0;
    Part("bar")->detached = 1;
    EXPECT_FALSE(PartIK_RotateToPoint(&Controller(), &Controller().postIK.front().ik, Lump("rod")));
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(Lump("rod")->localMatrix.m[i][j], posed.m[i][j]);
    }
    // The follower itself torn off: its pass does nothing.
    Part("bar")->detached = 0;
    rod->detached = 1;
    Controller().RunPostIK();
    ExpectNear(RodPoint({0, 0, 0}), {2, 0, 0});
}

TEST_F(PartIKTest, CoincidingTargetsGiveNoAimAndLeaveTheRodAsItWas) {
    Build("CDamageParameters:Set_PostIK_SnapPointToPointOnOtherPart({0,0,0}, 'arm', {0,0,0})\n"
          "CDamageParameters:Set_PostIK_RotatePointToPointOnOtherPart({0,1,0}, 'bar', {0,0,0})",
          {2, 0, 0});
    const qvM34 before = Lump("rod")->localMatrix;
    EXPECT_FALSE(PartIK_RotateToPoint(&Controller(), &Controller().postIK.front().ik, Lump("rod")));
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(Lump("rod")->localMatrix.m[i][j], before.m[i][j]);
    }
}

TEST_F(PartIKTest, TheStructuresPassesRunTheirOwnListOfEachPart) {
    Build("CDamageParameters:Set_PreIK_SnapPointToPointOnOtherPart({0,0,0}, 'arm', {0,0,1})");
    CarStructure_RunIKPass(&Structure(), true);
    ExpectNear(RodPoint({0, 0, 0}), {0, 0, 0});
    CarStructure_RunIKPass(&Structure(), false);
    ExpectNear(RodPoint({0, 0, 0}), {2, 0, 1});
}

TEST_F(PartIKTest, AnAimWithoutASnapIsNeverRun) {
    Build("CDamageParameters:Set_PreIK_RotatePointToPointOnOtherPart({0,1,0}, 'bar', {0,0,0})");
    Controller().RunPreIK();
    Controller().RunPostIK();
    ExpectNear(RodPoint({0, 1, 0}), {0, 1, 0});
}

TEST_F(PartIKTest, AnAimNearTheHintAxisMovesTheHintOnForGood) {
    // Along the parent's x, the hint's own axis: the hint moves from x to z (y is the primary).
    Build("CDamageParameters:Set_PostIK_SnapPointToPointOnOtherPart({0,0,0}, 'arm', {0,0,0})\n"
          "CDamageParameters:Set_PostIK_RotatePointToPointOnOtherPart({0,1,0}, 'bar', {0,0,0})",
          {5, 0, 0});
    PartIKBlock& block = Controller().postIK.front().ik;
    EXPECT_EQ(block.secondaryAxis, 0);
    Controller().RunPostIK();
    EXPECT_EQ(block.secondaryAxis, 2);
    ExpectNear(RodPoint({0, 1, 0}), {3, 0, 0});
    Lump("bar")->SetPosition({2, 5, 0});
    Controller().RunPostIK();
    EXPECT_EQ(block.secondaryAxis, 2);
    ExpectNear(RodPoint({0, 1, 0}), {2, 1, 0});
}

TEST_F(PartIKTest, AnUnreachableLineKeepsTheTurnStillPlacesAndFlagsTheWheelOnItsSide) {
    CComplicatedWheels* wheels = AddComplicatedWheels();
    ASSERT_NE(wheels, nullptr);
    wheels->GetWheel(1);
    Build("CDamageParameters:Set_PreIK_SnapPointToPointOnOtherPart({0,0,0}, 'arm', {0,0,0})\n"
          "CDamageParameters:Set_PreIK_RotatePointToLineOnOtherPart({0,2,0}, 'bar', {0,0,0}, {1,0,0})",
          {0, 9, 0});
    rod->parameters.PhysicsProperty.insert(kPhysicsProperty_RightSteering);
    EXPECT_FALSE(PartIK_RotateToLine(&Controller(), &Controller().preIK.front().ik, Lump("rod")));
    ExpectNear(RodPoint({0, 0, 0}), {2, 0, 0});
    ExpectNear(RodPoint({0, 2, 0}), {2, 2, 0});  // the rotation stays
    EXPECT_EQ(wheels->GetWheel(1)->ikUnreachable, 1);
    EXPECT_EQ(wheels->GetWheel(0)->ikUnreachable, 0);
}

TEST_F(PartIKTest, TheSuspensionRolesGoToTheComplicatedWheels) {
    CComplicatedWheels* wheels = AddComplicatedWheels();
    ASSERT_NE(wheels, nullptr);
    Build("CDamageParameters:Set_PreIK_StrutHub(1, 0, {1,2,3}, {4,5,6}, {7,8,9})\n"
          "CDamageParameters:Set_PreIK_StrutUpperMountRR(0, {1,1,1})\n"
          "CDamageParameters:Set_PreIK_LiveAxle_Hub(3, {0.5,0,0})");
    CComplicatedWheel* one = wheels->GetWheel(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->strut.hub, rod);
    ExpectNear(one->strut.geometry.hubP2, {4, 5, 6});
    EXPECT_EQ(Controller().ikDriven, 1) << "a strut hub is posed by the suspension";
    CComplicatedWheel* rear_right = wheels->GetWheel(3);
    EXPECT_EQ(rear_right->strut.upperMount, rod) << "the mount's wheel is its suffix's";
    ExpectNear(rear_right->strut.upperMountPoint, {1, 1, 1});
    EXPECT_EQ(wheels->GetWheel(0)->strut.hub, nullptr);
    CLiveAxle* axle = wheels->FindLiveAxle(1);
    ASSERT_NE(axle, nullptr);
    EXPECT_EQ(axle->hub[1], rod);
    ExpectNear(axle->hubPoint[1], {0.5f, 0, 0});
}

}  // namespace
