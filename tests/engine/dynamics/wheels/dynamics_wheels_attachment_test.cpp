// The wheels attachment on a rig: binding and wheel names, the controls it reads and publishes, the
// replay record, the after-play state, the packed vehicle state, commands, reset, the modules and the
// creation by class name.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "dynamics_WheelsSupport.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/objects/qv_ClassFactory.h"

namespace {

using qv_wheels_test::HoldStill;
using qv_wheels_test::LogModule;
using qv_wheels_test::WheelsTest;

// Joins two bytes with the low one first: 0xFF, 0x7F gives 0x7FFF, or 32767. The tests of the
// after-play and packed vehicle states read their buffers through it, so they check the byte order
// as well as the values.
std::uint16_t U16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

TEST_F(WheelsTest, BindingMakesTheVehicleOnTheRigBodyWithTheDefaultLayoutAndTheControls) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->lump, rig->GetBody()->lump);
    EXPECT_EQ(v->body, rig->GetBody()) << "the rig's body is the vehicle's";
    // The low two flag bits are both set by binding. Later tests check that they survive a
    // steering change and a failed SetLump, and that Reset clears them.
    EXPECT_EQ(v->flags & 3u, 3u);
    const float h = v->height;
    // Wheels are indexed front left, front right, rear left, rear right, with left at negative x
    // and front at positive z. The height is read from the vehicle, so this test pins x and z but
    // not the height itself.
    const qvV3 layout[4] = {{-0.6f, h, 1.5f}, {0.6f, h, 1.5f}, {-0.6f, h, -1.5f}, {0.6f, h, -1.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v->wheels[i].position.x, layout[i].x);
        EXPECT_EQ(v->wheels[i].position.y, layout[i].y);
        EXPECT_EQ(v->wheels[i].position.z, layout[i].z);
    }
    EXPECT_TRUE(v->setup->IsChanged());
    EXPECT_EQ(v->radii.x, 0.1f);
    EXPECT_EQ(v->radii.y, 0.2f);
    EXPECT_EQ(v->radii.z, 0.3f);
    // One name is in lower case on purpose: other tests use WHEEL_ROTATION_FL, so this also shows
    // that the lookup ignores case.
    for (const char* name : {"HAND_BRAKE", "ANALOG_STEERING", "NUM_WHEELS_ON_GROUND", "WHEEL_OFFSET_RR", "wheel_rotation_fl",
                             "STEER_ANGLE", "STEER_ANGLE_SMOOTHED", "ENGINE_REVS", "ENGINE_THROTTLE", "ENGINE_LOAD",
                             "TRANSMISSION_SPEED", "WIND_SPEED", "GEAR"}) {
        EXPECT_NE(rig->FindControl(name), nullptr) << name;
    }
}

// Builds the rig by hand and adds no controls of its own, so a pedal or steering control found
// here could only have come from the attachment. The attachment must cope with their absence.
TEST_F(WheelsTest, TheDriversControlsAreLookedUpNotMade) {
    rigs.push_back(std::make_unique<qvDynRig>());
    // The vector holds unique_ptrs, so this raw pointer stays good when the vector grows: the rig
    // itself does not move.
    rig = rigs.back().get();
    rig->SetUp(ModelLump(qv_wheels_test::kWheelsCarBox), nullptr);
    auto* wheels = new qvDynWheelsAttachment();
    qvDynRigAttachmentArgs args{"", nullptr};
    // The definition has to reach the attachment before it joins the rig, since the vehicle is
    // expected to exist as soon as AddAttachment returns.
    wheels->Initialise(&args);
    rig->AddAttachment(wheels);
    for (const char* name : {"THROTTLE", "LEFT", "RIGHT", "BRAKE"}) EXPECT_EQ(rig->FindControl(name), nullptr) << name;
    HoldStill(wheels->GetVehicle());
    wheels->ProcessDynamics();  // reads nothing from the missing controls
    EXPECT_EQ(wheels->GetVehicle()->throttle, 0.0f);
}

