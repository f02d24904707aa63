// The race as the vehicles reach it: it holds the vehicles' slot for its life, answers from its own
// network-session flag and crush test, and owns the stack of parameter-change recorders that the
// dynamics manager's changes are made for.
#include "game/rules/CConditionManager.h"
#include "game/race/CGameRace.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_Rumble.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/IAutomatedTasks.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/race/CDynamicsManager.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/crushtest/CrushTestCommands.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/car/VehicleShared.h"
#include "race_TestSupport.h"

namespace race_vehicle_face_test {

// A script context that owns changes; it logs the changes recorded for it.
class NamedRecorder : public IParameterChangeRecorder {
public:
    explicit NamedRecorder(std::vector<std::string>* log, const char* name) : m_log(log), m_name(name) {}
    void RecordChange(int kind, int, float, IParameterChangeOwner*) override {
        m_log->push_back(m_name + " " + std::to_string(kind));
    }
    void ForgetChange(int, int, IParameterChangeOwner*) override {}

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

class RaceVehicleFace : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Jobs_Init(2, 0);
        qv_Time_SetMechanicsMs(1000);
    }
    void TearDown() override {
        Vehicles_SetRace(nullptr);
        qv_DynHistory_Clear();
        qv_Time_ResetMechanicsState();
        qv_Jobs_ResetState();
        qv_DynMedium_SetGravity(9.80665f);
    }
    race_test_support::RaceApplication application;
};

TEST_F(RaceVehicleFace, TheRaceHoldsTheVehiclesSlotForItsLifeAndANewerRaceKeepsItsOwn) {
    EXPECT_EQ(Vehicles_GetRace(), nullptr);
    auto older = std::make_unique<CGameRace>(false);
    EXPECT_EQ(Vehicles_GetRace(), older.get());
    auto newer = std::make_unique<CGameRace>(true);
    EXPECT_EQ(Vehicles_GetRace(), newer.get());
    older.reset();
    EXPECT_EQ(Vehicles_GetRace(), newer.get()) << "the older race leaves the newer one's slot alone";
    newer.reset();
    EXPECT_EQ(Vehicles_GetRace(), nullptr);
}

TEST_F(RaceVehicleFace, TheNetworkSessionFlagIsTheSettingAtConstruction) {
    for (const bool session : {false, true}) {
        SCOPED_TRACE(session);
        GameSetup_WriteBool(SettingKeys::in_network_session(), session);
        CGameRace race(false);
        GameSetup_WriteBool(SettingKeys::in_network_session(), !session);
        const IVehicleRace* face = Vehicles_GetRace();
        ASSERT_EQ(face, &race);
        EXPECT_EQ(face->IsInNetworkSession(), session);
        EXPECT_FALSE(face->IsNetworked()) << "no network game is held";
        EXPECT_EQ(face->GetRaceState(), CGameRace::kNoRaceState);
        EXPECT_EQ(face->GetVehicleCount(), 0);
        EXPECT_EQ(face->GetVehicle(0), nullptr);
    }
}

TEST_F(RaceVehicleFace, TheCrushTestCommandsReachTheRacesOwnCrushTest) {
    CrushTest_RegisterCommands();
    CGameRace race(true);
    ASSERT_EQ(Vehicles_GetRace()->GetCrushTest(), race.GetCrushTest());
    qvConsoleCommand* activate = qv_Console_FindCommand("activate_crush_test");
    ASSERT_NE(activate, nullptr);
    qv_Console_RunCommand(activate, "");
    EXPECT_TRUE(CrushTest_IsOn(race.GetCrushTest()));
    EXPECT_TRUE(race.AsyncCleanupRestart());
    EXPECT_FALSE(CrushTest_IsOn(race.GetCrushTest()));
}

