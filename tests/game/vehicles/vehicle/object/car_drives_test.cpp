// A car drives: the sample car of data/sample (its folder, set-up file, Structure.xml, the models datagen
// wrote, its wheel folder and the game's parameter scripts) in a physics world of a flat mesh floor, a
// ramp and a wall, driven by keys through the control wrapper: it accelerates, turns, brakes to a stop and
// climbs the ramp; a crash into the wall at 20 m/s crumples its front and records the damage; and a drive
// of 500 steps gives the same per-step state hashes in two processes.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/dynamics/console/qv_HandlingConsole.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "platform/dinput/qvDI_Input.h"
#include "platform/win32/qvWin_Keyboard.h"
#include "platform/xinput/qvXI_Input.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/scenes/physics_Scenes.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/input/InputActionTable.h"
#include "game/vehicles/attachments/VehicleLights.h"
#include "game/vehicles/damage/CSmashData.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/vehicle/fittings/CTrailer.h"
#include "sample_car_TestSupport.h"
#include "support/system/log_capture.h"
#include "tests/support/child_process.h"

namespace {

constexpr int kDriveSteps = 500;
constexpr const char* kParentHashes = "QV_CAR_DRIVES_PARENT_HASHES";

// Keyboard scan codes of the default mapping's driving keys: the letters and the arrows.
constexpr int kKeyW = 17, kKeyS = 31, kKeyA = 30, kKeyD = 32;
constexpr int kKeyUp = 200, kKeyLeft = 203, kKeyRight = 205, kKeyDown = 208;

int ActionIndex(const char* name) {
    for (int i = 0; i < kInputBuiltInActions; ++i) {
        if (std::string(kInputActionNames[i]) == name) return i;
    }
    return -1;
}

// The player's driver: the driving actions of device slot 0, read through the control wrapper.
class KeyboardDriver : public qv_vehicle_test::NullDriver {
public:
    bool FillControls(DriverControls* out, bool allowed) override {
        (void)allowed;
        out->accelerate = Value(m_accelerate);
        out->brake = Value(m_brake);
        out->steerLeft = Value(m_left);
        out->steerRight = Value(m_right);
        return true;
    }

private:
    // A key held is the whole of the action; a pad's trigger or stick gives its own value.
    static float Value(int action) {
        return qv_Control_IsActionDown(action, 0) ? 1.0f : qv_Control_GetActionValue(action, 0);
    }
    int m_accelerate = ActionIndex("ACCELERATE");
    int m_brake = ActionIndex("BRAKE");
    int m_left = ActionIndex("STEER_LEFT");
    int m_right = ActionIndex("STEER_RIGHT");
};

// The world: a 300 m floor, a ramp up to 1.5 m at x = 60 (rising along +z from z = -20 to 0, then level
// to z = 15) and a wall across z = 0 at x = -60.
std::vector<qvV3> Course() {
    std::vector<qvV3> corners = qv_scene::SceneFloor(30, 10.0f);
    const float x0 = 55.0f, x1 = 65.0f, h = 1.5f;
    // The ramp's slope and top, facing up (corners wound as the floor's are).
    corners.insert(corners.end(), {{x0, 0.0f, -20.0f}, {x0, h, 0.0f}, {x1, 0.0f, -20.0f}});
    corners.insert(corners.end(), {{x1, 0.0f, -20.0f}, {x0, h, 0.0f}, {x1, h, 0.0f}});
    corners.insert(corners.end(), {{x0, h, 0.0f}, {x0, h, 15.0f}, {x1, h, 0.0f}});
    corners.insert(corners.end(), {{x1, h, 0.0f}, {x0, h, 15.0f}, {x1, h, 15.0f}});
    // The wall, facing the car (-z).
    const float w0 = -70.0f, w1 = -50.0f, top = 3.0f;
    corners.insert(corners.end(), {{w0, 0.0f, 0.0f}, {w0, top, 0.0f}, {w1, 0.0f, 0.0f}});
    corners.insert(corners.end(), {{w1, 0.0f, 0.0f}, {w0, top, 0.0f}, {w1, top, 0.0f}});
    return corners;
}

std::uint32_t Fnv1(std::uint32_t hash, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) hash = (hash * 16777619u) ^ bytes[i];
    return hash;
}