// A car lump with four named wheel lumps (unit boxes 0.4 wide) at the given places, and a fifth lump.
QV::Lump* CarWithWheels(std::vector<QV::Lump*>* owned) {
    auto* car = new QV::Lump("car");
    QV::Model* body = qv_Model_CreateBox("body", qv_wheels_test::kWheelsCarBox, 0, nullptr);
    car->SetObject(body);
    // The local reference is dropped once the lump has the model, which leaves the lump holding
    // it. The wheel models below are handled in the same way.
    body->Release();
    const char* names[4] = {"Wheel_FL", "Wheel_FR", "Wheel_RL", "Wheel_RR"};
    const qvV3 at[4] = {{-0.7f, 0.3f, 1.3f}, {0.7f, 0.3f, 1.3f}, {-0.75f, 0.3f, -1.25f}, {0.75f, 0.3f, -1.25f}};
    for (int i = 0; i < 4; ++i) {
        auto* wheel = new QV::Lump(names[i]);
        QV::Model* model = qv_Model_CreateBox("wheel", {{-0.2f, -0.3f, -0.3f}, {0.2f, 0.3f, 0.3f}}, 0, nullptr);
        wheel->SetObject(model);
        model->Release();
        qvM34 m;
        qv_M34_SetIdentity(&m);
        // The translation sits in the fourth row of the matrix, so only these three elements
        // change from the identity.
        m.m[3][0] = at[i].x;
        m.m[3][1] = at[i].y;
        m.m[3][2] = at[i].z;
        wheel->SetMatrix(m);
        car->AppendChild(wheel);
    }
    // Only the car goes on the caller's list. The wheels are its children and are reached through
    // it.
    owned->push_back(car);
    return car;
}

TEST_F(WheelsTest, WheelNamesPlaceTheWheelsOnTheirLumps) {
    struct Case {
        // The first word must be wheel_names: the fourth case has four good names after another
        // word and is ignored. Fewer than four names also drops the whole text, while four names
        // with some unknown still place the wheels that are found.
        const char* definition;
        std::array<float, 4> x;  // expected x of each wheel; z follows the same source
        std::array<float, 4> z;
        // A single width is expected on all four wheels. In the second case two wheels have no
        // lump to measure and still get 0.32, the 0.4 box width times 0.8.
        float width;
    };
    const Case cases[] = {
        // Four names (any case, commas or blanks): the lumps' centres, widths 0.8 x 0.4.
        {"wheel_names wheel_fl, WHEEL_FR wheel_rl\twheel_rr", {-0.7f, 0.7f, -0.75f, 0.75f}, {1.3f, 1.3f, -1.25f, -1.25f}, 0.32f},
        // Unknown names leave their wheels at the default layout.
        {"wheel_names wheel_fl nowhere wheel_rl nothing", {-0.7f, 0.6f, -0.75f, 0.6f}, {1.3f, 1.5f, -1.25f, -1.5f}, 0.32f},
        // Three names, none, a malformed text: the default layout stays.
        {"wheel_names wheel_fl wheel_fr wheel_rl", {-0.6f, 0.6f, -0.6f, 0.6f}, {1.5f, 1.5f, -1.5f, -1.5f}, 0.1f},
        {"other wheel_fl wheel_fr wheel_rl wheel_rr", {-0.6f, 0.6f, -0.6f, 0.6f}, {1.5f, 1.5f, -1.5f, -1.5f}, 0.1f},
        {"wheel_names\n\x01\x02\x03 , , ,", {-0.6f, 0.6f, -0.6f, 0.6f}, {1.5f, 1.5f, -1.5f, -1.5f}, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        qvDynWheelsAttachment* wheels = MakeRig(c.definition, CarWithWheels(&lumps));
        const qvDynVehicle* v = wheels->GetVehicle();
        for (int i = 0; i < 4; ++i) {
            // A model's bounds carry the model builder's small margin.
            EXPECT_NEAR(v->wheels[i].position.x, c.x[i], 1e-3f) << i;
            EXPECT_NEAR(v->wheels[i].position.z, c.z[i], 1e-3f) << i;
            // The wheel lumps sit at y 0.3, but only their x and z are taken over.
            EXPECT_EQ(v->wheels[i].position.y, v->height) << "y stays the wheel height";
            EXPECT_NEAR(v->wheels[i].width[0], c.width, 1e-3f);
            EXPECT_EQ(v->wheels[i].width[1], v->wheels[i].width[0]);
        }
    }
}

TEST_F(WheelsTest, SetLumpWithoutALumpIsAProgrammingError) {
    qvDynWheelsAttachment wheels;
    QV_EXPECT_FATAL_ERROR(wheels.SetLump(nullptr), "Can not initialize wheels without a lump");
    // Errors set to continue: nothing changes.
    QV::Lump* lump = ModelLump(qv_wheels_test::kWheelsCarBox);
    // The attachment is on no rig here: SetLump alone is enough to make the vehicle.
    wheels.SetLump(lump);
    qvDynVehicle* before = wheels.GetVehicle();
    ASSERT_NE(before, nullptr);
    // The setting is global to the process, so it is saved and put back. Otherwise a fatal error
    // in a later test would no longer stop it.
    const bool saved = qv_GetContinueAfterError();
    qv_SetContinueAfterError(true);
    wheels.SetLump(nullptr);
    qv_SetContinueAfterError(saved);
    // The same pointer shows that the failed call neither dropped the vehicle nor made a new one.
    EXPECT_EQ(wheels.GetVehicle(), before);
    EXPECT_EQ(wheels.GetBodyLump(), lump);
    EXPECT_EQ(before->flags & 3u, 3u);
    EXPECT_EQ(before->wheels[3].position.x, 0.6f) << "the default layout";
}

TEST_F(WheelsTest, AnalogSteeringChoosesTheSteeringFlags) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    HoldStill(v);
    struct Case {
        int mode;
        bool proportional;
        bool analog;
    };
    // Mode 2 selects analog steering and mode 1 proportional keys. The other values tried, 0 and
    // 3, select neither.
    for (const Case c : {Case{2, false, true}, Case{1, true, false}, Case{3, false, false}, Case{0, false, false}}) {
        SCOPED_TRACE(c.mode);
        // Both flags are raised before each pass, so a mode has to clear the flag it does not want
        // as well as set its own.
        v->flags |= kQvVehProportionalKeys | kQvVehAnalogSteering;  // whatever was there before
        rig->FindControl("ANALOG_STEERING")->SetInt(c.mode);
        wheels->ProcessDynamics();
        EXPECT_EQ((v->flags & kQvVehProportionalKeys) != 0, c.proportional);
        EXPECT_EQ((v->flags & kQvVehAnalogSteering) != 0, c.analog);
        EXPECT_EQ(v->flags & 3u, 3u);
    }
}

