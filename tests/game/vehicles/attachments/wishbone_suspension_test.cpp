// The wheels' double wishbones: the structure's role assignments (a second part in a slot is logged and
// kept), the solve that poses the hub and its arms, and the set-up and reach messages of the first solve.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "support/system/log_capture.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;

// Builds wishbone, strut and live axle set-ups from parts made in code, gives them to wheels by
// role, and checks what the solve writes into the parts' lump matrices and into the log. The
// wheels attachment comes from the vehicle's rig by class name, and NewPart supplies the parts,
// which the fixture owns. Roles are assigned before a solve, because the first solve reports what
// the wheel still lacks. A wheel comes into being when a role is assigned to its number, and
// FindWheel then gives access to its state.
class WishboneSuspension : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        vehicle->GetRig().SetDelegate(vehicle);
        qvDynRigAttachmentArgs args{"wheel_folder_name std", nullptr};
        // The cast gives null both when no attachment was made and when it is of another type, so
        // the one assertion below covers both. A fatal failure in SetUp also keeps the test body
        // from running with a null pointer.
        wheels = dynamic_cast<CComplicatedWheels*>(vehicle->GetRig().CreateAttachment(CComplicatedWheels::kClassName, &args));
        ASSERT_NE(wheels, nullptr);
    }
    void TearDown() override {
        // The attachment goes first, while the parts its wheels point to still exist. The parts
        // follow, and the base fixture is torn down last because the parts hold pointers to its
        // lumps.
        vehicle->GetRig().DeleteAttachments();
        parts.clear();
        StructureTest::TearDown();
    }
    // The vector holds owning pointers, so the raw pointer returned here stays valid when later
    // parts make the vector grow. It is good until TearDown clears the vector.
    CVehiclePart* NewPart(const char* name) {
        parts.push_back(std::make_unique<CVehiclePart>(name, nullptr, &Structure()));
        parts.back()->lump = AddLump(name);
        // Placed at the model's origin, whichever matrix the part reads.
        qv_M34_SetIdentity(&parts.back()->carMatrix);
        qv_M34_SetIdentity(&parts.back()->freeMatrix);
        return parts.back().get();
    }
    // A left wheel: hub at x -0.8, arms of 0.3 (upper) and 0.35 (lower) to mounts inboard.
    void AssignLeftWheel(int wheel, const qvV3& lower_mount) {
        wheels->AssignWishboneUpper(wheel, NewPart("upper"), {0.0f, 0.0f, 0.0f}, {-0.3f, 0.0f, 0.0f});
        wheels->AssignWishboneLower(wheel, NewPart("lower"), {0.0f, 0.0f, 0.0f}, {-0.35f, 0.0f, 0.0f});
        wheels->AssignWishboneMountUpper(wheel, NewPart("upper mount"), {-0.5f, 0.45f, 0.0f});
        wheels->AssignWishboneMountLower(wheel, NewPart("lower mount"), lower_mount);
        CVehiclePart* hub = NewPart("hub");
        // The place must be written before the hub is assigned, because assigning a moving part
        // takes its local matrix of that moment as its rest. The z of 1.2 is far more than the
        // arms could span from mounts at z 0, yet the solve is expected to succeed, so that offset
        // does not count against their reach.
        hub->lump->localMatrix.m[3][0] = -0.8f;
        hub->lump->localMatrix.m[3][2] = 1.2f;
        wheels->AssignWishboneHub(wheel, hub, {0.0f, 0.15f, 0.0f}, {0.0f, -0.15f, 0.0f}, {0.0f, 0.0f, 0.0f});
    }

    CComplicatedWheels* wheels = nullptr;
    std::vector<std::unique_ptr<CVehiclePart>> parts;  // go before the model's lumps
};