class CarDrives : public qv_vehicle_test::SampleCarTest {
protected:
    void SetUp() override {
        SampleCarTest::SetUp();
        // The keyboard through the control wrapper, with the sample's default key mapping.
        qvWin_ClearKeyState();
        qvDI_SystemKeyboard_Reset();
        qvDI_Controllers_Reset();
        qvXI_Reset();
        qvDI_SetLibraryPresent(true);
        qvDI_SetFactoryRefuses(false);
        qv_Control_ResetState();
        qv_Input_ResetState();
        qv_Input_SetProcessWhileInactive(true);
        qv_Input_SetDefaultCharTables();
        qv_Input_EnableSystemCursor();
        qv_Input_Init();
        const std::string mapping = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Misc/default_controls/Controls_PC_Keyboard_Default.txt";
        ASSERT_EQ(qv_Control_LoadDefinitions(mapping.c_str(), kInputActionNames, kInputBuiltInActions), kQvControlLoaded);
        // The damage is recorded for the action replay.
        qv_AR_RecordSwitchOn();
        DamageRecording_SetUp();
        scene.MakeLevel(Course());
    }
    void TearDown() override {
        VehicleDamage_ReleaseReplayTypes();
        qv_AR_RecordSwitchOff();
        car = nullptr;
        qv_System_EndInputReset();
        qv_Control_ResetState();
        qv_Input_ResetState();
        qvWin_ClearKeyState();
        qvDI_SystemKeyboard_Reset();
        qvDI_Controllers_Reset();
        qvXI_Reset();
        SampleCarTest::TearDown();
    }

    // The sample car, driven by the keyboard driver.
    CVehicle* LoadCar(const qvV3& at) {
        owner.driver = &driver;
        car = LoadSampleCar(at, &owner);
        return car;
    }
    // Holds the keys down for this step (the others up), then one physics tick.
    void Step(std::initializer_list<int> keys) {
        QV::InputDeviceRecord& keyboard = *qv_Input_GetKeyboardRecord();
        for (int code : {kKeyW, kKeyS, kKeyA, kKeyD, kKeyUp, kKeyLeft, kKeyRight, kKeyDown})
            keyboard.keyRecords[code].keyFlags &= ~kQvKeyDown;
        for (int code : keys) keyboard.keyRecords[code].keyFlags |= kQvKeyDown;
        qv_Input_Update();
        SampleCarTest::Step();
    }
    qvDynSimpleObject* Body() { return car->GetBody(); }
    qvV3 Position() { return qv_scene::ScenePosition(Body()); }
    float Speed() { return qv_V3_Length(Body()->velocity); }
    // The car's heading about y (radians, 0 along +z).
    float Heading() {
        const qvM34& m = Body()->worldMatrix;
        return std::atan2(m.m[2][0], m.m[2][2]);
    }
    // One hash per step of a drive that takes in the whole chain: away at full throttle into the wall,
    // back out of it, a turn and the brake. Each hash folds the body's state, the rig's record and the
    // places of the body part's crumple points.
    std::vector<std::uint32_t> DriveHashes(float* crushed) {
        LoadCar({-60.0f, 0.1f, -100.0f});
        std::vector<std::uint8_t> record(static_cast<std::size_t>(qv_DynRigs_RecordSize(&car->GetRig())));
        CVehiclePart* body = VehiclePart_FindByName(car->structure.GetRootPart(), "body");
        std::vector<std::uint32_t> hashes;
        for (int step = 0; step < kDriveSteps; ++step) {
            if (step < 180) Step({kKeyW});
            else if (step < 260) Step({kKeyS});
            else if (step < 360) Step({kKeyW, kKeyA});
            else Step({kKeyS});
            qv_DynRigs_WriteRecord(&car->GetRig(), record.data());
            std::uint32_t hash = Fnv1(qv_Physics_GetStateHash(Body(), 2166136261u), record.data(), record.size());
            for (const CCrumplePoint* p : body->crumpleModel->points) {
                hash = Fnv1(hash, reinterpret_cast<const std::uint8_t*>(&p->position), sizeof p->position);
            }
            hashes.push_back(hash);
        }
        *crushed = body->crushAmount;
        return hashes;
    }

    KeyboardDriver driver;
    qv_vehicle_test::TestOwner owner{kVehiclePlayer_LocalHuman};
    CVehicle* car = nullptr;
};