TEST_F(WheelsTest, InputsAreCopiedAndPedalsKeepTheCarAwake) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    HoldStill(v);
    SetControl("THROTTLE", 0.75f);
    SetControl("LEFT", 0.25f);
    SetControl("RIGHT", 0.5f);
    // The brake stays under 0.1 in the first pass, so the cleared rest counter can be put down to
    // the throttle alone.
    SetControl("BRAKE", 0.05f);
    SetControl("HAND_BRAKE", 1.0f);
    v->restCounter = 4;
    wheels->ProcessDynamics();
    EXPECT_EQ(v->throttle, 0.75f);
    EXPECT_EQ(v->steerLeft, 0.25f);
    EXPECT_EQ(v->steerRight, 0.5f);
    EXPECT_EQ(v->brake, 0.05f);
    EXPECT_EQ(v->handBrakeInput, 1.0f);
    EXPECT_EQ(v->restCounter, 0) << "throttle 0.75";
    SetControl("THROTTLE", 0.05f);
    // The pass before left the counter at 0, so it is raised again. Without this the next check
    // could not tell a kept value from a cleared one.
    v->restCounter = 4;
    wheels->ProcessDynamics();
    EXPECT_EQ(v->restCounter, 4) << "neither pedal at 0.1";
    // The limit itself counts as pressed. The throttle is still 0.05 and the counter still 4, so
    // only the brake can clear it.
    SetControl("BRAKE", 0.1f);
    wheels->ProcessDynamics();
    EXPECT_EQ(v->restCounter, 0) << "brake 0.1";
}