TEST_F(RaceVehicleFace, TheDynamicsManagersChangesBelongToTheTopOfTheRacesRecorderStack) {
    CGameRace race(false);
    CDynamicsManager* manager = race.GetDynamicsManager();
    ASSERT_NE(manager, nullptr);
    std::vector<std::string> log;
    NamedRecorder rules(&log, "rules");
    NamedRecorder triad(&log, "triad");
    const int joint = CDynamicsManager::kJointStrengthMultiplier;
    const int gravity = CDynamicsManager::kGravity;

    EXPECT_EQ(race.GetCurrentParameterChangeRecorder(), nullptr);
    race.PopParameterChangeRecorder();  // an empty stack stays empty
    race.PushParameterChangeRecorder(&rules);
    manager->SetParameter(joint, 0.5f);
    race.PushParameterChangeRecorder(&triad);
    manager->SetParameter(gravity, 20.0f);
    race.PopParameterChangeRecorder();
    EXPECT_EQ(race.GetCurrentParameterChangeRecorder(), &rules);
    manager->SetParameter(gravity, 5.0f);
    // Pushing null empties the stack, whatever its depth.
    race.PushParameterChangeRecorder(&triad);
    race.PushParameterChangeRecorder(nullptr);
    EXPECT_EQ(race.GetCurrentParameterChangeRecorder(), nullptr);
    race.PopParameterChangeRecorder();
    EXPECT_EQ(race.GetTopParameterChangeRecorder(), nullptr);
    const std::vector<std::string> expected = {"rules " + std::to_string(joint), "triad " + std::to_string(gravity),
                                               "rules " + std::to_string(gravity)};
    EXPECT_EQ(log, expected);

    // Each context's change is its own: withdrawing the triad's gravity leaves the rules' in force.
    EXPECT_TRUE(manager->EndChange(gravity, kQvParameterChangeOverride, &triad));
    EXPECT_FLOAT_EQ(manager->GetEffectiveValue(gravity), 5.0f);
    EXPECT_FLOAT_EQ(manager->GetEffectiveValue(joint), 0.5f);
}

// The names of the action replay's live record types.
std::set<std::string> RecordTypeNames() {
    std::set<std::string> names;
    for (const qvARSessionType* type = qv_AR_FirstSessionType(); type; type = type->next) {
        if (!type->retired) names.insert(type->name);
    }
    return names;
}

TEST_F(RaceVehicleFace, TheRaceHoldsItsDamageRecordTypesForItsLifeAndEachRunsForTheRun) {
    qv_AR_Construct();
    ASSERT_EQ(qv_AR_Initialise(0, 0), 0);
    // The conditions' type is the first condition manager's (the race's player manager is one) and stays
    // until the replay control goes: counted with the engine's, whichever test made it first.
    Conditions_Init();
    const std::set<std::string> engine = RecordTypeNames();
    const auto added = [&engine] {
        std::set<std::string> names;
        for (const std::string& name : RecordTypeNames())
            if (!engine.count(name)) names.insert(name);
        return names;
    };
    // The crush test controller that the race makes has its own, until the race's clean-up deletes it.
    const std::set<std::string> life = {"CrushTest", "Detaching", "Jointing", "Splitting_Car", "Splitting_PartState"};
    std::set<std::string> run = life;
    // The replay's audio items are a run's too.
    run.insert({"Crumpling", "WheelAndTyreDamage", "Smashing", "CarData", "Track_Damage", "WheelAnimation", "AudioAR"});
    {
        CGameRace race(false);
        EXPECT_EQ(added(), life);
        {
            // A second race while the first lives gets none of its own and takes none away.
            CGameRace second(true);
            EXPECT_EQ(added(), life);
        }
        EXPECT_EQ(added(), life);
        for (int restart = 0; restart < 2; ++restart) {
            SCOPED_TRACE(restart);
            EXPECT_TRUE(race.SetupETAudio());
            EXPECT_TRUE(race.SetupETMiscInit());
            EXPECT_EQ(added(), run);
            EXPECT_TRUE(race.AsyncCleanupRestart());
            EXPECT_EQ(added(), life);
        }
        EXPECT_TRUE(race.SetupETAudio());
        EXPECT_TRUE(race.SetupETMiscInit());
        race.StartStepList(CGameRace::kStepListFree);
        while (!race.IsStepListDone()) race.RunStepTick();
        EXPECT_EQ(added(), std::set<std::string>{}) << "the free list's clean-up takes the crush test too";
    }
    EXPECT_EQ(added(), std::set<std::string>{});
    {
        // A race deleted without its free list takes its types with it.
        CGameRace race(false);
        EXPECT_EQ(added(), life);
    }
    EXPECT_EQ(added(), std::set<std::string>{});
    {
        // A race torn down mid-run (the application quits) takes its run's types with it; one that only
        // lived beside it takes none of them.
        CGameRace race(false);
        EXPECT_TRUE(race.SetupETAudio());
        EXPECT_TRUE(race.SetupETMiscInit());
        { CGameRace beside(true); }
        EXPECT_EQ(added(), run);
    }
    EXPECT_EQ(added(), std::set<std::string>{});
    qv_AR_PrintMemoryDiagnostics();
}

