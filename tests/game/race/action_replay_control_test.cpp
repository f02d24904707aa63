// The replay control: the ring's size, its session types, entering and leaving replay mode, the input
// commands on a recorded ring (pause and play, rewinding to the oldest frame, frame stepping while a key
// is held), the incident search and the configuration's script.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/replay_TestSupport.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/CamerasState.h"
#include "game/race/CActionReplayControl.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/VehicleCreateInfo.h"
#include "game/vehicles/vehicle/shared/VehicleIncident.h"

namespace {

using qv_clocks_test::FakeClock;

// The input: actions numbered by first use, held and pressed sets the test fills.
class FakeInput : public IReplayInput {
public:
    int ActionIndex(const char* name) override {
        auto [at, added] = indices.emplace(name, static_cast<int>(indices.size()));
        return at->second;
    }
    bool IsPressed(int action) override { return pressed.count(action) != 0; }
    bool IsDown(int action) override { return down.count(action) != 0; }
    float Value(int action) override { return values.count(action) ? values[action] : 0.0f; }
    int InputSourceType() override { return sourceType; }
    int Index(const char* name) { return indices.at(name); }

    std::map<std::string, int> indices;
    std::set<int> pressed;
    std::set<int> down;
    std::map<int, float> values;
    int sourceType = 0;
};

class ActionReplayControlTest : public qv_replay_test::ReplayTest {
protected:
    void SetUp() override {
        ReplayTest::SetUp();
        auto fake = std::make_unique<FakeInput>();
        input = fake.get();
        CActionReplayControl::Settings settings;
        settings.bufferMB = 1;
        settings.fastRate = 4.0f;
        settings.gotoFastRate = 8.0f;
        settings.frameSpeedChangeCount = 1.0f;
        settings.frameRates = rates;
        control = CActionReplayControl::Create(settings, std::move(fake), 8192);
    }
    void TearDown() override {
        if (control) control->ForceLeave();
        control.reset();
        ReplayTest::TearDown();
    }
    // Records frames of 20 ms, then enters replay mode (halted at the live end).
    void RecordAndEnter(int frames) {
        control->ResumeRecording();
        for (int i = 0; i < frames; ++i) LiveFrame();
        control->PostCommand(CActionReplayControl::kEnter, false);
        control->ProcessCommands();
    }
    void Post(int command) {
        control->PostCommand(command, false);
        control->ProcessCommands();
    }
    // One replayed frame of 20 ms.
    static void Frame() { LiveFrame(); }
    static bool Playing() { return qv_AR_IsPlayingBack() && !qv_AR_IsHalted() && qv_AR_GetReplaySpeed() != 0.0f; }