TEST_F(WheelsTest, PublishedControlsFollowTheVehicle) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    HoldStill(v);
    // With top 0.4 and give 0.1 a wheel rests at length 0.3. The published offset is the rest
    // length less the current one: 0.3 - 0.25 = 0.05 when compressed, 0.3 - 0.38 = -0.08 when
    // hanging.
    for (qvDynVehicleWheel& w : v->wheels) {
        w.top = 0.4f;
        w.give = 0.1f;
    }
    v->wheels[0].length = 0.25f;   // 0.05 compressed
    v->wheels[1].length = 0.3f;    // at rest
    v->wheels[2].length = 0.38f;   // 0.08 hanging
    v->wheels[3].length = kQvWheelNoGround;  // in the air: no lower than -give
    v->wheelsOnGround = 3;
    // Wheel 0 lies 1.5 - (-1.5) = 3 ahead of the turning centre. Times the steering angle of 1/3
    // that gives 1, the tangent of 45 degrees, so steeringAngle is not itself an angle in degrees.
    v->turningCentre = {0.0f, 0.0f, -1.5f};
    v->steeringAngle = 1.0f / 3.0f;  // wheel 0 at z 1.5: atan(1) = 45 degrees
    rig->FindControl("STEER_ANGLE_SMOOTHED")->SetFloat(15.0f);
    v->engine->rpm = 4000.0f;
    // ENGINE_REVS is a fraction of the maximum: 4000 / 8000 = 0.5.
    v->engine->maxRevs = 8000.0f;
    v->engine->gear = 2;
    v->engine->throttle = 0.6f;
    v->driveSpeed = 42.0f;
    // A 3-4-5 triangle, so the speed is exactly 5 before it is scaled for WIND_SPEED.
    v->body->velocity = {3.0f, 0.0f, 4.0f};
    // The expected loads fit the product of the two reactions over 1000, held to 1: 0.25 x 3000 =
    // 750 gives 0.75, and 4 x 3000 = 12000 gives 1.
    v->reaction[0] = 0.25f;
    v->reaction[1] = 3000.0f;
    wheels->ProcessDynamics();
    EXPECT_NEAR(Control("WHEEL_OFFSET_FL"), 0.05f, 1e-6f);
    EXPECT_NEAR(Control("WHEEL_OFFSET_FR"), 0.0f, 1e-6f);
    EXPECT_NEAR(Control("WHEEL_OFFSET_RL"), -0.08f, 1e-6f);
    EXPECT_NEAR(Control("WHEEL_OFFSET_RR"), -0.1f, 1e-6f);
    EXPECT_EQ(IntControl("NUM_WHEELS_ON_GROUND"), 3);
    EXPECT_NEAR(Control("STEER_ANGLE"), 45.0f, 1e-3f);
    EXPECT_NEAR(Control("STEER_ANGLE_SMOOTHED"), 30.0f, 1e-3f) << "the mean of 45 and the old 15";
    EXPECT_EQ(IntControl("GEAR"), 2);
    EXPECT_FLOAT_EQ(Control("ENGINE_REVS"), 0.5f);
    EXPECT_FLOAT_EQ(Control("ENGINE_THROTTLE"), 0.6f);
    EXPECT_FLOAT_EQ(Control("TRANSMISSION_SPEED"), 42.0f);
    EXPECT_FLOAT_EQ(Control("WIND_SPEED"), 5.0f * 2.23694f);
    EXPECT_FLOAT_EQ(Control("ENGINE_LOAD"), 0.75f);

    struct LoadCase {
        int gear;
        float handBrake;
        float reaction0;
        float expected;
    };
    // Reverse gear turns the sign of the load, also at the limit. A hand brake of 1e-25 already
    // brings the load to 0, so the test is for not being zero and has no tolerance.
    for (const LoadCase c : {LoadCase{-1, 0.0f, 0.25f, -0.75f}, LoadCase{2, 1e-25f, 0.25f, 0.0f},
                             LoadCase{2, 0.0f, 4.0f, 1.0f}, LoadCase{-1, 0.0f, 4.0f, -1.0f}}) {
        v->engine->gear = c.gear;
        v->handBrake = c.handBrake;
        v->reaction[0] = c.reaction0;
        wheels->ProcessDynamics();
        EXPECT_FLOAT_EQ(Control("ENGINE_LOAD"), c.expected) << "gear " << c.gear << " hand brake " << c.handBrake;
    }
}

TEST_F(WheelsTest, AWheelTurningOnceASecondComesBackToZeroAfterOneSecond) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    HoldStill(v);
    // The numbers below rest on this step length: one turn a second is 360 x 0.04 = 14.4 degrees a
    // step, which makes 144 after 10 steps and a full turn after 25.
    ASSERT_FLOAT_EQ(qv_DynVehicle_StepSeconds(v), 0.04f);
    v->wheels[0].spin = 6.2831853f;
    v->wheels[1].spin = -6.2831853f;
    for (int step = 1; step <= 25; ++step) {
        wheels->ProcessDynamics();
        const float a = Control("WHEEL_ROTATION_FL"), b = Control("WHEEL_ROTATION_FR");
        // The range is half open and must hold after each step: 360 itself has to be published as
        // 0.
        ASSERT_GE(a, 0.0f);
        ASSERT_LT(a, 360.0f);
        ASSERT_GE(b, 0.0f);
        ASSERT_LT(b, 360.0f);
        if (step == 10) {
            EXPECT_NEAR(a, 144.0f, 1e-3f);
            EXPECT_NEAR(b, 216.0f, 1e-3f) << "a backwards spin wraps below 0 to under 360";
        }
    }
    const float a = Control("WHEEL_ROTATION_FL");
    // Rounding may leave the angle just above 0 or just below 360. Taking the shorter way round
    // accepts both: 359.9998 counts as 0.0002 away.
    EXPECT_NEAR(std::fmin(a, 360.0f - a), 0.0f, 1e-3f) << a;
    EXPECT_EQ(Control("WHEEL_ROTATION_RL"), 0.0f) << "a wheel that does not turn";
}