TEST_F(WishboneSuspension, ASecondPartInASlotIsLoggedAndKept) {
    CVehiclePart* first = NewPart("first arm");
    CVehiclePart* second = NewPart("second arm");
    qv_test::LogCapture capture;
    wheels->AssignWishboneUpper(0, first, {}, {});
    EXPECT_EQ(qv_test::LogCapture::Lines(), "");
    // The wheel ends up with the newcomer: the message names both parts, upperArm points to the
    // second one, and defined stays 1.
    wheels->AssignWishboneUpper(0, second, {}, {-0.3f, 0.0f, 0.0f});
    EXPECT_EQ(qv_test::LogCapture::Count(
                  "Racer: Wishbone: This upper wishbone (second arm) has already been assigned once (to first arm)"),
              1)
        << qv_test::LogCapture::Lines();
    ASSERT_NE(wheels->FindWheel(0), nullptr);
    EXPECT_EQ(wheels->FindWheel(0)->wishbone.upperArm, second);
    EXPECT_EQ(wheels->FindWheel(0)->wishbone.defined, 1);
    // A wheel number of -1 must not create a wheel, so the count stays at the one wheel made by
    // the assignments to wheel 0.
    wheels->AssignWishboneHub(-1, first, {}, {}, {});
    EXPECT_EQ(wheels->GetWheelCount(), 1) << "a negative wheel number is ignored";
}

TEST_F(WishboneSuspension, MovingPartsKeepTheirMatrixAsTheirRestAndMountsDoNot) {
    struct Role {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing; the
        // wheels and the part come in as arguments.
        void (*assign)(CComplicatedWheels*, CVehiclePart*);
        bool driven;
    };
    // The three kinds of suspension go on separate wheels: wishbone on 0, strut on 1, live axle on
    // 2. The last column is true for parts the solve moves and false for mounts.
    const Role roles[] = {
        {"upper", [](CComplicatedWheels* w, CVehiclePart* p) { w->AssignWishboneUpper(0, p, {}, {}); }, true},
        {"lower", [](CComplicatedWheels* w, CVehiclePart* p) { w->AssignWishboneLower(0, p, {}, {}); }, true},
        {"hub", [](CComplicatedWheels* w, CVehiclePart* p) { w->AssignWishboneHub(0, p, {}, {}, {}); }, true},
        {"upper mount", [](CComplicatedWheels* w, CVehiclePart* p) { w->AssignWishboneMountUpper(0, p, {}); }, false},
        {"strut arm", [](CComplicatedWheels* w, CVehiclePart* p) { w->AssignStrutWishbone(1, p, {}, {}); }, true},
        {"strut hub", [](CComplicatedWheels* w, CVehiclePart* p) { w->AssignStrutHub(1, p, {}, {}, {}); }, true},
        {"strut mount", [](CComplicatedWheels* w, CVehiclePart* p) { w->AssignStrutUpperMount(1, p, {}); }, false},
        {"axle", [](CComplicatedWheels* w, CVehiclePart* p) { w->AssignLiveAxle(2, p, {}); }, true},
        {"trailing arm", [](CComplicatedWheels* w, CVehiclePart* p) { w->AssignLiveAxleTrailingArm(2, p, {}, {}); }, true},
        {"axle hub", [](CComplicatedWheels* w, CVehiclePart* p) { w->AssignLiveAxleHub(2, p, {}); }, true},
        {"arm mount", [](CComplicatedWheels* w, CVehiclePart* p) { w->AssignLiveAxleTrailingArmMount(2, p, {}); }, false},
    };
    for (const Role& role : roles) {
        CVehiclePart* part = NewPart(role.name);
        // The height 0.42 is a marker set before the role is assigned. A moving part must carry it
        // over into restLocalMatrix, while a mount's rest stays at 0, which shows that nothing was
        // copied.
        part->lump->localMatrix.m[3][1] = 0.42f;
        role.assign(wheels, part);
        EXPECT_EQ(part->suspensionDriven, role.driven ? 1 : 0) << role.name;
        EXPECT_EQ(part->restLocalMatrix.m[3][1], role.driven ? 0.42f : 0.0f) << role.name;
    }
}