TEST_F(CarDrives, ItAcceleratesTurnsAndBrakesToAStop) {
    LoadCar({0.0f, 0.1f, -100.0f});
    for (int step = 0; step < 25; ++step) Step({});  // settles onto its wheels
    // The first damage frame rebuilt the collision shape through the mass update, which ran the
    // one-time physical set-up: the body drives on the shape the tracker made.
    EXPECT_EQ(car->structure.physicsSetUp, 1);
    EXPECT_NE(car->structure.shapeTracker.shape, nullptr);
    EXPECT_EQ(Body()->shape, car->structure.shapeTracker.shape);
    const qvV3 start = Position();
    EXPECT_LT(Speed(), 0.5f) << "standing";
    EXPECT_GT(start.y, -0.07f) << "on its wheels: its origin is the ground under them, its floor pan 0.3 up";
    for (int step = 0; step < 75; ++step) Step({kKeyW});
    const float fast = Speed();
    EXPECT_GT(fast, 8.0f) << "it accelerates";
    EXPECT_GT(Position().z, start.z + 20.0f) << "forwards";
    EXPECT_NEAR(Heading(), 0.0f, 0.05f) << "straight";
    for (int step = 0; step < 40; ++step) Step({kKeyW, kKeyA});
    EXPECT_GT(std::fabs(Heading()), 0.3f) << "it turns";
    // The brake (which reverses once the car stands) until the car no longer rolls forwards, then
    // nothing: the slide across the wheels dies away.
    int braked = 0;
    while (car->ForwardSpeed() > 0.2f && braked < 150) {
        Step({kKeyS});
        ++braked;
    }
    EXPECT_LT(braked, 150) << "the brake stops its forward run";
    EXPECT_GT(braked, 10) << "over some distance";
    int stopped_at = -1;
    for (int step = 0; step < 100 && stopped_at < 0; ++step) {
        Step({});
        if (Speed() < 0.3f) stopped_at = step;
    }
    EXPECT_GE(stopped_at, 0) << "it comes to a stop";
    EXPECT_GT(Position().y, -0.07f);
}

// The sample car's brakes and steering are units of its systems damage: with the brakes unit wrecked the
// car stops from the same speed in a longer distance, and with the steering unit wrecked its wheels turn
// only part of the way to full lock.
TEST_F(CarDrives, ADamagedCarBrakesOverALongerDistanceAndSteersLess) {
    LoadCar({0.0f, 0.1f, -100.0f});
    const qvDynVehicle* wheels = car->GetDynamicsVehicle();
    ASSERT_NE(wheels, nullptr);
    CSystemsDamage* systems = car->GetSystemsDamage();
    const auto wreck = [&](const char* name) {
        for (const auto& unit : systems->units) {
            if (unit->name == name) unit->healthScale = 0.0f;
        }
        systems->MarkDamaged(true, false);
        systems->Evaluate();
        EXPECT_EQ(systems->GetUnitHealth(name), 0.0f) << name;
    };
    // Away from a standstill, then the brake until the car no longer rolls forwards: the distance it took,
    // as the distance from the speed it braked at (a stop from v takes v^2 / 2a).
    const auto braking = [&]() {
        for (int step = 0; step < 60; ++step) Step({});
        for (int step = 0; step < 75; ++step) Step({kKeyW});
        const float speed = car->ForwardSpeed();
        const float from = Position().z;
        for (int step = 0; step < 400 && car->ForwardSpeed() > 0.2f; ++step) Step({kKeyS});
        EXPECT_LE(car->ForwardSpeed(), 0.2f) << "the brake stops the car";
        return (Position().z - from) / (speed * speed);
    };
    EXPECT_EQ(systems->GetBrakeEfficiency(), 1.0f);
    const float intact = braking();
    wreck("brakes");
    EXPECT_NEAR(systems->GetBrakeEfficiency(), 0.3f, 1e-5f);
    EXPECT_FALSE(car->IsWrecked()) << "the brakes alone do not waste the car";
    const float damaged = braking();
    // Less than in proportion to the brake's force: drag, rolling resistance and the engine slow the car
    // too, and the tyres' grip bounds what the whole brake can do.
    EXPECT_GT(damaged, intact * 1.25f) << "intact " << intact << ", damaged " << damaged;

    // Full left lock, slowly (at speed the speed limit of the steering holds it tighter than any damage).
    const auto lock = [&]() {
        for (int step = 0; step < 60; ++step) Step({});
        for (int step = 0; step < 40; ++step) Step({kKeyW, kKeyA});
        return std::fabs(wheels->steeringAngle) / wheels->steeringFactor;
    };
    const float full = lock();
    EXPECT_GT(full, 0.9f) << "intact, the wheels reach full lock";
    wreck("steering");
    EXPECT_NEAR(systems->GetSteeringEfficiency(), 0.4f, 1e-5f);
    EXPECT_NEAR(lock(), 0.4f, 1e-4f) << "the wrecked steering reaches only its share of the lock";
}