TEST_F(WheelsTest, TheReplayRecordKeepsGearRevsAndWheelsOnTheGround) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    ASSERT_EQ(wheels->GetRecordSize(), 4);
    struct Case {
        float rpm;
        std::uint8_t stored;
    };
    // Revs are scaled so that 10000 becomes 126 and are held to 0..126. They round to the nearest
    // step: 39 x 126 / 10000 = 0.49 gives 0, while 40 gives 0.504 and so 1.
    for (const Case c : {Case{10000.0f, 126}, Case{25000.0f, 126}, Case{5000.0f, 63}, Case{0.0f, 0}, Case{-50.0f, 0},
                         Case{39.0f, 0}, Case{40.0f, 1}}) {
        EXPECT_EQ(qv_DynWheels_PackRpm(c.rpm), c.stored) << c.rpm;
    }
    EXPECT_FLOAT_EQ(qv_DynWheels_UnpackRpm(63), 5000.0f);

    v->engine->gear = -1;
    v->engine->rpm = 5000.0f;
    v->wheelsOnGround = 3;
    // The filler makes a byte that WriteRecord skips visible. A zeroed buffer would hide the
    // difference between skipped and written as 0.
    std::uint8_t bytes[4] = {0xAB, 0xAB, 0xAB, 0xAB};
    wheels->WriteRecord(bytes);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 63);
    EXPECT_EQ(bytes[2], 0xAB) << "byte 2 is not written";
    EXPECT_EQ(bytes[3], 3);
    // All three values are moved away from the recorded ones, so the checks after ReadRecord can
    // only pass if it restores them.
    v->engine->gear = 4;
    v->engine->rpm = 100.0f;
    v->wheelsOnGround = 0;
    wheels->ReadRecord(bytes);
    EXPECT_EQ(v->engine->gear, -1) << "a signed byte";
    EXPECT_FLOAT_EQ(v->engine->rpm, 5000.0f);
    EXPECT_EQ(v->wheelsOnGround, 3);
    // A byte outside the gears of the ratio table reads as the nearest gear there is.
    for (const auto& [byte, gear] : {std::pair<std::uint8_t, int>{100, 10}, {0x80, -1}, {0xFE, -1}}) {
        // As signed bytes 0x80 is -128 and 0xFE is -2, and both are held at gear -1. 100 is held
        // at gear 10, which keeps a later use of the gear as a table index in range.
        bytes[0] = byte;
        wheels->ReadRecord(bytes);
        EXPECT_EQ(v->engine->gear, gear) << int{byte};
    }
}