TEST_F(WishboneSuspension, TheSolvePosesTheHubAndItsArms) {
    AssignLeftWheel(0, {-0.45f, 0.15f, 0.0f});
    CComplicatedWheel* wheel = wheels->FindWheel(0);
    qv_test::LogCapture capture;
    // The second argument is the height wanted for the hub, and it comes back as the hub's y. At
    // 0.36 an upright hub has its lower joint at 0.36 - 0.15 = 0.21, a little above the lower
    // mount at 0.15, so the arms have to tilt.
    ASSERT_TRUE(wheels->SolveWishbone(wheel, 0.36f));
    EXPECT_EQ(qv_test::LogCapture::Lines(), "") << "a complete set-up says nothing";
    const CWishboneSuspension& w = wheel->wishbone;
    EXPECT_EQ(w.solved, 1);
    EXPECT_EQ(w.processed, 1);
    const qvM34& hub = w.hub->lump->localMatrix;
    EXPECT_NEAR(hub.m[3][1], 0.36f, 1e-6f);
    EXPECT_EQ(hub.m[3][2], 1.2f) << "z is kept";
    // The arm's inboard end is its own origin, so its translation is exactly the mount's point and
    // can be compared without a tolerance.
    EXPECT_EQ(w.upperArm->lump->localMatrix.m[3][0], -0.5f) << "the arm sits on its mount";
    EXPECT_EQ(w.lowerArm->lump->localMatrix.m[3][1], 0.15f);
    wheels->ClearProcessed();
    EXPECT_EQ(w.processed, 0);
}

TEST_F(WishboneSuspension, TheFirstSolveReportsWhatIsMissingAndWhatDoesNotReach) {
    qv_test::LogCapture capture;
    CVehiclePart* lone_hub = NewPart("hub");
    wheels->AssignWishboneHub(1, lone_hub, {0.0f, 0.15f, 0.0f}, {0.0f, -0.15f, 0.0f}, {});
    EXPECT_FALSE(wheels->SolveWishbone(wheels->FindWheel(1), 0.3f));
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel #1: Upper wishbone not defined"), 1);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel #1: Lower wishbone mount not defined"), 1);
    // With no upper arm assigned its two end points are both still zero, so the missing part is
    // reported a second time as an arm without length.
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel #1: Upper wishbone has zero length"), 1);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel #1: Wishbone hub not defined"), 0);
    EXPECT_FALSE(wheels->SolveWishbone(wheels->FindWheel(1), 0.3f));
    EXPECT_EQ(qv_test::LogCapture::Count("Upper wishbone not defined"), 1) << "once only";

    // No pose can close this chain. The mounts are about 2.0 - 0.45 = 1.55 apart, while upper arm,
    // hub and lower arm together span at most 0.3 + 0.3 + 0.35 = 0.95.
    AssignLeftWheel(2, {-0.45f, 2.0f, 0.0f});  // the lower arm cannot reach the hub
    CComplicatedWheel* far = wheels->FindWheel(2);
    // A copy, not a reference, so that it still holds the old place after the failed solves.
    const qvM34 before = far->wishbone.hub->lump->localMatrix;
    EXPECT_FALSE(wheels->SolveWishbone(far, 0.3f));
    EXPECT_FALSE(wheels->SolveWishbone(far, 0.3f));
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel #2: Couldn't complete the wishbone maths - something doesn't reach"),
              1);
    EXPECT_EQ(far->wishbone.solved, 0);
    EXPECT_EQ(far->wishbone.hub->lump->localMatrix.m[3][0], before.m[3][0]) << "the hub is left where it was";
}