    std::vector<float> rates{0.5f, 0.25f};
    FakeInput* input = nullptr;
    std::unique_ptr<CActionReplayControl> control;
};

TEST(ActionReplayRing, TheRingHoldsBufferSizeMBOnALargeMachineElse100MB) {
    const struct {
        std::int32_t buffer;
        std::int32_t physical;
        std::int64_t bytes;
    } rows[] = {
        {300, 8192, 300LL * 1048576},  {300, 4095, 300LL * 1048576}, {300, 4094, 104857600},
        {0, 8192, 104857600},          {-5, 8192, 104857600},        {2047, 8192, 2047LL * 1048576},
        {2048, 8192, 104857600},       {5000, 8192, 104857600},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CActionReplayControl::RingBytes(row.buffer, row.physical), row.bytes) << row.buffer << " " << row.physical;
}

TEST_F(ActionReplayControlTest, CreationAllocatesTheRingSuspendsRecordingAndRegistersTheSessionTypes) {
    EXPECT_EQ(qv_AR_GetRingSize(), 1048576u);
    EXPECT_EQ(qv_AR_GetState(), 3) << "suspended until a race records";
    ASSERT_TRUE(control->GetRecoveryType());
    ASSERT_TRUE(control->GetIncidentType());
    EXPECT_STREQ(control->GetRecoveryType()->name, "Recovery");
    EXPECT_EQ(control->GetRecoveryType()->reverse_mode, 5);
    EXPECT_STREQ(control->GetIncidentType()->name, "ActionCamIncident");
    EXPECT_EQ(control->GetIncidentType()->item_size, 20u);
    EXPECT_EQ(control->GetIncidentType()->reverse_mode, 0);
    // The input actions were looked up by name.
    EXPECT_TRUE(input->indices.count("AR_FRAME_ADVANCE"));
    EXPECT_TRUE(input->indices.count("CHANGE_CAMERA_TARGET_PREVIOUS_CAR"));
    EXPECT_EQ(control->GetLastCommand(), CActionReplayControl::kNone);
}

// A recorded recovery marks the vehicle recovered both played forwards and blended back (rewinding), and a
// vehicle without a body is marked all the same.
TEST_F(ActionReplayControlTest, ARecoveryPlayedOrBlendedBackMarksTheVehicleRecovered) {
    qvARSessionType* type = control->GetRecoveryType();
    ASSERT_TRUE(type);
    const struct {
        const char* how;
        qvARApplyCallback callback;
    } rows[] = {{"played", type->apply}, {"blended back", type->blend}};
    for (const auto& row : rows) {
        ASSERT_TRUE(row.callback) << row.how;
        VehicleCreateInfo info;
        info.name = "car";
        CVehicle vehicle(info);
        EXPECT_FALSE(vehicle.WasRecovered());
        row.callback(type, nullptr, nullptr, &vehicle, 1.0f);
        EXPECT_TRUE(vehicle.WasRecovered()) << row.how;
    }
}

TEST_F(ActionReplayControlTest, TheRacesRunCleanUpSuspendsAReplayThatRecordsAndLeavesOneWithoutARing) {
    {
        CGameRace race(true);
        control->ResumeRecording();
        ASSERT_EQ(qv_AR_GetState(), 4);
        race.AsyncCleanupRestart();
        EXPECT_EQ(qv_AR_GetState(), 3) << "recording stops until the next run records";
        race.AsyncCleanupRestart();
        EXPECT_EQ(qv_AR_GetState(), 3);
        control->Shutdown();
        const int without_ring = qv_AR_GetState();
        ASSERT_LT(without_ring, 2);
        race.AsyncCleanupRestart();
        EXPECT_EQ(qv_AR_GetState(), without_ring);
    }
    // The race's dynamics manager set the dynamics' gravity; put back the dynamics' own default.
    qv_DynMedium_SetGravity(9.80665f);
}

// A variable-size record measured through its object, as a car's wheels' record is; it counts the
// measures taken once the object has gone.
int g_measuredGone = 0;
bool g_objectGone = false;
int MeasureThroughObject(const void* object, const void* /*payload*/) {
    if (g_objectGone && object) ++g_measuredGone;
    return 4;
}

// The run's clean-up takes the run's recording with it: its items point at the run's objects, and a later
// run that filled the ring measured the oldest of them through those objects, long gone, as it dropped
// them (a race after the tutorial's, long enough to fill the ring, crashed so).
TEST_F(ActionReplayControlTest, TheRacesRunCleanUpEmptiesTheRingSoALaterRunNeverMeasuresTheRunsObjects) {
    g_measuredGone = 0;
    g_objectGone = false;
    {
        CGameRace race(true);
        control->ResumeRecording();
        qvARSessionType* wheels =
            qv_AR_RegisterSessionType(0, MeasureThroughObject, nullptr, nullptr, 0, 0, nullptr, "Wheels", 500000);
        ASSERT_TRUE(wheels);
        {
            qv_replay_test::Counter object;
            LiveFrame();
            ASSERT_EQ(Record(wheels, &object, 1), 0);
            LiveFrame();
            race.AsyncCleanupRestart();
            // The run's record type goes with it, and so does the object.
            qv_AR_UnregisterSessionType(wheels);
        }
        g_objectGone = true;
        EXPECT_EQ(qv_AR_GetRingView().tail, nullptr) << "the run's blocks went with it";
        // The next run records until the ring has come round twice.
        control->ResumeRecording();
        constexpr std::uint32_t kBlockBytes = 0x3000;
        qvARSessionType* big =
            qv_AR_RegisterSessionType(kBlockBytes, nullptr, nullptr, nullptr, 0x2, 0, nullptr, "Big", 500000);
        ASSERT_TRUE(big);
        const std::vector<std::uint8_t> payload(kBlockBytes);
        for (std::uint32_t bytes = 0; bytes < 2 * qv_AR_GetRingSize(); bytes += kBlockBytes) {
            LiveFrame();
            ASSERT_EQ(qv_AR_RecordEvent(big, nullptr, payload.data()), 0);
        }
        qv_AR_UnregisterSessionType(big);
    }
    EXPECT_EQ(g_measuredGone, 0) << "the ring measured items of objects gone with their run";
    qv_DynMedium_SetGravity(9.80665f);
}

TEST_F(ActionReplayControlTest, CommandsOtherThanEnterAreDroppedWhileInactive) {
    control->ResumeRecording();
    for (int i = 0; i < 5; ++i) LiveFrame();
    Post(CActionReplayControl::kPauseReverse);
    EXPECT_FALSE(control->IsActive());
    EXPECT_FALSE(qv_AR_IsPlayingBack());
    EXPECT_EQ(control->GetQueuedCommands(), 0u);
    EXPECT_EQ(control->GetLastCommand(), CActionReplayControl::kPauseReverse);
}

TEST_F(ActionReplayControlTest, WithoutARingReplayModeIsUnavailableAndTheGameGoesOn) {
    qv_AR_ReleaseRing();
    Post(CActionReplayControl::kEnter);
    EXPECT_FALSE(control->IsActive());
    EXPECT_EQ(qv_Time_GetFreezeCount(), 0) << "the clock goes on";
    EXPECT_FALSE(qv_AR_IsPlayingBack());
}

TEST_F(ActionReplayControlTest, EnteringSuspendsRecordingAndFreezesTheClockLeavingRecordsAgain) {
    RecordAndEnter(10);
    EXPECT_TRUE(control->IsActive());
    EXPECT_EQ(qv_AR_GetState(), 3);
    EXPECT_TRUE(qv_AR_IsPlayingBack());
    EXPECT_TRUE(control->IsAtLiveEnd());
    EXPECT_EQ(qv_Time_GetFreezeCount(), 1);
    EXPECT_EQ(control->GetTargetSpeed(), 0.0f);
    EXPECT_EQ(control->GetLastDirection(), -1.0f);
    Post(CActionReplayControl::kEnter);
    EXPECT_EQ(qv_Time_GetFreezeCount(), 1) << "entering twice changes nothing";

    Post(CActionReplayControl::kLeave);
    EXPECT_FALSE(control->IsActive());
    EXPECT_FALSE(qv_AR_IsPlayingBack());
    EXPECT_EQ(qv_AR_GetState(), 4);
    EXPECT_EQ(qv_Time_GetFreezeCount(), 0);
}

TEST_F(ActionReplayControlTest, PausePlayHaltsWhilePlayingForwardsAtOneAndPlaysAgain) {
    RecordAndEnter(30);
    Post(CActionReplayControl::kPauseReverse);
    for (int i = 0; i < 10; ++i) Frame();
    ASSERT_TRUE(Playing());
    EXPECT_EQ(qv_AR_GetReplaySpeed(), -1.0f);
    Post(CActionReplayControl::kPausePlay);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(qv_AR_GetReplaySpeed(), 1.0f) << "from backwards to forwards at 1";
    Post(CActionReplayControl::kPausePlay);
    EXPECT_FALSE(Playing()) << "playing forwards at 1: halted";
    EXPECT_EQ(control->GetTargetSpeed(), 0.0f);
    Post(CActionReplayControl::kPausePlay);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(control->GetTargetSpeed(), 1.0f);
    EXPECT_EQ(control->GetLastDirection(), 1.0f);
}

TEST_F(ActionReplayControlTest, RewindingHaltsAtTheOldestFrameWithTargetSpeedMinusOne) {
    RecordAndEnter(8);
    Post(CActionReplayControl::kPauseReverse);
    for (int i = 0; i < 40 && !control->IsAtOldest(); ++i) Frame();
    ASSERT_TRUE(control->IsAtOldest());
    Post(CActionReplayControl::kRefresh);
    EXPECT_TRUE(qv_AR_IsHalted());
    EXPECT_EQ(control->GetTargetSpeed(), 0.0f);
    // At the oldest, a rewind only halts.
    input->down.insert(input->Index("AR_REW"));
    control->Update();
    EXPECT_TRUE(qv_AR_IsHalted());
}

// Each update is one real frame of 125 ms; holding the key steps once at once, then every rate.
TEST_F(ActionReplayControlTest, HoldingFrameRetreatStepsAtOnceThenEveryRateFasterAfterTheChangeCount) {
    RecordAndEnter(60);
    input->down.insert(input->Index("AR_FRAME_RETREAT"));
    qv_Time_UpdateRealClock();  // the real clock's first update measures nothing
    std::vector<int> steps;
    for (int update = 0; update < 16; ++update) {
        FakeClock::Advance(125);
        qv_Time_UpdateRealClock();
        const std::uint8_t* before = qv_AR_GetCursor();
        control->Update();
        if (qv_AR_GetCursor() != before) steps.push_back(update);
        EXPECT_TRUE(qv_AR_IsHalted());
    }
    // At once; every 0.5 s (the first rate) for the change count of 1 s; then every 0.25 s, the last rate.
    EXPECT_EQ(steps, (std::vector<int>{0, 4, 8, 10, 12, 14}));
    // Letting go: the stepping starts afresh.
    input->down.clear();
    control->Update();
    FakeClock::Advance(125);
    qv_Time_UpdateRealClock();
    input->down.insert(input->Index("AR_FRAME_RETREAT"));
    const std::uint8_t* before = qv_AR_GetCursor();
    control->Update();
    EXPECT_NE(qv_AR_GetCursor(), before) << "a new press steps at once";
}

class ActionReplayWithoutRates : public ActionReplayControlTest {
protected:
    ActionReplayWithoutRates() { rates.clear(); }
};

TEST_F(ActionReplayWithoutRates, EveryUpdateStepsOneFrame) {
    RecordAndEnter(20);
    input->down.insert(input->Index("AR_FRAME_RETREAT"));
    int steps = 0;
    for (int update = 0; update < 5; ++update) {
        FakeClock::Advance(100);
        qv_Time_UpdateRealClock();
        const std::uint8_t* before = qv_AR_GetCursor();
        control->Update();
        if (qv_AR_GetCursor() != before) ++steps;
    }
    EXPECT_EQ(steps, 5);
}

TEST_F(ActionReplayControlTest, TheModeKeyHidesTheHudAndAMouseWithTheHudHiddenReadsNoCommands) {
    RecordAndEnter(5);
    input->pressed.insert(input->Index("AR_CHANGE_MODE"));
    control->Update();
    EXPECT_TRUE(control->IsHudHidden());
    input->pressed.clear();
    input->sourceType = 1;
    input->pressed.insert(input->Index("AR_PAUSE_REVERSE"));
    control->Update();
    EXPECT_FALSE(Playing()) << "no command is read from the mouse while the HUD is hidden";
    input->sourceType = 0;
    control->Update();
    EXPECT_TRUE(Playing());
}

// The replay's per-frame step brings the bodies' water state along (each in-water body told, replaying).
class WaterSpy : public qvIDynSimpleObjectDelegate {
public:
    void OnImpact(qvPhysicsObject*, float, int flag) override { flags.push_back(flag); }
    std::vector<int> flags;
};

TEST_F(ActionReplayControlTest, EveryReplayedFrameUpdatesTheWaterStateForTheReplay) {
    RecordAndEnter(10);
    qvPhysicsObject body;
    WaterSpy spy;
    body.delegate = &spy;
    qv_Water_LinkBody(&body);
    Post(CActionReplayControl::kPauseReverse);
    Frame();
    Frame();
    qv_Water_UnlinkBody(&body);
    body.delegate = qv_Physics_DefaultDelegate();
    ASSERT_FALSE(spy.flags.empty());
    for (int flag : spy.flags) EXPECT_EQ(flag, 1) << "told as a replay";
}

TEST_F(ActionReplayControlTest, IncidentsAreFoundAheadOfNowWithinTheWindow) {
    control->ResumeRecording();
    int first = 1, second = 2;
    std::uint8_t payload[20] = {7};
    for (int i = 0; i < 50; ++i) {
        LiveFrame();
        if (i == 10) qv_AR_RecordEvent(control->GetIncidentType(), &first, payload);
        if (i == 30) qv_AR_RecordEvent(control->GetIncidentType(), &second, payload);
    }
    control->PostCommand(CActionReplayControl::kEnter, false);
    control->ProcessCommands();
    qv_AR_RewindToOldest();
    const std::int32_t now = qv_AR_GetAnimationTimeMs();
    void* object = nullptr;
    std::uint8_t found[20] = {};
    std::int32_t delta = 0;
    const std::int32_t at = control->FindIncident(now, 0, &object, found, &delta);
    ASSERT_NE(at, 0);
    EXPECT_EQ(object, &first);
    EXPECT_EQ(found[0], 7);
    EXPECT_EQ(delta, at - now);
    EXPECT_GT(delta, 0);
    // A window past the first incident finds the second.
    const std::int32_t later = control->FindIncident(now, delta + 1, &object, found, &delta);
    EXPECT_EQ(object, &second);
    EXPECT_GT(later, at);
}

// The pedestrians as the cameras see them: one pedestrian whose lump is active or not.
class FakePedestrians : public ICameraPedestrians {
public:
    int GetCount() override { return 0; }
    QV::Lump* GetLump(int) override { return nullptr; }
    bool HasListChanged() override { return false; }
    void ClearListChanged() override {}
    void SetSelectedIndex(int) override {}
    int PickUnderCursor() override { return -1; }
    QV::Lump* GetPedestrianLump(void* ped) override { return ped == known ? &lump : nullptr; }