TEST_F(WheelsTest, TheAfterPlayStateKeepsRotationsAndLostTyres) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    rig->FindControl("WHEEL_ROTATION_FL")->SetFloat(180.0f);
    rig->FindControl("WHEEL_ROTATION_FR")->SetFloat(90.0f);
    rig->FindControl("WHEEL_ROTATION_RL")->SetFloat(400.0f);  // clamped
    rig->FindControl("WHEEL_ROTATION_RR")->SetFloat(0.0f);
    v->wheels[0].rayOffset = 0.0f;
    v->wheels[1].rayOffset = 1000.0f;  // a lost tyre
    v->wheels[2].rayOffset = -3.0f;    // clamped to -2
    v->wheels[3].rayOffset = 1.0f;
    std::uint8_t bytes[16] = {};
    wheels->Save(bytes);
    // Four rotations come first, scaled from 0..360 to 0..65534, then four ray offsets scaled from
    // -2..2. 90 degrees is 16383.5 and rounds to 16384; offset 1 is three quarters of the way,
    // 49150.5, and gives 49151. The scale ends at 65534, which leaves 0xFFFF free to mark a lost
    // tyre.
    const std::uint16_t expected[8] = {32767, 16384, 65534, 0, 32767, 0xFFFF, 0, 49151};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(U16(bytes + 2 * i), expected[i]) << i;

    for (qvDynVehicleWheel& w : v->wheels) w.rayOffset = 0.0f;
    for (const char* name : {"WHEEL_ROTATION_FL", "WHEEL_ROTATION_FR", "WHEEL_ROTATION_RL", "WHEEL_ROTATION_RR"})
        rig->FindControl(name)->SetFloat(7.0f);
    v->wheelsOnGround = 2;
    // The flag is cleared by hand so that, when it is found set below, Restore must have set it.
    v->setup->changed.store(false);
    wheels->Restore(bytes);
    // The ground count is not among the 16 bytes. Restore publishes the one the vehicle has now.
    EXPECT_EQ(IntControl("NUM_WHEELS_ON_GROUND"), 2);
    EXPECT_NEAR(Control("WHEEL_ROTATION_FL"), 180.0f, 1e-3f);
    // The tolerance is wider here because the stored value was rounded: 16384 / 65534 x 360 is
    // about 90.003.
    EXPECT_NEAR(Control("WHEEL_ROTATION_FR"), 90.0f, 0.01f);
    EXPECT_FLOAT_EQ(Control("WHEEL_ROTATION_RL"), 360.0f);
    EXPECT_EQ(Control("WHEEL_ROTATION_RR"), 0.0f);
    EXPECT_NEAR(v->wheels[0].rayOffset, 0.0f, 1e-4f);
    EXPECT_EQ(v->wheels[1].rayOffset, 1000.0f) << "lost again";
    EXPECT_TRUE(qv_DynVehicle_IsTyreLost(v, 1));
    EXPECT_TRUE(v->setup->IsChanged());
    EXPECT_FLOAT_EQ(v->wheels[2].rayOffset, -2.0f);
    EXPECT_NEAR(v->wheels[3].rayOffset, 1.0f, 1e-4f);
}

TEST_F(WheelsTest, ThePackedVehicleStateRoundTrips) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    for (qvDynVehicleWheel& w : v->wheels) {
        w.give = 0.1f;
        w.position.y = 0.2f;  // positions pack as fractions of 1.3
    }
    v->wheels[0].length = 0.3f;
    v->wheels[1].length = 0.65f;
    v->wheels[2].length = kQvWheelNoGround;  // clamped to the range
    v->wheels[3].length = -0.5f;             // clamped to 0
    v->restCounter = 5;
    v->direction = 2;
    v->wheelsOnGround = 3;
    v->body->frozen = 2;
    v->driveSpeed = 12.0f;
    v->steeringAngle = 0.3f;
    std::uint8_t bytes[12];
    // A known filler shows which bytes PackVehicleState leaves alone.
    for (std::uint8_t& b : bytes) b = 0x5A;
    wheels->PackVehicleState(bytes);
    EXPECT_EQ(U16(bytes + 0), 15123);  // 0.3 / 1.3 x 65534
    EXPECT_EQ(U16(bytes + 2), 32767);
    EXPECT_EQ(U16(bytes + 4), 65534);
    EXPECT_EQ(U16(bytes + 6), 0);
    EXPECT_EQ(bytes[8], 0x5A) << "the drive speed bytes are left as they are";
    EXPECT_EQ(bytes[9], 0x5A);
    // Byte 10 holds three values: the rest counter in bits 0 to 2, the direction in bits 3 and 4
    // and the wheels on the ground from bit 5. Here 5 + 16 + 96 = 117.
    EXPECT_EQ(bytes[10], 5 | 2 << 3 | 3 << 5);
    EXPECT_EQ(bytes[11], 2);

    // Unpacking does read the two drive speed bytes, so the test fills them itself. 32767 / 65534
    // is one half, which lands on a speed of 0.
    bytes[8] = 0xFF;  // 32767: the middle of -600..600
    bytes[9] = 0x7F;
    for (qvDynVehicleWheel& w : v->wheels) w.length = 0.0f;
    v->restCounter = v->direction = v->wheelsOnGround = 0;
    v->body->frozen = 0;
    wheels->UnpackVehicleState(bytes);
    EXPECT_NEAR(v->wheels[0].length, 0.3f, 1e-4f);
    EXPECT_NEAR(v->wheels[1].length, 0.65f, 1e-4f);
    // The no-ground mark does not survive the trip: the wheel comes back at the longest length
    // that packs, 1.3.
    EXPECT_NEAR(v->wheels[2].length, 1.3f, 1e-4f);
    EXPECT_EQ(v->wheels[3].length, 0.0f);
    EXPECT_NEAR(v->driveSpeed, 0.0f, 1e-3f);
    EXPECT_EQ(v->restCounter, 5);
    EXPECT_EQ(v->direction, 2);
    EXPECT_EQ(v->wheelsOnGround, 3);
    EXPECT_EQ(v->body->frozen, 2);
    // The steering angle was 0.3 before and is not in the 12 bytes, so unpacking sets it to 0 and
    // does not keep the old value.
    EXPECT_EQ(v->steeringAngle, 0.0f);
    EXPECT_EQ(IntControl("NUM_WHEELS_ON_GROUND"), 3);
}