TEST_F(WishboneSuspension, AStrutTurnsItsWishboneUnderTheHub) {
    CVehiclePart* arm = NewPart("strut arm");
    CVehiclePart* hub = NewPart("strut hub");
    CVehiclePart* other_hub = NewPart("other hub");
    CVehiclePart* top = NewPart("strut top");
    CVehiclePart* inner = NewPart("arm mount");
    CVehiclePart* flat = NewPart("flat arm");
    CVehiclePart* top1 = NewPart("top 1");
    CVehiclePart* mount1 = NewPart("mount 1");
    CVehiclePart* hub1 = NewPart("hub 1");
    qv_test::LogCapture capture;
    wheels->AssignStrutWishbone(0, arm, {0.0f, 0.0f, 0.0f}, {-0.35f, 0.0f, 0.0f});
    wheels->AssignStrutUpperMount(0, top, {-0.8f, 0.9f, 0.0f});
    wheels->AssignStrutWishboneMount(0, inner, {-0.45f, 0.15f, 0.0f});
    wheels->AssignStrutHub(0, other_hub, {}, {}, {});
    // Assigning a second hub logs the clash and puts this one in the slot. The checks below
    // therefore read the pose of this hub and not of the one assigned first.
    wheels->AssignStrutHub(0, hub, {0.0f, 0.5f, 0.0f}, {0.0f, -0.15f, 0.0f}, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Strut: This hub (strut hub) has already been assigned once (to other hub)"), 1);
    CComplicatedWheel* wheel = wheels->FindWheel(0);
    EXPECT_EQ(wheel->strut.defined, 1);
    // At this height the arm lies level: its end is at x -0.45 - 0.35 = -0.8 and y 0.15, straight
    // below the top mount at y 0.9. The hub then stands upright with its origin at 0.15 + 0.15 =
    // 0.3.
    ASSERT_TRUE(wheels->SolveStrut(wheel, 0.3f)) << qv_test::LogCapture::Lines();
    EXPECT_EQ(wheel->strut.solved, 1);
    EXPECT_EQ(arm->lump->localMatrix.m[3][0], -0.45f) << "the arm sits on its mount";
    EXPECT_EQ(arm->lump->localMatrix.m[3][1], 0.15f);
    // The hub hangs by its P2 on the arm's end B and leans its P1 towards the strut's top.
    const auto in_car = [](const CVehiclePart* part, const qvV3& p) {
        qvM34 m;
        QV::Lump::GetRelativeMatrix(&m, part->lump, nullptr);
        qvV3 out;
        qv_V3_MulM34To(&out, p, m);
        return out;
    };
    const qvV3 p2 = in_car(hub, {0.0f, -0.15f, 0.0f});
    qv_structure_test::ExpectNear(p2, in_car(arm, {-0.35f, 0.0f, 0.0f}));
    qvV3 lean;
    qv_V3_SubTo(&lean, in_car(hub, {0.0f, 0.5f, 0.0f}), p2);
    qvV3 to_top;
    qv_V3_SubTo(&to_top, in_car(top, {-0.8f, 0.9f, 0.0f}), p2);
    EXPECT_NEAR(qv_V3_Length(lean), 0.65f, 1e-5f);
    // The dot product equals the product of the lengths only when both vectors point the same way,
    // so this checks the direction of the lean. Here it is 0.65 * 0.75 = 0.4875.
    EXPECT_NEAR(qv_V3_Dot(lean, to_top), 0.65f * qv_V3_Length(to_top), 1e-5f);

    // An arm of no length is reported once and never solved.
    wheels->AssignStrutWishbone(1, flat, {}, {});
    wheels->AssignStrutUpperMount(1, top1, {-0.8f, 0.9f, 0.0f});
    wheels->AssignStrutWishboneMount(1, mount1, {-0.45f, 0.15f, 0.0f});
    wheels->AssignStrutHub(1, hub1, {0.0f, 0.5f, 0.0f}, {0.0f, -0.15f, 0.0f}, {});
    // The other three strut parts are in place, so the arm's zero length alone makes the solve
    // fail. The second call shows that the failure repeats while the message does not.
    EXPECT_FALSE(wheels->SolveStrut(wheels->FindWheel(1), 0.3f));
    EXPECT_FALSE(wheels->SolveStrut(wheels->FindWheel(1), 0.3f));
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel #1: Strut wishbone has zero length"), 1);
}

}  // namespace
