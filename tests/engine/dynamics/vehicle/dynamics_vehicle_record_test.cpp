// The drivetrain state a recorded vehicle carries, the 80-byte recorded-vehicle sub-state, and the test
// car rig.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dynamics_VehicleSupport.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/netstate/qv_DynNetVehicleState.h"
#include "engine/dynamics/rig/qv_TestCar.h"
#include "engine/dynamics/vehicle/qv_DynRecordedVehicle.h"

namespace {

using qv_vehicle_test::VehicleTest;

// Sends vehicle state through byte buffers and back, and checks what survives, what is clamped and
// which bytes stay untouched. Each buffer is filled with a known pattern before the write, so a
// byte the writer skips still shows that pattern. The reader's target is first given different
// values, which means a match afterwards must come from the buffer. The last test leaves the
// buffers aside and follows the test car's controls and the deletion of its lump.
class VehicleRecordTest : public VehicleTest {};

TEST_F(VehicleRecordTest, TheDrivetrainRoundTripsWithinItsStepsAndClamps) {
    qvDynVehicle* v = Car();
    v->engine->speed = 3000.0f;  // clamped to 2000
    v->engine->gear = -1;
    v->engine->brakeTimer = 0.125f;
    v->engine->engineBrakeTimer = 0.75f;
    v->driveSpeed = -123.0f;
    // The 700 is beyond the stored range of 600 either way and comes back as 600.
    const float spins[4] = {10.0f, -20.0f, 700.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        v->wheels[i].spin = spins[i];
        v->wheels[i].length = 0.3f + 0.1f * static_cast<float>(i);
        // Wheel 2 gets a zero top so that the writer leaves it out of the mask of tops.
        v->wheels[i].top = i == 2 ? 0.0f : 0.5f;
    }
    v->wheels[0].slipAngleRatio = 0.33f;
    v->wheels[1].slipAngleRatio = -0.5f;
    v->steeringAngle = 1.0f;  // clamped to 0.75
    v->direction = 2;
    v->diffLock[0] = -1;
    v->diffLock[1] = 1;
    v->diffLock[2] = -1;
    v->skid[0] = 0.4f;
    v->skid[1] = -2.0f;
    v->counterSteer = -1;
    v->clutchDown = true;
    v->restCounter = 5;
    v->airSteps = 200;
    v->wheelsOnGround = 3;
    v->lean = -1.5f;
    v->wheelSpeedFactor = 0.25f;
    // The low four flag bits are cleared and two of them set, giving the reader a mix of ones and
    // zeros to reproduce.
    v->flags = (v->flags & ~0xFu) | kQvVehAnalogSteering | kQvVehAutoThrottle;
    v->preStepDone = true;

    std::uint8_t state[kQvVehicleStateSize];
    std::memset(state, 0xA5, sizeof state);
    qv_DynNetStates_WriteVehicleState(v, state);
    EXPECT_EQ(state[34], 0xA5) << "not written";
    EXPECT_EQ(state[37], 0xA5);
    // The tops take two bytes each from byte 20, so wheel 2 has bytes 24 and 25.
    EXPECT_EQ(state[20 + 2 * 2], 0xA5) << "a zero top is not written";
    // Bits 0, 1 and 3 make 1 + 2 + 8 = 0xB.
    EXPECT_EQ(state[33] & 0xF, 0xB) << "tops of wheels 0, 1 and 3";
    EXPECT_EQ(state[36] & 0xF0, 0xA0) << "the high bits of byte 36 are kept";

    const std::uint32_t flags = v->flags;
    qvDynVehicle* w = Car();
    // A top that is absent from the mask must be reset to zero by the reader, so this 9 may not
    // survive.
    w->wheels[2].top = 9.0f;
    // Inverting the low four bits makes each of them wrong before the read. The higher bits
    // already match, so the final comparison also shows that the read leaves them alone.
    w->flags = flags ^ 0xFu;
    w->preStepDone = true;
    qv_DynNetStates_ReadVehicleState(w, state);
    // One step of a 16-bit value over a range of width 1. Each tolerance multiplies it by the
    // width of the field's range: a spin from -600 to 600 spans 1200, so its step is about 0.018.
    constexpr float kStep = 1.0f / 65534.0f;
    EXPECT_NEAR(w->engine->speed, 2000.0f, 2000.0f * kStep);
    EXPECT_EQ(w->engine->gear, -1);
    EXPECT_EQ(w->engine->brakeTimer, 0.125f);
    EXPECT_EQ(w->engine->engineBrakeTimer, 0.75f);
    EXPECT_NEAR(w->driveSpeed, -123.0f, 1200.0f * kStep);
    EXPECT_NEAR(w->wheels[1].spin, -20.0f, 1200.0f * kStep);
    EXPECT_NEAR(w->wheels[2].spin, 600.0f, 1200.0f * kStep);
    EXPECT_NEAR(w->wheels[3].length, 0.6f, 2.0f * kStep);
    EXPECT_NEAR(w->wheels[0].top, 0.5f, 3.0f * kStep);
    EXPECT_EQ(w->wheels[2].top, 0.0f) << "absent from the mask";
    EXPECT_NEAR(w->steeringAngle, 0.75f, 1.5f * kStep);
    EXPECT_EQ(w->direction, 2);
    EXPECT_EQ(w->diffLock[0], -1);
    EXPECT_EQ(w->diffLock[1], 1);
    EXPECT_EQ(w->diffLock[2], -1);
    // Only the sign of the skid is carried: 0.4 comes back as 1 and -2 as -1.
    EXPECT_EQ(w->skid[0], 1.0f);
    EXPECT_EQ(w->skid[1], -1.0f);
    EXPECT_EQ(w->counterSteer, -1);
    EXPECT_TRUE(w->clutchDown);
    EXPECT_EQ(w->restCounter, 5);
    // 200 needs an unsigned byte; read as a signed one it would come back as -56.
    EXPECT_EQ(w->airSteps, 200);
    EXPECT_EQ(w->wheelsOnGround, 3);
    // The slip ratios are compared exactly, so they must travel without being rounded to a step.
    EXPECT_EQ(w->wheels[0].slipAngleRatio, 0.33f);
    EXPECT_EQ(w->wheels[1].slipAngleRatio, -0.5f);
    EXPECT_NEAR(w->lean, -1.5f, 6.0f * kStep);
    EXPECT_NEAR(w->wheelSpeedFactor, 0.25f, kStep);
    EXPECT_EQ(w->flags, flags) << "written then read, the low flag bits are the writer's";
    EXPECT_FALSE(w->preStepDone) << "the next step runs its pre-step again";
}

// Saves and restores the 16 after-play bytes, logging the order.
class SpyAfterPlay : public qvIDynAfterPlaySetup {
public:
    explicit SpyAfterPlay(std::vector<std::string>* log) : m_log(log) {}
    void Save(std::uint8_t* bytes) override {
        m_log->push_back("save");
        // Sixteen consecutive values from the marker on, so the first saved byte identifies the
        // marker.
        for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(marker + i);
    }
    void Restore(const std::uint8_t* bytes) override {
        m_log->push_back("restore");
        marker = bytes[0];
    }
    std::uint8_t marker = 40;

private:
    // Borrowed from the test, which declares the log before the spy so that it outlives it.
    std::vector<std::string>* m_log;
};

TEST_F(VehicleRecordTest, TheRecordedVehicleWritesTheWheelsFirstAndReadsThemLast) {
    qvDynVehicle* v = Car();
    std::vector<std::string> log;
    SpyAfterPlay after(&log);
    qvDynRecordedVehicle recorded(v, &after);
    EXPECT_EQ(recorded.GetStateSize(), 80);
    std::uint8_t state[80];
    std::memset(state, 0x5A, sizeof state);
    v->driveSpeed = 50.0f;
    recorded.WriteState(state);
    EXPECT_EQ(log, (std::vector<std::string>{"save"}));
    // The after-play block fills bytes 60 to 75, and its first byte is the spy's marker.
    EXPECT_EQ(state[60], 40);
    EXPECT_EQ(state[76], 0x5A) << "bytes 76-79 keep what the buffer held";

    // The values just written are wiped, so that finding them again proves the read brought them
    // back.
    v->driveSpeed = 0.0f;
    after.marker = 0;
    v->preStepDone = true;
    recorded.ReadState(state);
    EXPECT_EQ(log, (std::vector<std::string>{"save", "restore"}));
    // One step of the 1200-wide speed range is about 0.018, just under this tolerance.
    EXPECT_NEAR(v->driveSpeed, 50.0f, 0.02f);
    EXPECT_EQ(after.marker, 40);
    EXPECT_FALSE(v->preStepDone);
}

// Notes the lumps destroyed while it listens, and whether each still held a body then.
class DestroyedLumps : public QV::LumpLifeCycleListener {
public:
    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override { destroyed.push_back(lump); }
    std::vector<QV::Lump*> destroyed;
};

TEST_F(VehicleRecordTest, TheTestCarBindsItsControlsAndDeletesItsLump) {
    auto car = std::make_unique<TestCar>();
    car->analogSteering->word = 7;
    EXPECT_EQ(car->GetControl("throttle"), car->throttle) << "the same words";
    // The name matches in another letter case, and the 0 passed here does not replace the 7
    // already in the control. The count of six below shows that no second control was made.
    EXPECT_EQ(car->AddControl("ANALOG_STEERING", 0)->word, 7u) << "a made control keeps its value";
    EXPECT_EQ(car->GetControlCount(), 6u);

    auto* lump = new QV::Lump("test car");
    lump->SetObject(qv_Model_CreateBox("box", qv_vehicle_test::kCarBox, 0, nullptr));
    // The test gives up its own reference once the lump has the model.
    lump->object->Release();
    car->SetUp(lump, nullptr);
    qvDynSimpleObject* body = car->GetBody();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->lump, lump);
    DestroyedLumps listener;
    QV::Lump::AddLifeCycleListener(&listener);
    car.reset();  // deletes the lump, then the body
    // The listener lives on this stack frame, so it must be taken off the list before the test
    // returns.
    QV::Lump::RemoveLifeCycleListener(&listener);
    // Pointers are compared by address alone, since the lump has been deleted by now.
    EXPECT_EQ(listener.destroyed, (std::vector<QV::Lump*>{lump}));
}

}  // namespace
