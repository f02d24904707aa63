// The wheels' per-frame look, blades, own contacts and replay record: the tyre's scroll or turn, a derimmed
// tyre slipping on its rim, the punctured tyre's squashed stage, the bent axle's wobble, spin and steering
// with a broken steering holding its angle; blade forms decided, placed and hit; extra wheels finding no
// ground and offering theirs to the wheel they follow; the "WheelAnimation" record written, played back and
// refused when it is another car's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "support/system/log_capture.h"
#include "wheels_TestSupport.h"

namespace {

using qv_wheels_test::WheelDamage;

// Gives EXPECT_STREQ a printable string even for a null lump or a lump without a name. The pointer
// is the lump's own name, not a copy.
const char* NameOf(const QV::Lump* lump) { return lump && lump->name ? lump->name : "<none>"; }

float Translation(const QV::Lump* lump, int axis) { return lump->localMatrix.m[3][axis]; }

// Fixture with six wheels, two puncture stages and a fixed frame step. Tests may hang their own
// parts on the wheels and on the structure's point lists; those parts belong to the fixture, and
// TearDown unhooks them.
class WheelAnimation : public WheelDamage {
protected:
    void SetUp() override {
        // The models, the script and the wheel count must be set before the base SetUp runs, since
        // that is where the vehicle and its wheels are made.
        extraModels = {"TYRE_PUNCTURED100", "P5"};
        wheelScript =
            "CComplicatedWheelParameters:Add_PuncturedStage( 5, \"P5\" )\n"
            "CComplicatedWheelParameters:Add_PuncturedStage( 100, \"TYRE_PUNCTURED100\" )\n";
        wheelCount = 6;  // wheels 4 and 5 follow wheels 0 and 1
        WheelDamage::SetUp();
        // The wheels exist only after the base SetUp. A fixed step of 0.02 s makes the per-frame
        // angles predictable, such as 7.2 degrees for one turn a second.
        wheels->frameStepOverride = 0.02f;
    }
    CVehiclePart* NewPart(const char* name) {
        parts.push_back(std::make_unique<CVehiclePart>(name, nullptr, &Structure()));
        CVehiclePart* part = parts.back().get();
        part->lump = AddLump(name);
        // Identity matrices put the part at the origin, so a test moves it by writing just the
        // translation it needs.
        qv_M34_SetIdentity(&part->carMatrix);
        qv_M34_SetIdentity(&part->freeMatrix);
        return part;
    }
    void TearDown() override {
        // Wheels and structure hold plain pointers to parts owned here. They are cleared while the
        // wheels still exist, and the parts themselves are freed last, after the base teardown, so
        // nothing torn down there can meet a freed part.
        for (int n = 0; n < wheels->GetWheelCount(); ++n) wheels->GetWheel(n)->part = nullptr;
        vehicle->structure.steeringPoints.clear();
        vehicle->structure.rotationPoints.clear();
        WheelDamage::TearDown();
        parts.clear();
    }
    std::vector<std::unique_ptr<CVehiclePart>> parts;
};

TEST_F(WheelAnimation, TheTyreScrollsItsTreadOrTurns) {
    wheel->parameters->RotateTyre = false;
    wheel->parameters->ScrollTyreTiles = 2.0f;
    wheel->TyreSlip(90.0f);
    // A quarter turn over 2 tiles: 90 / 360 x 2 = 0.5.
    EXPECT_FLOAT_EQ(wheel->tyreTextureTransform[5], 0.5f);
    EXPECT_EQ(wheel->tyreTextureTransform[0], 1.0f);
    EXPECT_EQ(wheel->tyreTextureTransform[3], 1.0f);
    wheel->wheelTransform.m[0][0] = -1.0f;  // a wheel facing the other way scrolls the other way
    wheel->TyreSlip(90.0f);
    // Backwards, a quarter turn is -0.5 tiles. The expected 1.5 lies two whole tiles further on,
    // so the tread looks the same, and it equals what 270 degrees forwards would give.
    EXPECT_FLOAT_EQ(wheel->tyreTextureTransform[5], 1.5f);
    // A tyre that turns with its rim is turned about x instead.
    wheel->parameters->RotateTyre = true;
    QV::Lump* parent = wheel->GetLumpSet(kWheelSet_Tyre).GetParentLump();
    ASSERT_NE(parent, nullptr);
    qvM34 identity;
    qv_M34_SetIdentity(&identity);
    // Starting from identity, the matrix holds just the turn applied next: 90 degrees about x puts
    // the sine, 1, in m[1][2] and the cosine, 0, in m[1][1].
    parent->SetMatrix(identity);
    wheel->TyreSlip(90.0f);
    EXPECT_NEAR(parent->localMatrix.m[1][2], 1.0f, 1e-6f);
    EXPECT_NEAR(parent->localMatrix.m[1][1], 0.0f, 1e-6f);
}

TEST_F(WheelAnimation, ADerimmedTyreSlipsOnItsRimBeyondItsSpinLimit) {
    wheel->parameters->Derimmed_MaxSpinSpeedBeforeSlipping = 1.0f;  // one turn a second
    wheel->parameters->Derimmed_SpinSpeedSlipPower = 0.5f;
    wheel->Derim(1, true);
    ASSERT_EQ(wheel->tyreState, kTyre_Derimmed);
    // m = 0.02 s x 1 x 360 = 7.2 degrees a frame; the rim turns 10: 7.2 + 2.8^0.5.
    wheel->lastRotation = 0.0f;
    // TyreSlip adds to the angle stored on the wheel, so the last rotation and the slip are put
    // back before each call. Without that, the second case would start from the first one's 108.87
    // instead of 100.
    wheel->tyreSlip = 100.0f;
    EXPECT_NEAR(wheel->TyreSlip(10.0f), 100.0f + 7.2f + std::sqrt(2.8f), 1e-4f);
    wheel->lastRotation = 0.0f;
    wheel->tyreSlip = 100.0f;
    // Turning backwards mirrors the forward case: the 2.8 degrees beyond the limit count as their
    // root, 1.67, and the tyre ends near 91.13.
    EXPECT_NEAR(wheel->TyreSlip(-10.0f), 100.0f - 7.2f - std::sqrt(2.8f), 1e-4f);
    wheel->lastRotation = 0.0f;
    wheel->tyreSlip = 100.0f;
    EXPECT_NEAR(wheel->TyreSlip(5.0f), 105.0f, 1e-4f) << "within the limit the tyre turns with the rim";
    // A track road wheel's tyre is not animated.
    wheel->trackRoadWheel = 1;
    wheel->tyreSlip = 100.0f;
    // The rotation passed in comes straight back and the stored slip stays as it was, even though
    // the tyre is still derimmed and 10 is beyond the limit.
    EXPECT_EQ(wheel->TyreSlip(10.0f), 10.0f);
    EXPECT_EQ(wheel->tyreSlip, 100.0f);
    wheel->trackRoadWheel = 0;
}

TEST_F(WheelAnimation, APuncturedTyreShowsTheStageOfItsClearance) {
    wheel->Puncture(true);
    ASSERT_EQ(wheel->GetLumpSet(kWheelSet_Punctured).GetEntries().size(), 3u);
    wheel->tyreDrop = 0.0625f;
    qvDynVehicleWheel& w = dynamics->GetVehicle()->wheels[0];
    // A non-zero flag means the wheel touches ground, and the clearance is then length minus top:
    // 0.5625 - 0.5 = 0.0625, just the tyre's drop. These are binary fractions, so the exact
    // comparisons further down hold.
    w.contact.flags = 1;
    w.top = 0.5f;
    struct Case {
        float length;
        const char* stage;
    };
    // Clearance equal to the drop: 100 - 100 + 5 = stage 5; clearance 0: 105, shown as 100.
    for (const Case& c : {Case{0.5625f, "P5"}, Case{0.5f, "TYRE_PUNCTURED100"}, Case{0.4f, "TYRE_PUNCTURED100"}}) {
        w.length = c.length;
        wheel->AnimateTyre(0.0f, 0.0f);
        EXPECT_STREQ(NameOf(wheel->GetLumpSet(kWheelSet_Punctured).GetCurrent()->lump), c.stage) << c.length;
    }
    // The wheel still has the last case's length of 0.4, which lies below the top of 0.5. The
    // difference of -0.1 is held at 0.
    EXPECT_EQ(wheel->Clearance(), 0.0f);
    w.length = 0.5625f;
    EXPECT_EQ(wheel->Clearance(), 0.0625f);
    w.contact.flags = 0;
    w.travel = 0.625f;
    // With the contact flag cleared, travel replaces length: 0.625 - 0.5 = 0.125, although length
    // still says 0.0625.
    EXPECT_EQ(wheel->Clearance(), 0.125f) << "in the air the second contact value counts";
}

TEST_F(WheelAnimation, ABentAxleWobblesTheRimAndTyre) {
    wheel->parameters->BentAxle_XOffset = 0.05f;
    wheel->parameters->RotateTyre = true;
    wheel->SetAxleState(10.0f, kAxle_Bent, true);
    QV::Lump* rim = wheel->GetLumpSet(kWheelSet_Rim).GetParentLump();
    ASSERT_NE(rim, nullptr);
    // A copy, not a reference: the animation changes the lump's own matrix. The offsets are
    // measured against this pose, and the lump is put back to it before the second call.
    const qvM34 rest = rim->localMatrix;
    // The tilt of 10 degrees times the x offset of 0.05: 0.1736 x 0.05 = 0.0087. The offset keeps
    // this size as the wheel turns and moves from y at 0 degrees to z at 90.
    const float lift = std::sin(10.0f * 0.017453292f) * 0.05f;
    wheel->AnimateBentAxle(0.0f);
    EXPECT_NEAR(Translation(rim, 1) - rest.m[3][1], lift, 1e-6f);
    EXPECT_NEAR(lift, 0.0087f, 1e-4f);
    EXPECT_NEAR(Translation(rim, 2), rest.m[3][2], 1e-6f);
    rim->SetMatrix(rest);
    wheel->AnimateBentAxle(90.0f);
    EXPECT_NEAR(Translation(rim, 2) - rest.m[3][2], lift, 1e-6f) << "a quarter turn later it is forward";
    EXPECT_NEAR(Translation(rim, 1), rest.m[3][1], 1e-6f);
    // The bob lifts the wheel by the sine of the tilt; nothing once straight.
    EXPECT_LT(wheel->AxleBob(0.0f), 0.0f);
    wheel->Straighten(true, false);
    EXPECT_EQ(wheel->AxleBob(0.0f), 0.0f);
}

TEST_F(WheelAnimation, SpinAndSteeringWithABrokenSteeringHoldingItsAngle) {
    CVehiclePart* spin = NewPart("spin");
    CVehiclePart* steer = NewPart("steer");
    // The parts are entered in the structure's lists as well as set on the wheel. TearDown empties
    // both lists before the parts are freed.
    vehicle->structure.rotationPoints = {spin};
    vehicle->structure.steeringPoints = {steer};
    wheel->spinLump = spin->lump;
    wheel->steeringLump = steer->lump;
    wheel->steeringProportion = 0.5f;
    qvM34 identity;
    qv_M34_SetIdentity(&identity);
    wheel->SpinAndSteer(30.0f, 20.0f);
    // The matrix was identity before, so m[1][2] is the sine of 30 degrees, 0.5. The steering
    // takes the wheel's proportion of the angle: 0.5 x 20 = 10 degrees.
    EXPECT_NEAR(spin->lump->localMatrix.m[1][2], 0.5f, 1e-6f) << "turned 30 degrees about x";
    EXPECT_NEAR(steer->lump->localMatrix.m[2][0], std::sin(10.0f * 0.017453292f), 1e-6f) << "half of 20 about y";
    steer->lump->SetMatrix(identity);
    wheel->steeringBroken = 1;
    // A working steering would turn to -10 degrees here and give a negative sine. The lump was
    // reset to identity, so the positive value shows that the held angle is applied again and not
    // merely left standing.
    wheel->SpinAndSteer(0.0f, -20.0f);
    EXPECT_NEAR(steer->lump->localMatrix.m[2][0], std::sin(10.0f * 0.017453292f), 1e-6f) << "the angle it had";
    // A track's road wheel is turned by its track, not here.
    spin->lump->SetMatrix(identity);
    wheel->trackRoadWheel = 1;
    wheel->SpinAndSteer(30.0f, 0.0f);
    EXPECT_EQ(spin->lump->localMatrix.m[1][2], 0.0f);
}

TEST_F(WheelAnimation, DistinctFrontBladesFollowTheirWheels) {
    wheel->parameters->Blades = true;
    wheel->parameters->Blades_Distinct = true;
    // The new shape starts with one reference, which the Release at the end of the test gives
    // back.
    qvShape* shape = new qvShape();  // our reference
    wheels->SetUpBlades(shape);
    // Only the front wheel's parameters ask for blades, so axle 0 gets distinct ones and axle 1
    // gets none.
    EXPECT_EQ(wheels->GetBladeKind(0), kBladeKind_Distinct);
    EXPECT_EQ(wheels->GetBladeKind(1), kBladeKind_None);
    int forms = 0;
    for (const qvForm* form = shape->forms; form; form = form->next) ++forms;
    EXPECT_EQ(forms, 6) << "three per front wheel";
    for (int n : {0, 1}) {
        for (int i = 0; i < kBladeFormsPerBlade; ++i) {
            const qvForm* form = CComplicatedWheels::FindBladeForm(shape, n, i);
            ASSERT_NE(form, nullptr) << n << " " << i;
            EXPECT_EQ(form->type, QV_FORM_TICTAC);
            // The label ties a form to its wheel: the wheel number plus 256, with the top bit set.
            // Wheel 1's three forms are thus labelled 0x80000101.
            EXPECT_EQ(static_cast<std::uint32_t>(form->label), static_cast<std::uint32_t>(n + 256) | 0x80000000u);
            EXPECT_EQ(form->collision_member_flags, kBladeFormFlags[i]);
        }
    }
    // Set up again: decided axles add nothing.
    wheels->SetUpBlades(shape);
    // Indices 0 to 2 are the blade's three forms, so finding a fourth would mean that the second
    // setup had added to wheel 0 again.
    EXPECT_EQ(CComplicatedWheels::FindBladeForm(shape, 0, 3), nullptr);
    // Front wheel 0 comes off: its forms take part in nothing, wheel 1's follow its blade points.
    CVehiclePart part("front left", nullptr, &Structure());
    part.detachable = 1;
    wheel->axleState = kAxle_WheelOff;
    // The argument is the axle, not the wheel: one call places the blades of wheels 0 and 1. The
    // lost wheel's forms stay in the shape and are disabled by clearing their member flags.
    wheels->PlaceBlades(shape, 0);
    for (int i = 0; i < kBladeFormsPerBlade; ++i) {
        EXPECT_EQ(CComplicatedWheels::FindBladeForm(shape, 0, i)->collision_member_flags, 0) << i;
        const qvForm* form = CComplicatedWheels::FindBladeForm(shape, 1, i);
        EXPECT_EQ(form->collision_member_flags, kBladeFormFlags[i]) << i;
        EXPECT_EQ(form->tictac.end0.x, wheels->GetWheel(1)->bladeWorld[0].x);
        EXPECT_EQ(form->tictac.end1.x, wheels->GetWheel(1)->bladeWorld[1].x);
    }
    // The weapon hit code's ray meets wheel 1's blade, which carries weapons of that kind.
    qvDynSimpleObject* body = vehicle->GetBody();
    ASSERT_NE(body, nullptr);
    // The hit test looks at the body's shape, so the test shape is lent to it. The original goes
    // back before the test shape is released; otherwise the body would keep a pointer to a shape
    // it holds no reference to.
    qvShape* held = body->shape;
    body->shape = shape;
    int weapon = 0;
    // Only the list's presence and address matter to this test, so the address of a local int
    // serves as the weapon.
    wheels->GetWheel(1)->bladeWeapons[1].push_back(&weapon);
    BladeHitQuery query;
    query.start = {-0.05f, 1.0f, 0.0f};
    query.direction = {0.0f, -2.0f, 0.0f};
    // The same ray meets the same blade in both calls. What differs is the weapon kind: list 0 is
    // empty, so the first call must report no hit.
    EXPECT_FALSE(wheels->BladeHitTest(0, &query)) << "no weapons of that kind";
    EXPECT_TRUE(wheels->BladeHitTest(1, &query));
    EXPECT_EQ(query.wheel, 1);
    // The query gets a pointer to the wheel's own list rather than a copy, so it is valid only as
    // long as that list is.
    EXPECT_EQ(query.weapons, &wheels->GetWheel(1)->bladeWeapons[1]);
    EXPECT_LT(query.distance, 1.0f);
    body->shape = held;
    shape->Release();
}

TEST_F(WheelAnimation, OneBladeSpansAnAxleUnlessAWheelIsOut) {
    wheel->parameters->Blades = true;
    qvShape* shape = new qvShape();  // our reference
    EXPECT_EQ(wheels->DecideBladeKind(shape, 0), kBladeKind_Axle);
    // A blade across the axle is stored under its first wheel: wheel 0 has all three forms and
    // wheel 1 has none.
    EXPECT_NE(CComplicatedWheels::FindBladeForm(shape, 0, 2), nullptr);
    EXPECT_EQ(CComplicatedWheels::FindBladeForm(shape, 1, 0), nullptr);
    wheels->SetUpBlades(shape);  // the front is decided by the call above only when stored
    wheels->PlaceAllBlades(shape);
    qvForm* form = CComplicatedWheels::FindBladeForm(shape, 0, 0);
    // Distinct blades run between one wheel's points 0 and 1. An axle blade runs from point 1 of
    // the first wheel to point 1 of the second, so it needs both wheels' positions.
    EXPECT_EQ(form->tictac.end0.x, wheel->bladeWorld[1].x) << "first wheel's outer point";
    EXPECT_EQ(form->tictac.end1.x, wheels->GetWheel(1)->bladeWorld[1].x) << "second wheel's outer point";
    wheel->axleState = kAxle_WheelOff;
    wheels->GetWheel(1)->axleState = kAxle_WheelOff;
    // The pointer taken earlier still serves: placing changes forms already in the shape and does
    // not replace them. With both wheels out, the flags are cleared.
    wheels->PlaceAllBlades(shape);
    EXPECT_EQ(form->collision_member_flags, 0) << "both out: no blade";
    shape->Release();
}

TEST_F(WheelAnimation, ExtraWheelsFindTheirOwnGround) {
    CComplicatedWheel* extra = wheels->GetWheel(4);
    CComplicatedWheel* other = wheels->GetWheel(5);
    extra->ownContact = 1;
    other->ownContact = 1;
    // No faces gathered round the body: no ground.
    wheels->UpdateOwnContacts();
    // 100 is the suspension value that stands for no ground found.
    EXPECT_EQ(extra->ownSuspension, 100.0f);
    EXPECT_EQ(other->ownSuspension, 100.0f);
    // A follower with its own contact offers its ground to the engine wheel it follows when it is nearer.
    ASSERT_EQ(extra->gangedLeader, wheel);
    CVehiclePart* part = NewPart("extra");
    part->carMatrix.m[3][1] = 0.2f;
    extra->part = part;
    extra->ownSuspension = 0.3f;
    extra->ownContactRecord.flags = 1;
    extra->ownContactRecord.material = 7;
    qvDynVehicleWheel& w = dynamics->GetVehicle()->wheels[0];
    w.position.y = 0.5f;
    w.top = 1.0f;
    float best = 1000.0f;
    qvDynWheelContact record;
    // The distance and the record go in as the best so far and come out replaced if the follower's
    // ground is nearer. 0.6 beats 1000, so the follower's material, 7, is copied along with it.
    wheels->OnPostCast(0, &best, &record);
    EXPECT_NEAR(best, 0.6f, 1e-6f);
    EXPECT_EQ(record.material, 7);
    best = 0.5f;
    // The record is emptied first, so flags still at 0 show that the follower's 0.6, further than
    // 0.5, left both the distance and the record untouched.
    record = qvDynWheelContact{};
    wheels->OnPostCast(0, &best, &record);
    EXPECT_EQ(best, 0.5f) << "the engine wheel's own ground is nearer";
    EXPECT_EQ(record.flags, 0u);
}

TEST_F(WheelAnimation, TheWheelsReplayRecordPlaysBackTheirControlsAndDynamics) {
    qvDynVehicle* dyn = dynamics->GetVehicle();
    // Six wheels: 8 + 44 x 6 bytes.
    EXPECT_EQ(wheels->GetReplayRecordSize(), 8u + 44u * 6u);
    for (int i = 0; i < 4; ++i) {
        dyn->wheels[i].spin = 10.0f + static_cast<float>(i);
        dyn->wheels[i].rayOffset = 0.01f * static_cast<float>(i);
        dyn->wheels[i].position = {0.5f, 0.2f, 1.0f + static_cast<float>(i)};
        dyn->wheels[i].length = 0.3f;
        dyn->wheels[i].travel = 0.25f;
        dyn->wheels[i].top = 0.4f;
    }
    wheels->GetWheel(4)->ownSuspension = 0.7f;
    wheels->GetWheel(4)->ownSecondContact = 0.8f;
    vehicle->GetRig().GetControl("STEER_ANGLE_SMOOTHED")->SetFloat(12.0f);
    vehicle->GetRig().GetControl("WHEEL_ROTATION_FR")->SetFloat(33.0f);
    const std::vector<std::uint8_t> record = wheels->BuildReplayRecord();
    ASSERT_EQ(record.size(), wheels->GetReplayRecordSize());
    // The record opens with an 8-byte header whose first value is the smoothed steering angle.
    // Blocks of 44 bytes follow, one per wheel, and each begins with a byte telling engine wheels
    // from extra ones; wheel 4's is at 8 + 176 = 184.
    EXPECT_EQ(QV::LittleEndian::ReadU32(record.data()), 0x41400000u) << "12.0f, little-endian";
    EXPECT_EQ(record[8], 1) << "wheel 0 is an engine wheel";
    EXPECT_EQ(record[8 + 44 * 4], 0) << "wheel 4 is not";
    // Everything moves on; the record puts it back, all but the ride offsets.
    for (int i = 0; i < 4; ++i) {
        dyn->wheels[i] = qvDynVehicleWheel{};
        // 1000 is a value that the record cannot contain, since the offsets recorded were 0 to
        // 0.03. Finding it after playback proves that the ride offset was not written.
        dyn->wheels[i].rayOffset = 1000.0f;
    }
    wheels->GetWheel(4)->ownSuspension = 0.0f;
    vehicle->GetRig().GetControl("STEER_ANGLE_SMOOTHED")->SetFloat(0.0f);
    vehicle->GetRig().GetControl("WHEEL_ROTATION_FR")->SetFloat(0.0f);
    ASSERT_TRUE(wheels->PlayReplayRecord(record.data(), static_cast<std::uint32_t>(record.size())));
    EXPECT_EQ(vehicle->GetRig().GetControl("STEER_ANGLE_SMOOTHED")->GetFloat(), 12.0f);
    EXPECT_EQ(vehicle->GetRig().GetControl("WHEEL_ROTATION_FR")->GetFloat(), 33.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dyn->wheels[i].spin, 10.0f + static_cast<float>(i)) << i;
        EXPECT_EQ(dyn->wheels[i].position.z, 1.0f + static_cast<float>(i)) << i;
        EXPECT_EQ(dyn->wheels[i].length, 0.3f);
        EXPECT_EQ(dyn->wheels[i].travel, 0.25f);
        EXPECT_EQ(dyn->wheels[i].top, 0.4f);
        EXPECT_EQ(dyn->wheels[i].rayOffset, 1000.0f) << "the ride offset is the live vehicle's";
    }
    EXPECT_EQ(wheels->GetWheel(4)->ownSuspension, 0.7f);
    EXPECT_EQ(wheels->GetWheel(4)->ownSecondContact, 0.8f);
    // Another car's record (four wheels): skipped, nothing read.
    qv_test::LogCapture capture;
    // Four wheels make 8 + 176 = 184 bytes, while this car needs 272, so the size alone gives the
    // record away. The 0xFF bytes would read as NaN floats, so anything taken from them would show
    // in the spin checked below.
    const std::vector<std::uint8_t> shorter(8 + 44 * 4, 0xFF);
    EXPECT_FALSE(wheels->PlayReplayRecord(shorter.data(), static_cast<std::uint32_t>(shorter.size())));
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: \"WheelAnimation\" record of 184 bytes skipped"), 1)
        << qv_test::LogCapture::Lines();
    EXPECT_EQ(dyn->wheels[0].spin, 10.0f);
}