// With its engine unit wrecked the sample car keeps half its drive: from a standstill it gathers speed
// more slowly than the same wreck without the unit's drive effect (which slows it only through the loss of
// control near wasting), though it is not wasted.
TEST_F(CarDrives, AWreckedEngineDrivesTheCarAwayMoreSlowly) {
    LoadCar({0.0f, 0.1f, -100.0f});
    CSystemsDamage* systems = car->GetSystemsDamage();
    // From a standstill (braked to one when the car still rolls), 50 steps of full throttle.
    const auto away = [&]() {
        for (int step = 0; step < 400 && car->ForwardSpeed() > 0.2f; ++step) Step({kKeyS});
        for (int step = 0; step < 60; ++step) Step({});
        EXPECT_LT(std::fabs(car->ForwardSpeed()), 0.3f) << "standing";
        for (int step = 0; step < 50; ++step) Step({kKeyW});
        return car->ForwardSpeed();
    };
    away();  // the freshly loaded car starts from another gear than one braked to a stop
    CDamageUnit* engine = nullptr;
    for (const auto& unit : systems->units) {
        if (unit->name == "engine") engine = unit.get();
    }
    ASSERT_NE(engine, nullptr);
    engine->healthScale = 0.0f;
    systems->MarkDamaged(true, false);
    systems->Evaluate();
    ASSERT_FALSE(car->IsWrecked());
    const float effect = engine->parameters.DamageEffect_Drive;
    engine->parameters.DamageEffect_Drive = 0.0f;
    EXPECT_EQ(systems->GetDriveEfficiency(), 1.0f);
    const float without = away();
    engine->parameters.DamageEffect_Drive = effect;
    EXPECT_NEAR(systems->GetDriveEfficiency(), 0.5f, 1e-5f);
    const float damaged = away();
    EXPECT_LT(damaged, without * 0.85f) << "without the effect " << without << ", with it " << damaged;
    EXPECT_GT(damaged, 1.0f) << "it still drives";
}

// The arrow keys drive the car as the letters do: each arrow turns the car its own way, the wheels come back
// straight once it is let go, and the other arrow turns the car back.
TEST_F(CarDrives, TheArrowKeysSteerEachTheirOwnWayAndTheWheelsComeBackWhenLetGo) {
    LoadCar({0.0f, 0.1f, -100.0f});
    const qvDynVehicle* wheels = car->GetDynamicsVehicle();
    ASSERT_NE(wheels, nullptr);
    for (int step = 0; step < 25; ++step) Step({});
    for (int step = 0; step < 60; ++step) Step({kKeyUp});
    EXPECT_GT(Speed(), 6.0f) << "the up arrow accelerates";
    EXPECT_NEAR(Heading(), 0.0f, 0.05f);
    const float startX = Position().x;

    for (int step = 0; step < 30; ++step) Step({kKeyUp, kKeyLeft});
    EXPECT_LT(wheels->steeringAngle, 0.0f) << "left steers to the negative side";
    const float left = Heading();
    EXPECT_LT(left, -0.2f) << "and the car turns";
    EXPECT_LT(Position().x, startX - 1.0f) << "to its left (x points to the right of a car heading along +z)";

    for (int step = 0; step < 40; ++step) Step({kKeyUp});
    EXPECT_NEAR(wheels->steeringAngle, 0.0f, 0.02f) << "let go, the wheels come back straight";
    const float held = Heading();

    for (int step = 0; step < 30; ++step) Step({kKeyUp, kKeyRight});
    EXPECT_GT(wheels->steeringAngle, 0.0f) << "right steers to the positive side";
    EXPECT_GT(Heading() - held, 0.2f) << "the right arrow turns the car back";
}

// The wheels' pose, as each frame runs it, hangs every tyre round its rim on the wheel's hub: the car's
// wheel lumps carry no separate spin lump, so the wheel lump spins and the tyre must not be moved by the
// wheel's place in the car a second time.
TEST_F(CarDrives, EachTyreSitsOnItsRimAtTheHub) {
    LoadCar({0.0f, 0.1f, -100.0f});
    for (int step = 0; step < 20; ++step) {
        Step({kKeyW});
        qv_DynRigs_Prerender();
        qv_DynRigs_FinishPrerender();
    }
    constexpr float kNear = 0.03f;  // a few centimetres
    for (const char* name : {"wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"}) {
        SCOPED_TRACE(name);
        QV::Lump* wheel = QV::Lump::FindByName(car->GetRootLump(), name);
        ASSERT_NE(wheel, nullptr);
        QV::Lump* tyre = QV::Lump::FindByName(wheel, "TYRE");
        QV::Lump* rim = QV::Lump::FindByName(wheel, "RIM");
        ASSERT_TRUE(tyre && rim) << "the wheel set's tyre and rim hang on the wheel";
        qvM34 tyreAt, rimAt, hubAt;
        tyre->GetWorldMatrix(&tyreAt);
        rim->GetWorldMatrix(&rimAt);
        wheel->GetWorldMatrix(&hubAt);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(tyreAt.m[3][axis], rimAt.m[3][axis], kNear) << "axis " << axis;
            EXPECT_NEAR(rimAt.m[3][axis], hubAt.m[3][axis], kNear) << "axis " << axis;
        }
    }
}