// The replay set up again frees every type, the wheels' among them: the next start registers it afresh,
// and the freed one is never handed out or unregistered (its address may be a newer type's).
TEST_F(RaceVehicleFace, AReplaySetUpAgainLeavesTheWheelsTypeToBeRegisteredAfresh) {
    qv_AR_Construct();
    ASSERT_EQ(qv_AR_Initialise(0, 0), 0);
    CComplicatedWheels::RegisterReplayType();
    ASSERT_NE(CComplicatedWheels::GetReplayType(), nullptr);
    qv_AR_Construct();
    ASSERT_EQ(qv_AR_Initialise(0, 0), 0);
    EXPECT_EQ(CComplicatedWheels::GetReplayType(), nullptr);
    qvARSessionType* newer = qv_AR_RegisterSessionType(8, nullptr, nullptr, nullptr, 0, 0, nullptr, "Newer", 1000);
    ASSERT_NE(newer, nullptr);
    CComplicatedWheels::UnregisterReplayType();
    EXPECT_EQ(RecordTypeNames().count("Newer"), 1u);
    CComplicatedWheels::RegisterReplayType();
    const qvARSessionType* type = CComplicatedWheels::GetReplayType();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name, "WheelAnimation");
    EXPECT_EQ(RecordTypeNames().count("WheelAnimation"), 1u);
    CComplicatedWheels::UnregisterReplayType();
    EXPECT_EQ(RecordTypeNames().count("WheelAnimation"), 0u);
    EXPECT_EQ(qv_AR_UnregisterSessionType(newer), 0);
    qv_AR_PrintMemoryDiagnostics();
}

TEST_F(RaceVehicleFace, TheRunsCleanUpStopsThePadsAndTheRacesCleanUpClearsTheStaticVolumes) {
    CGameRace race(false);
    qvRumblePad& pad = qv_Input_State().rumble.pads[0];
    pad.low.strength = 1.0f;
    pad.high.strength = 0.5f;
    EXPECT_TRUE(race.AsyncCleanupRestart());
    // The clean-up runs as a job: the main thread's next rumble update stops the motors.
    EXPECT_EQ(pad.low.strength, 1.0f);
    qv_Rumble_Update(0);
    EXPECT_EQ(pad.low.strength, 0.0f);
    EXPECT_EQ(pad.high.strength, 0.0f);

    ASSERT_NE(qv_StaticVolumes_CreateGroup("quarry_gates"), nullptr);
    ASSERT_NE(race.GetCrushTest(), nullptr);
    EXPECT_TRUE(race.CleanupOnce());
    EXPECT_EQ(qv_StaticVolumes_FindGroup("quarry_gates", false), nullptr);
    // The run's objects went with the clean-up: the debug objects and the crush test.
    EXPECT_EQ(race.GetCrushTest(), nullptr);
    EXPECT_EQ(race.GetTrackImp(), nullptr);
    EXPECT_EQ(race.GetSetupImp(), nullptr);
    EXPECT_EQ(race.GetDiagnosticsImp(), nullptr);
}

// The automated run's switch: a run that asks for no damage gives the race's cars none; any other race,
// or a race without an automated run, damages them.
class DamageSwitch : public IAutomatedTasks {
public:
    bool IsBenchmarkingEnabled() const override { return false; }
    bool IsDamageEnabled() const override { return damage; }
    bool IsVehicleIkEnabled() const override { return false; }
    bool IsAIDrivingRequested() const override { return false; }
    void RunInGameTasks() override {}
    bool OnPlayerFinished() override { return false; }
    bool damage = true;
};

TEST_F(RaceVehicleFace, AnAutomatedRunWithoutDamageTurnsTheCarsDamageOff) {
    CGameRace race(true);
    const IVehicleRace& face = race;
    EXPECT_FALSE(face.IsDamageOff()) << "no automated run";
    DamageSwitch tasks;
    application.automatedTasks = &tasks;
    EXPECT_FALSE(face.IsDamageOff());
    tasks.damage = false;
    EXPECT_TRUE(face.IsDamageOff());
    application.automatedTasks = nullptr;
}

}  // namespace race_vehicle_face_test