TEST_F(WheelAnimation, TheRecordTypeLivesFromTheRacesStartToItsEnd) {
    CComplicatedWheels::RegisterReplayType();
    qvARSessionType* type = CComplicatedWheels::GetReplayType();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name, "WheelAnimation");
    EXPECT_EQ(type->item_size, 0u);
    EXPECT_EQ(type->flags, 24u);
    EXPECT_EQ(type->reverse_mode, 2);
    EXPECT_EQ(type->search_window_ms, 500000);
    // The type's own item size is 0, yet this car's items are 272 bytes: the size is worked out
    // from the object, because it depends on the number of wheels.
    EXPECT_EQ(qv_AR_ItemSize(type, wheels, nullptr), 8u + 44u * 6u);
    // Recording: one record a frame.
    qv_AR_RecordSwitchOn();
    ASSERT_TRUE(qv_AR_IsRecording());
    for (std::uint32_t frame = 1; frame <= 3; ++frame) {
        wheels->PrerenderNonPeer();
        EXPECT_EQ(type->items_recorded, frame);
    }
    // Each frame costs 16 bytes on top of the 272-byte record, so three frames make 3 x 288 = 864.
    EXPECT_EQ(type->gross_bytes, 3u * (8u + 8u + wheels->GetReplayRecordSize())) << "one item (object and record) a frame";
    qv_AR_RecordSwitchOff();
    CComplicatedWheels::UnregisterReplayType();
    EXPECT_EQ(CComplicatedWheels::GetReplayType(), nullptr);
}

}  // namespace