TEST_F(CarDrives, ItClimbsTheRamp) {
    LoadCar({60.0f, 0.1f, -40.0f});
    const float ground = Position().y;
    float highest = ground;
    for (int step = 0; step < 200; ++step) {
        Step({kKeyW});
        highest = std::max(highest, Position().y);
    }
    EXPECT_GT(highest, ground + 1.2f) << "up onto the ramp's top";
    EXPECT_GT(Position().z, -5.0f);
}

TEST_F(CarDrives, ACrashIntoTheWallAt20MetresASecondCrumplesTheFrontAndIsRecorded) {
    LoadCar({-60.0f, 0.1f, -12.0f});
    for (int step = 0; step < 25; ++step) Step({});
    Body()->velocity = {0.0f, 0.0f, 20.0f};
    CVehiclePart* body = VehiclePart_FindByName(car->structure.GetRootPart(), "body");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->crumpleModel, nullptr);
    CCrumpleModel& crumple = *body->crumpleModel;
    ASSERT_GT(crumple.GetPointCount(), 100);
    std::vector<qvV3> rest;
    for (const CCrumplePoint* p : crumple.points) rest.push_back(p->position);
    float impact = 0.0f;
    for (int step = 0; step < 40; ++step) {
        const float before = Speed();
        Step({kKeyW});
        if (impact == 0.0f && Speed() < before - 5.0f) impact = before;
    }
    EXPECT_GT(impact, 18.0f) << "it hit the wall at speed";
    EXPECT_GT(body->crushAmount, 0.0f) << "the body crumpled";
    float front = 0.0f, rear = 0.0f;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const float moved = qv_V3_Distance(rest[i], crumple.points[i]->position);
        if (rest[i].z > 1.5f) front = std::max(front, moved);
        if (rest[i].z < -1.5f) rear = std::max(rear, moved);
    }
    EXPECT_GT(front, 0.05f) << "the nose is pushed in";
    EXPECT_LT(rear, front) << "more at the front than at the back";
    // The crumple commits are in the action replay: played back from the live end, the latest item of
    // "Crumpling" for the body's model is found.
    qvARSessionType* crumpling = DamageRecording_GetType(kDamageType_Crumpling);
    ASSERT_NE(crumpling, nullptr);
    qv_AR_RecordFrameBoundary();
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    const void* recorded = qv_AR_FindPreviousItem(crumpling, &crumple, nullptr, kDamageRecordSearchLimitMs, nullptr, nullptr);
    EXPECT_NE(recorded, nullptr) << "the crumpling is in the action replay";
    if (recorded) {
        EXPECT_GT(CrumpleChange_Count(static_cast<const std::uint8_t*>(recorded)), 0);
    }
    qv_AR_StopPlayback();
}

TEST_F(CarDrives, FiveHundredStepsGiveTheSameHashesInTwoProcesses) {
    float crushed = 0.0f;
    const std::vector<std::uint32_t> mine = DriveHashes(&crushed);
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(kDriveSteps));
    EXPECT_GT(crushed, 0.0f) << "the drive went into the wall";
    std::string text;
    char line[16];
    for (std::uint32_t hash : mine) {
        std::snprintf(line, sizeof line, "%08" PRIx32 "\n", hash);
        text += line;
    }
    const bool first = std::getenv(kParentHashes) == nullptr;
    if (first) setenv(kParentHashes, text.c_str(), 1);
    QV_RUN_IN_FRESH_PROCESS({
        QV_CHILD_CHECK(std::string(std::getenv(kParentHashes)) == text) << "the drives part";
    });
    if (first) unsetenv(kParentHashes);
}