    void* known = nullptr;
    QV::Lump lump{"ped"};
};

TEST_F(ActionReplayControlTest, TheCamerasReadDecodedIncidentsAndSkipPedestriansThatAreNotActive) {
    control->ResumeRecording();
    int ped = 0, car = 0;
    std::uint8_t pedestrian[kVehicleIncidentBytes];
    std::uint8_t crash[kVehicleIncidentBytes];
    VehicleIncident_Write(pedestrian, kCameraIncidentPedestrian, 0.8f, nullptr);
    const qvV3 where{1.0f, 2.0f, 3.0f};
    VehicleIncident_Write(crash, kCameraIncidentCrash, 0.5f, &where);
    for (int i = 0; i < 50; ++i) {
        LiveFrame();
        if (i == 10) qv_AR_RecordEvent(control->GetIncidentType(), &ped, pedestrian);
        if (i == 30) qv_AR_RecordEvent(control->GetIncidentType(), &car, crash);
    }
    control->PostCommand(CActionReplayControl::kEnter, false);
    control->ProcessCommands();
    qv_AR_RewindToOldest();
    const std::int32_t now = qv_AR_GetAnimationTimeMs();

    FakePedestrians peds;
    peds.known = &ped;
    const CameraServices saved = qv_Cameras_GetServices();
    CameraServices services = saved;
    services.pedestrians = &peds;
    qv_Cameras_SetServices(services);
    struct Case {
        std::uint32_t pedFlags;
        int kind;
    } cases[] = {
        {QV::Lump::ACTIVE, kCameraIncidentPedestrian},
        {0, kCameraIncidentCrash},  // the pedestrian's lump is not active: the next incident
    };
    for (const Case& c : cases) {
        peds.lump.flags = (peds.lump.flags & ~QV::Lump::ACTIVE) | c.pedFlags;
        CameraIncident incident;
        std::int32_t offset = 0;
        const std::int32_t at = control->FindNextIncident(now, -1, &incident, &offset);
        ASSERT_NE(at, 0) << c.kind;
        EXPECT_EQ(incident.kind, c.kind);
        EXPECT_EQ(offset, at - now);
        if (c.kind == kCameraIncidentPedestrian) {
            EXPECT_EQ(incident.pedestrian, &ped);
            EXPECT_FLOAT_EQ(incident.magnitude, 0.8f);
        } else {
            EXPECT_FLOAT_EQ(incident.magnitude, 0.5f);
            EXPECT_FLOAT_EQ(incident.position.y, 2.0f);
            EXPECT_FLOAT_EQ(incident.position.z, 3.0f);
        }
    }
    qv_Cameras_SetServices(saved);
}

}  // namespace