namespace {

using qv_wheels_test::WheelDamage;

TEST_F(WheelDamage, ADerimmedTyreYawsWithItsSlipAndWobbles) {
    using P = CComplicatedWheelParameters;
    P& p = *wheel->parameters;
    p.Derimmed_MinSpeedForYWobble = 3.0f;
    p.Derimmed_MaxSpeedForYWobble = 30.0f;
    p.Derimmed_YWobbleMaxAmplitude = 10.0f;
    p.Derimmed_YWobbleMaxRate = 10.0f;
    p.Derimmed_YWobbleMaxAngle = 20.0f;
    p.Derimmed_SlipAngleFactor = 0.5f;
    wheels->frameStepOverride = 0.02f;
    qvDynSimpleObject* body = vehicle->GetBody();
    ASSERT_NE(body, nullptr);
    // Sliding 3 m/s sideways while rolling 4 m/s forwards: a slip of atan2(3, 4), 36.87 degrees.
    body->bodyVelocity = {3.0f, 0.0f, 4.0f};
    wheel->wobblePhase = 0.0f;
    // At phase 0 the wobble adds nothing, leaving the slip less the steering times the factor: 0.5
    // x 30 = 15. The phase is set to 0 before each such check because every call at this speed
    // moves it on.
    EXPECT_NEAR(wheel->DerimWobble(6.87f), 0.5f * (36.8699f - 6.87f), 1e-3f) << "no wobble yet at phase 0";
    EXPECT_GT(wheel->wobblePhase, 0.0f) << "above the wobble's lowest speed the phase runs on";
    // Backwards the slip turns the other way; the result is held within the largest angle.
    body->bodyVelocity = {3.0f, 0.0f, -4.0f};
    wheel->wobblePhase = 0.0f;
    EXPECT_NEAR(wheel->DerimWobble(0.0f), 0.5f * -36.8699f, 1e-3f);
    p.Derimmed_SlipAngleFactor = 2.0f;
    wheel->wobblePhase = 0.0f;
    // Unheld, the result would be 2 x -36.87 = -73.74, so the limit of 20 decides, with the sign
    // kept.
    EXPECT_EQ(wheel->DerimWobble(0.0f), -20.0f);
    // Slower than the square root of 2 m/s over the ground: no slip, only the steering counts; equal wobble
    // speeds divide by nothing.
    body->bodyVelocity = {1.0f, 0.0f, 0.5f};
    p.Derimmed_MaxSpeedForYWobble = p.Derimmed_MinSpeedForYWobble;
    p.Derimmed_SlipAngleFactor = 1.0f;
    // The ground speed is about 1.12. The phase is not put back to 0 this time, so the exact -5
    // also shows that no wobble is added below its lowest speed.
    EXPECT_EQ(wheel->DerimWobble(5.0f), -5.0f);
    body->bodyVelocity = {};
}

TEST_F(WheelDamage, TheVehicleAsksWhetherAWheelIsOut) {
    EXPECT_FALSE(vehicle->IsWheelOut(0));
    // An index past the last wheel counts as out, so a caller needs no check of its own against
    // the wheel count.
    EXPECT_TRUE(vehicle->IsWheelOut(9)) << "past the wheels";
    wheels->GetWheel(1)->axleState = kAxle_WheelOff;
    EXPECT_TRUE(vehicle->IsWheelOut(1));
    // Two separate sources are asked: the axle state made wheel 1 out, while wheel 2 is out
    // through the dynamics alone and is back as soon as that switch is undone.
    qv_DynVehicle_SetTyreLost(dynamics->GetVehicle(), 2, true);
    EXPECT_TRUE(vehicle->IsWheelOut(2)) << "switched off in the dynamics";
    qv_DynVehicle_SetTyreLost(dynamics->GetVehicle(), 2, false);
    EXPECT_FALSE(vehicle->IsWheelOut(2));
}

}  // namespace

namespace {

using qv_wheels_test::WheelDamage;

TEST_F(WheelDamage, AFourWheelCarsRecordIs184Bytes) {
    ASSERT_EQ(wheels->GetWheelCount(), 4);
    // 8 + 44 x 4 = 184, the same size that the six-wheel car refuses. Here it matches, so the
    // car's own record is accepted.
    EXPECT_EQ(wheels->GetReplayRecordSize(), 184u);
    const std::vector<std::uint8_t> record = wheels->BuildReplayRecord();
    EXPECT_EQ(record.size(), 184u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(record[8 + 44 * static_cast<std::size_t>(i)], 1) << "engine wheel " << i;
    EXPECT_TRUE(wheels->PlayReplayRecord(record.data(), 184u));
}

}  // namespace