// A driver figure that counts the repairs, the gibbings and the smear releases it is told of.
class SettleCountingFigure : public IVehicleDriverFigure {
public:
    void Update() override {}
    void AdvanceAnimation(float) override {}
    bool Eject(float, float) override { return false; }
    void ReturnToSeat() override {}
    void Settle() override { ++settles; }
    bool Gib() override {
        ++gibs;
        return false;
    }
    void Ungib() override {}
    void RequestRestore() override {}
    DriverFigureState GetState() const override { return kDriverFigure_Flung; }
    bool IsGibbed() const override { return false; }
    QV::Lump* GetFigureLump() const override { return nullptr; }
    bool GetHeadPosition(qvV3*) const override { return false; }
    QV::IDynSubState* GetSubState() override { return nullptr; }
    void DetachBodyDecal() override { ++detaches; }
    static inline int settles = 0;
    static inline int detaches = 0;
    static inline int gibs = 0;
};

// Gives the car a "driver" lump when it has none and counting figures for it; false when it got none.
bool MakeCountingFigures(CVehicle* car) {
    if (!QV::Lump::FindByName(car->GetRootLump(), "driver")) car->GetRootLump()->AppendChild(new QV::Lump("driver"));
    DriverFigures_SetMaker([](const DriverFigureRequest&) -> std::unique_ptr<IVehicleDriverFigure> {
        return std::make_unique<SettleCountingFigure>();
    });
    car->CreateDriverFigures(nullptr);
    DriverFigures_SetMaker(nullptr);
    return !car->GetDriverFigures().empty();
}

TEST_F(CarDrives, AnInstantRepairLaysAThrownDriverDownToWaitForItsSeat) {
    SettleCountingFigure::settles = 0;
    LoadCar({0.0f, 0.1f, -100.0f});
    ASSERT_TRUE(MakeCountingFigures(car));
    car->Repair();
    EXPECT_EQ(SettleCountingFigure::settles, static_cast<int>(car->GetDriverFigures().size()));
}

TEST_F(CarDrives, TheSessionsEndHasEveryFiguresBodyLetGoOfItsSmear) {
    SettleCountingFigure::detaches = 0;
    LoadCar({0.0f, 0.1f, -100.0f});
    ASSERT_TRUE(MakeCountingFigures(car));
    car->SetupEverytime();
    EXPECT_EQ(SettleCountingFigure::detaches, 0) << "a session's start keeps what the bodies lay";
    car->CleanupEverytime();
    EXPECT_EQ(SettleCountingFigure::detaches, static_cast<int>(car->GetDriverFigures().size()));
}

// A figure takes its seat's lump over: the part whose model carries the seat no longer moves it with its
// crumple.
TEST_F(CarDrives, ADriverFigureTakesItsSeatOverFromThePartThatCarriesIt) {
    LoadCar({0.0f, 0.1f, -100.0f});
    QV::Lump* seat = QV::Lump::FindByName(car->GetRootLump(), "driver");
    ASSERT_NE(seat, nullptr) << "the sample car has a driver's seat";
    // Seated in the body, whose crumple the seat follows until a figure takes it over.
    CVehiclePart* body = VehiclePart_FindByName(car->structure.GetRootPart(), "body");
    ASSERT_TRUE(body && body->lump && body->crumpleModel);
    ASSERT_EQ(body->lump->AppendChild(seat), 0);
    car->structure.CheckLumpBounds();  // the race set-up's gathering of every part's child lumps
    const auto seatEntry = [this, seat]() -> const PartChildLump* {
        for (const CVehiclePart* part : car->structure.partLists[kCarStructureList_PreOrder].parts) {
            for (const PartChildLump& entry : part->childLumps) {
                if (entry.lump == seat) return &entry;
            }
        }
        return nullptr;
    };
    ASSERT_NE(seatEntry(), nullptr) << "the car's model carries the seat";
    EXPECT_EQ(seatEntry()->skip, 0);
    ASSERT_TRUE(MakeCountingFigures(car));
    EXPECT_EQ(seatEntry()->skip, 1);
}

// Wrecking the car gibs its drivers, each once.
TEST_F(CarDrives, AWreckGibsTheDrivers) {
    SettleCountingFigure::gibs = 0;
    LoadCar({0.0f, 0.1f, -100.0f});
    ASSERT_TRUE(MakeCountingFigures(car));
    EXPECT_EQ(SettleCountingFigure::gibs, 0);
    car->ForceWreck();
    EXPECT_EQ(SettleCountingFigure::gibs, static_cast<int>(car->GetDriverFigures().size()));
}