TEST_F(WheelsTest, ModulesFollowTheAttachmentAndSeeCommandsFirst) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    // The modules write to this vector until they are deleted, so it has to outlive them.
    // DeleteAttachments below sees to that before the test ends.
    std::vector<std::string> log;
    auto* a = new LogModule("a", &log);
    auto* b = new LogModule("b", &log);
    wheels->AddModule(a);
    wheels->AddModule(b);
    // A null module is ignored and does not take up a place in the list.
    wheels->AddModule(nullptr);
    EXPECT_EQ(wheels->GetModules().size(), 2u);
    wheels->PrerenderNonPeer();
    // A module hears "POS_SET" while the wheels are still where the command finds them.
    qvDynVehicle* v = wheels->GetVehicle();
    for (qvDynVehicleWheel& w : v->wheels) {
        w.length = kQvWheelNoGround;
        w.spin = 3.0f;
        w.contact.object = rig->GetBody()->lump;
    }
    rig->FindControl("WHEEL_ROTATION_RR")->SetFloat(90.0f);
    float seen_length = 0.0f;
    // Records the wheel length at the moment the module hears the command. It shows that modules
    // are called before the attachment rests its own wheels.
    a->onCommand = [&] { seen_length = v->wheels[0].length; };
    rig->SetPositionAndHeading(0.0f, 1.0f, 0.0f, 0.0f);  // sends "POS_SET"
    EXPECT_EQ(seen_length, kQvWheelNoGround);
    for (const qvDynVehicleWheel& w : v->wheels) {
        EXPECT_FLOAT_EQ(w.length, w.top - w.give);
        EXPECT_EQ(w.spin, 0.0f);
        EXPECT_EQ(w.contact.object, nullptr);
    }
    EXPECT_EQ(Control("WHEEL_ROTATION_RR"), 0.0f);
    // A command the wheels do not act on in this test is still passed on to the modules.
    wheels->HandleCommand("OTHER");
    rig->ResetAttachments();
    // Deleting the attachment deletes its modules too, so a and b dangle from here on. The log is
    // compared afterwards to catch the two deletions.
    rig->DeleteAttachments();
    EXPECT_EQ(log, (std::vector<std::string>{"a attach", "b attach", "a update", "b update", "a POS_SET", "b POS_SET",
                                             "a OTHER", "b OTHER", "a reset", "b reset", "a deleted", "b deleted"}));
}

TEST_F(WheelsTest, ResetClearsTheDrivingStateAndRestsTheWheels) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    v->engine->speed = 300.0f;
    v->engine->rpm = 6000.0f;
    v->engine->gear = 3;
    v->engine->throttle = 1.0f;
    v->skid[0] = v->skid[1] = 0.5f;
    v->steeringAngle = 0.2f;
    v->direction = 1;
    // All four low bits are set, plus one above them that has to survive the reset.
    v->flags |= 0xFu | kQvVehSimpleTyres;
    v->clutchDown = true;
    v->restCounter = 3;
    v->wheelsOnGround = 4;
    v->wheelSpeedFactor = 2.0f;
    for (qvDynVehicleWheel& w : v->wheels) {
        w.load = 500.0f;
        w.length = 0.0f;
    }
    // The published controls are given values too: Reset must clear them itself, as no
    // ProcessDynamics follows to publish new ones.
    rig->FindControl("WHEEL_ROTATION_FL")->SetFloat(33.0f);
    rig->FindControl("WHEEL_OFFSET_FL")->SetFloat(0.05f);
    wheels->Reset();
    EXPECT_EQ(v->engine->speed, 0.0f);
    EXPECT_EQ(v->engine->rpm, 0.0f);
    EXPECT_EQ(v->engine->gear, 0);
    EXPECT_EQ(v->engine->throttle, 0.0f);
    EXPECT_EQ(v->skid[0] + v->skid[1], 0.0f);
    EXPECT_EQ(v->steeringAngle, 0.0f);
    EXPECT_EQ(v->direction, 0);
    EXPECT_EQ(v->flags, kQvVehSimpleTyres) << "only the low four bits go";
    EXPECT_FALSE(v->clutchDown);
    EXPECT_EQ(v->restCounter + v->wheelsOnGround, 0);
    EXPECT_EQ(v->wheelSpeedFactor, 0.0f);
    for (const qvDynVehicleWheel& w : v->wheels) {
        EXPECT_EQ(w.load, 0.0f);
        EXPECT_FLOAT_EQ(w.length, w.top - w.give);
    }
    EXPECT_EQ(Control("WHEEL_ROTATION_FL"), 0.0f);
    EXPECT_EQ(Control("WHEEL_OFFSET_FL"), 0.0f);
}