// The sample trailer from its folder under "TRAILERS" (as the player manager makes one for the car that
// draws it): its drawbar's hitch, its legs, and the sample car taking it on and letting it go.
TEST_F(CarDrives, TheSampleCarTowsTheSampleTrailer) {
    LoadCar({0.0f, 0.1f, -100.0f});
    qv_vehicle_test::TestOwner passive{kVehiclePlayer_Passive};
    VehicleCreateInfo info;
    info.folder.folder = "Data_Core\\Content\\Vehicles\\TRAILERS\\Flatbed";
    info.name = "Flatbed";
    info.owner = &passive;
    vehicles.push_back(std::make_unique<CVehicle>(info));
    CVehicle* flatbed = vehicles.back().get();
    {
        qv_test::LogCapture capture;
        ASSERT_TRUE(flatbed->Load(nullptr, "default")) << qv_test::LogCapture::Lines();
        flatbed->ReadSetup();
        EXPECT_EQ(qv_test::LogCapture::Count("is a trailer but has no hitch defined"), 0) << qv_test::LogCapture::Lines();
    }
    ASSERT_NE(flatbed->GetWheelsAttachment(), nullptr);
    car->structure.RebuildShape(true);  // the one-time mass set-up, which makes up a missing hitch
    flatbed->structure.RebuildShape(true);
    VehicleHitch& hitch = flatbed->GetHitch();
    ASSERT_TRUE(hitch.defined);
    EXPECT_FALSE(hitch.madeUp) << "the drawbar carries it";
    EXPECT_EQ(hitch.mask, 256u);
    EXPECT_NEAR(hitch.GetVehiclePoint().z, 2.35f, 1e-4f);
    ASSERT_TRUE(car->GetHitch().madeUp) << "the car's own is made up at its back";
    EXPECT_LT(car->GetHitch().GetVehiclePoint().z, 0.0f);

    qv_test::LogCapture capture;
    CTrailer* trailer = flatbed->MakeTrailer();
    EXPECT_EQ(qv_test::LogCapture::Count("Can't find lump"), 0) << qv_test::LogCapture::Lines();
    ASSERT_EQ(trailer->GetLegsUp().size(), 1u);
    ASSERT_EQ(trailer->GetLegsDown().size(), 1u);
    QV::Lump* up = trailer->GetLegsUp()[0];
    QV::Lump* down = trailer->GetLegsDown()[0];

    // Behind the car, the drawbar's end at the car's back: the hitch boxes meet and both face +z.
    const float gap = car->GetHitch().GetVehiclePoint().z - hitch.GetVehiclePoint().z;
    flatbed->PlaceAt(0.0f, 0.1f, -100.0f + gap, 90.0f);
    hitch.TestCandidate(car);
    ASSERT_EQ(hitch.GetCandidate(), car);
    trailer->TryHitchAt(100000, 100000);
    ASSERT_EQ(trailer->GetTowing(), car) << "a bit shared with the made-up hitch's mask";
    EXPECT_EQ(car->GetTowedTrailer(), trailer);
    EXPECT_EQ(up->flags & kVehicleLumpShownFlag, kVehicleLumpShownFlag) << "legs up while hitched";
    EXPECT_EQ(down->flags & kVehicleLumpShownFlag, 0u);
    // Its centre of mass lies between its axles, behind the front one: none of its weight rests on the car.
    EXPECT_LT(flatbed->GetBody()->centreOfMass.z, flatbed->GetWheelsAttachment()->GetVehicle()->wheels[0].position.z);
    EXPECT_EQ(trailer->GetLoad(), 0.0f);
    EXPECT_TRUE(car->GetMassPoints().empty());
    EXPECT_EQ(car->GetWheelsAttachment()->GetVehicle()->trailer, flatbed->GetWheelsAttachment()->GetVehicle());

    ASSERT_TRUE(trailer->DetachAt(200000));
    EXPECT_FALSE(trailer->DetachAt(200001)) << "nothing tows it now";
    EXPECT_EQ(car->GetTowedTrailer(), nullptr);
    EXPECT_EQ(up->flags & kVehicleLumpShownFlag, 0u) << "legs down again";
    EXPECT_EQ(down->flags & kVehicleLumpShownFlag, kVehicleLumpShownFlag);
}

// The sample car's lamps: the headlamps on the bumper shine while it holds, the brake lamps on the body's
// tail light with the brake pedal only, the reverse lamp in reverse gear only; knocked off, the bumper takes
// its headlamps' light with it.
TEST_F(CarDrives, ItsLampsFollowThePedalsAndTheBumperTakesItsHeadlampsWithIt) {
    LoadCar({0.0f, 0.1f, -100.0f});
    // Every light the structure declares is of a known type and found its lamp in the part's model.
    CVehicleLightsCustom* lights = car->GetCustomLights();
    ASSERT_NE(lights, nullptr) << "the structure declares lights";
    ASSERT_EQ(lights->GetHeadLights().size(), 2u);
    ASSERT_EQ(lights->GetBrakeLights().size(), 2u);
    ASSERT_EQ(lights->GetReverseLights().size(), 1u);
    for (const auto* list : {&lights->GetHeadLights(), &lights->GetBrakeLights(), &lights->GetReverseLights()})
        for (const auto& entry : *list) ASSERT_NE(entry.lamp, nullptr);
    // The two headlamps are told apart by their side of the car.
    EXPECT_NE(lights->GetHeadLights()[0].side, lights->GetHeadLights()[1].side);
    auto frame = [&](std::initializer_list<int> keys) {
        Step(keys);
        qv_DynRigs_Prerender();
        qv_DynRigs_FinishPrerender();
    };
    auto all_on = [](const std::vector<CVehicleLightsCustom::LightEntry>& list, bool on) {
        for (const auto& entry : list)
            if (VehicleLamp_IsOn(entry.lamp) != on) return false;
        return true;
    };
    for (int step = 0; step < 40; ++step) frame({kKeyW});
    ASSERT_GT(car->ForwardSpeed(), 3.0f);
    EXPECT_TRUE(all_on(lights->GetHeadLights(), true)) << "the headlamps shine";
    EXPECT_TRUE(all_on(lights->GetBrakeLights(), false)) << "no brake";
    EXPECT_TRUE(all_on(lights->GetReverseLights(), false)) << "forward gear";
    frame({kKeyS});
    frame({kKeyS});
    ASSERT_GT(car->ForwardSpeed(), 0.5f) << "still rolling forwards under the brake";
    EXPECT_TRUE(all_on(lights->GetBrakeLights(), true)) << "the brake pedal lights them";
    EXPECT_TRUE(all_on(lights->GetReverseLights(), false));
    // Held on, the brake stops the car and then reverses it.
    for (int step = 0; step < 300 && car->ForwardSpeed() > -1.0f; ++step) frame({kKeyS});
    ASSERT_LT(car->ForwardSpeed(), -1.0f) << "it reverses";
    EXPECT_TRUE(all_on(lights->GetReverseLights(), true)) << "reverse gear lights it";

    CVehiclePart* bumper = VehiclePart_FindByName(car->structure.GetRootPart(), "bumper");
    ASSERT_NE(bumper, nullptr);
    ASSERT_TRUE(VehiclePart_Detach(bumper, nullptr, nullptr, false, 0, 1.0f));
    frame({});
    EXPECT_TRUE(all_on(lights->GetHeadLights(), false)) << "gone with the bumper";
}

// A crash smashes the bodywork's looks: the crushed bumper swaps its paint for the bare metal and steps its
// sparks, the body steps its own, and the panels that come off carry their sparks.
TEST_F(CarDrives, ACrashSmashesTheBumpersPaintAndStepsTheBodysSparks) {
    LoadCar({-60.0f, 0.1f, -12.0f});
    CVehiclePart* bumper = VehiclePart_FindByName(car->structure.GetRootPart(), "bumper");
    CVehiclePart* body = VehiclePart_FindByName(car->structure.GetRootPart(), "body");
    CVehiclePart* door = VehiclePart_FindByName(car->structure.GetRootPart(), "door_left");
    ASSERT_TRUE(bumper && body && door);
    ASSERT_EQ(bumper->smash.groups.size(), 2u) << "a material group and an effect group";
    EXPECT_EQ(body->smash.groups.size(), 1u);
    EXPECT_EQ(door->smash.emitters.size(), 1u) << "sparks when the door is torn off";
    EXPECT_EQ(bumper->smash.emitters.size(), 1u) << "sparks on the body when the bumper is torn off";
    EXPECT_GT(bumper->smash.soundSubType, 0) << "a plastic panel's smash sounds";
    for (int step = 0; step < 25; ++step) Step({});
    for (const CSmashGroup& group : bumper->smash.groups) EXPECT_EQ(group.current, -1) << "undamaged";
    Body()->velocity = {0.0f, 0.0f, 20.0f};
    for (int step = 0; step < 40; ++step) Step({kKeyW});
    // A crash this hard crushes the bumper past its smash level (0.2) and the body past its own (0.05).
    ASSERT_GT(bumper->crushAmount, 0.2f);
    ASSERT_GT(body->crushAmount, 0.05f);
    EXPECT_GT(SmashData_GetState(&bumper->smash), 0) << "the bumper shows its bare metal";
    for (const CSmashGroup& group : bumper->smash.groups) EXPECT_EQ(group.current, 0) << "its one step";
    EXPECT_EQ(body->smash.groups[0].current, 0) << "the body's sparks stepped";
}

}  // namespace