TEST_F(WheelsTest, SettersMarkTheSetUpChanged) {
    // A null definition differs from the empty text of the other tests: with an empty one the
    // attachment binds to the rig's lump by itself, with null it waits for SetLump.
    qvDynWheelsAttachment* wheels = MakeRig(nullptr);
    EXPECT_EQ(wheels->GetVehicle(), nullptr) << "made by code: no vehicle until SetLump";
    wheels->SetLump(rig->GetBody()->lump);
    qvDynVehicle* v = wheels->GetVehicle();
    ASSERT_NE(v, nullptr);
    // Clears the flag before each call, so that each setter has to raise it and cannot pass on the
    // mark left by the one before.
    const auto changed = [&](auto&& set) {
        v->setup->changed.store(false);
        set();
        return v->setup->IsChanged();
    };
    EXPECT_TRUE(changed([&] { wheels->SetWheelHeight(0.35f); }));
    for (const qvDynVehicleWheel& w : v->wheels) EXPECT_EQ(w.position.y, 0.35f);
    EXPECT_TRUE(changed([&] { wheels->SetCentreOfMassY(0.3f); }));
    EXPECT_TRUE(changed([&] { wheels->SetCentreOfMassZ(-0.1f); }));
    EXPECT_EQ(v->setup->Get(kQvVpCMposZ), -0.1f);
    // One call writes both the front and the rear value.
    EXPECT_TRUE(changed([&] { wheels->SetSuspensionGive(0.12f); }));
    EXPECT_EQ(v->setup->Get(kQvVpFrontSuspGive), 0.12f);
    EXPECT_EQ(v->setup->Get(kQvVpRearSuspGive), 0.12f);
    EXPECT_TRUE(changed([&] { wheels->SetDefaultRearGrip(); }));
    EXPECT_EQ(v->setup->Get(kQvVpRearGrip), 1.4f);
    // Both rear wheels are given the same place. SetWheelPositions moves them apart to -0.01 and
    // 0.01, left and right, so the pair never has zero width between them. The front wheels keep
    // the x they were given.
    const qvV2 same_rear[4] = {{-0.7f, 1.4f}, {0.7f, 1.4f}, {0.0f, -1.4f}, {0.0f, -1.4f}};
    EXPECT_TRUE(changed([&] { wheels->SetWheelPositions(same_rear); }));
    EXPECT_FLOAT_EQ(v->wheels[2].position.x, -0.01f);
    EXPECT_FLOAT_EQ(v->wheels[3].position.x, 0.01f);
    EXPECT_EQ(v->wheels[0].position.x, -0.7f);
    EXPECT_TRUE(changed([&] { wheels->SetHitSkipped(true); }));
    EXPECT_NE(v->flags & kQvVehHitSkipped, 0u);
    wheels->SetHitSkipped(false);
    EXPECT_EQ(v->flags & kQvVehHitSkipped, 0u);
    // Applying the set-up takes the mark away again, so a second call would find nothing to do.
    wheels->ApplySetupIfChanged();
    EXPECT_FALSE(v->setup->IsChanged());
}

TEST(WheelsByClassName, DynamicsStartUpRegistersTheWheelsAttachment) {
    // Runs in a child process so that the start-up and its class registrations do not leak into
    // other tests. The fixture is not used, so qv_Dynamics_Startup has to make the class known by
    // name. The created object belongs to the caller and is deleted before the shutdown.
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        qvDynRigAttachment* attachment = nullptr;
        QV_CHILD_CHECK(QV::ClassFactory::Create("DynamicsWheels", nullptr, attachment));
        QV_CHILD_CHECK(dynamic_cast<qvDynWheelsAttachment*>(attachment) != nullptr);
        QV_CHILD_CHECK(dynamic_cast<qvIDynAfterPlaySetup*>(attachment) != nullptr);
        delete attachment;
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

}  // namespace
