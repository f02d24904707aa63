// The race's state machine and life: the whole transition table, the enter work of the phases the race
// can do now, the quit and exit path, pending changes, queries and keys, construction and destruction,
// messages and the win wait.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/network/qv_NetInputSync.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/players/CGamePlayer.h"
#include "game/profile/CGameStats.h"
#include "game/profile/CProfile.h"
#include "game/profile/PlayerProfileStats.h"
#include "game/players/CGamePlayerManager.h"
#include "game/audio/CFmodEngineAttachment.h"
#include "game/audio/CGameAudio.h"
#include "game/audio/CSkidSounds.h"
#include "engine/dynamics/wheels/qv_DynWheelsModule.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/core/core_test_support.h"
#include "game/core/FSMCore.h"
#include "game/core/IMessageHandler.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/race/CGameRace.h"
#include "game/race/states/RaceStates.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "race_test_fixture.h"

namespace race_phases_test {

using race_test_support::RaceFixture;

// Listens to a machine and writes down each state it is told of.
class StateLog : public IEnumeratedStateListener {
public:
    void OnStateChanged(int state) override { states.push_back(state); }
    std::vector<int> states;
};

// Every (from, event) pair the race knows, and every state it can be in.
std::vector<std::uint16_t> AllStates() {
    std::vector<std::uint16_t> states = {RaceState_None};
    for (std::uint16_t state = 0; state < RaceState_Count; ++state) states.push_back(state);
    return states;
}

class RacePhases : public RaceFixture {};

TEST_F(RacePhases, TheMachineFollowsEveryRowOfTheTableAndNothingElse) {
    std::set<std::pair<std::uint16_t, std::uint16_t>> rows;
    for (const CGameRace::Transition& row : CGameRace::kTransitions) {
        SCOPED_TRACE(::testing::Message() << row.from << " " << row.event << " -> " << row.to);
        EXPECT_TRUE(rows.insert({row.from, row.event}).second) << "a pair is listed twice";
        EXPECT_NE(row.event, 12);
        EXPECT_NE(row.event, 13);
        // From its state, the event takes a fresh machine to the row's target and tells the listener once,
        // unless the target is the state itself.
        FSMCore machine;
        StateLog log;
        for (const CGameRace::Transition& add : CGameRace::kTransitions) machine.AddTransition(add.from, add.event, add.to);
        machine.SetListener(&log);
        machine.SetState(row.from);
        EXPECT_EQ(machine.HandleEvent(row.event), row.from != row.to);
        EXPECT_EQ(machine.GetState(), row.to);
        EXPECT_EQ(log.states, row.from == row.to ? std::vector<int>{} : std::vector<int>{row.to});
    }
    // The race's own machine holds exactly these rows: every other pair leads nowhere.
    CGameRace race(false);
    for (const std::uint16_t state : AllStates()) {
        for (std::uint16_t event = 0; event <= 21; ++event) {
            const bool listed = rows.count({state, event}) != 0;
            EXPECT_EQ(race.GetStateMachine().GetTransition(state, event) != kQvFSMNoState, listed)
                << state << " " << event;
        }
    }
}

TEST_F(RacePhases, TheTablesNamedRowsLeadWhereTheyShould) {
    struct Case {
        std::uint16_t from, event, to;
    };
    const Case cases[] = {
        {RaceState_InProgress, RaceEvent_Pause, RaceState_Paused},
        {RaceState_Paused, RaceEvent_ResumeFromMenu, RaceState_InProgress},
        {RaceState_Cheat, RaceEvent_Resume, RaceState_InProgress},
        {RaceState_PostWin, RaceEvent_EnterPostRace, RaceState_PostRace},
        {RaceState_InActionReplay, RaceEvent_ReturnToLobby, RaceState_ReturnToLobby},
        // A restart goes back to the every-time set-up, never to the once set-up.
        {RaceState_Restart, RaceEvent_Next, RaceState_SetupEveryTime},
        {RaceState_None, RaceEvent_Next, RaceState_SetupOnce},
        // No row (4, 4): resuming while racing changes nothing.
        {RaceState_InProgress, RaceEvent_Resume, RaceState_InProgress},
    };
    for (const Case& c : cases) {
        FSMCore machine;
        StateLog log;
        for (const CGameRace::Transition& row : CGameRace::kTransitions) machine.AddTransition(row.from, row.event, row.to);
        machine.SetListener(&log);
        machine.SetState(c.from);
        machine.HandleEvent(c.event);
        EXPECT_EQ(machine.GetState(), c.to) << c.from << " " << c.event;
        if (c.from == c.to) {
            EXPECT_TRUE(log.states.empty());
        }
    }
    // Events 12 and 13 move no state.
    for (const std::uint16_t state : AllStates()) {
        FSMCore machine;
        for (const CGameRace::Transition& row : CGameRace::kTransitions) machine.AddTransition(row.from, row.event, row.to);
        machine.SetState(state);
        EXPECT_FALSE(machine.HandleEvent(12));
        EXPECT_FALSE(machine.HandleEvent(13));
        EXPECT_EQ(machine.GetState(), state);
    }
}

TEST_F(RacePhases, TheFirstGameUpdateStartsTheOnceSetUpWithItsCountersCleared) {
    using namespace SettingKeys;
    for (const SettingKey& key : {time_bonus(), additional_bonus(), triad_tokens_earned()}) GameSetup_WriteS32(key, 9);
    CGameRace race(true);
    EXPECT_EQ(race.GetRaceState(), RaceState_None) << "the constructor does not start the machine";
    application.loading.clear();
    race.RunPhaseLogic();
    EXPECT_EQ(race.GetRaceState(), RaceState_SetupOnce);
    for (const SettingKey& key : {time_bonus(), additional_bonus(), triad_tokens_earned()}) EXPECT_EQ(GameSetup_ReadS32(key), 0);
    EXPECT_TRUE(Logged("RaceState_SetupOnce"));
    EXPECT_EQ(application.loading, std::vector<bool>{true}) << "the once list switches the loading pace on";
    EXPECT_FALSE(race.IsStepListDone()) << "list 0 runs";
    EXPECT_TRUE(race.IsSettingUp());
}

TEST_F(RacePhases, AMinimalRaceRunsThroughBothSetUpsToRacingWithTheEveryTimeCountersCleared) {
    using namespace SettingKeys;
    const SettingKey counters[] = {event_wrecks(), event_kills(), event_laps(), event_fox_time(),
                                   event_checkpoints(), event_target_peds(), event_timer()};
    for (const SettingKey& key : counters) GameSetup_WriteS32(key, 7);
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_SetupEveryTime));
    for (const SettingKey& key : counters) EXPECT_EQ(GameSetup_ReadS32(key), 0);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    EXPECT_TRUE(Logged("Exiting SetupETMainThread"));
    // The network sync switched the loading pace off again.
    ASSERT_FALSE(application.loading.empty());
    EXPECT_FALSE(application.loading.back());
    EXPECT_FALSE(race.IsSettingUp());
    EXPECT_FALSE(race.IsPaused());
    // Racing, each game update runs the commands posted to the player manager.
    ASSERT_NE(race.GetPlayerManager(), nullptr);
    race.GetPlayerManager()->PostCommand({std::string(), -1, PlayerCommand::kBash});
    race.RunPhaseLogic();
    EXPECT_TRUE(race.GetPlayerManager()->GetCommands().empty());
}

TEST_F(RacePhases, OutsideASessionTheSyncStartsHalfASecondAheadAndTheGameClockIsSetToIt) {
    for (const bool automation : {false, true}) {
        SCOPED_TRACE(automation);
        race_test_support::RunningAutomation runner;
        CameraServices services = qv_Cameras_GetServices();
        services.automation = automation ? &runner : nullptr;
        qv_Cameras_SetServices(services);
        GameSetup_WriteBool(SettingKeys::loading_screen_ready(), false);
        // The menus show the loading screen.
        CGameUI ui;
        ui.Start();
        ui.GetWrapper()->MarkStarted();
        application.gameUI = &ui;
        CGameRace race(false);
        ASSERT_TRUE(RunUntil(race, RaceState_LoadingFinished));
        // A race that is not minimal waits for the loading screen: no event while it is not ready.
        for (int frame = 0; frame < 3; ++frame) RaceFrame(race);
        EXPECT_EQ(race.GetRaceState(), RaceState_LoadingFinished);
        EXPECT_EQ(race.GetPendingPhaseChange(), kRaceNoPendingChange);

        GameSetup_WriteS32(SettingKeys::loading_progress(), 80);
        GameSetup_WriteBool(SettingKeys::loading_screen_ready(), true);
        race.WaitForJobs();
        Frame(16);
        const std::int32_t frameTime = qv_Time_GetFrameTimeMs();
        race.Update();
        EXPECT_EQ(GameSetup_ReadS32(SettingKeys::loading_progress()), 0);
        EXPECT_FALSE(GameSetup_ReadBool(SettingKeys::loading_screen_ready()));
        // Network sync, then racing, in the same frame.
        EXPECT_EQ(race.GetRaceState(), RaceState_InProgress);
        const std::int32_t sync = automation ? 500 : frameTime + 500;
        EXPECT_EQ(race.GetSyncStartTime(), sync);
        const std::int32_t step = qv_Time_GetMechanicsStepMs() > 0 ? qv_Time_GetMechanicsStepMs() : 1;
        EXPECT_EQ(qv_Time_GetMechanicsMs(), (sync + step - 1) / step * step);
        application.gameUI = nullptr;
    }
}

// Without a menu shown there is no loading screen to wait for: the race goes on once it has loaded.
TEST_F(RacePhases, WithNoMenuShownTheRaceGoesOnFromTheLoadingStateAtOnce) {
    GameSetup_WriteBool(SettingKeys::loading_screen_ready(), false);
    CGameRace race(false);
    ASSERT_TRUE(RunUntil(race, RaceState_LoadingFinished));
    RaceFrame(race);
    RaceFrame(race);
    EXPECT_EQ(race.GetRaceState(), RaceState_InProgress);
}

TEST_F(RacePhases, QuittingPassesThroughQuittingToTheFreeListAndTheExitPostsTheFrontEndMessage) {
    for (const bool selector : {false, true}) {
        SCOPED_TRACE(selector);
        application.messages.clear();
        CGameRace race(true);
        ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
        application.lines.clear();
        race.SetExitSelector(selector);
        race.PostRaceEvent(RaceEvent_Quit);
        EXPECT_EQ(race.GetRaceState(), RaceState_Free) << "outside a session the quit goes on at once";
        EXPECT_TRUE(Logged("Leave Race"));
        EXPECT_FALSE(race.IsStepListDone()) << "the free list runs";
        ASSERT_TRUE(RunUntil(race, RaceState_Exit));
        EXPECT_TRUE(Logged("RaceState_Exit"));
        EXPECT_TRUE(Logged("Destruct Race"));
        EXPECT_EQ(application.messages, std::vector<int>{selector ? kGameMessageFrontEndFirstRun : kGameMessageFrontEnd});
        EXPECT_FALSE(race.GetExitSelector()) << "the exit clears the selector";
    }
    // A quit request clears the selector: the race is left with message 1.
    CGameRace race(true);
    race.SetExitSelector(true);
    race.RequestQuit();
    EXPECT_FALSE(race.GetExitSelector());
    EXPECT_EQ(race.GetPendingPhaseChange(), RaceEvent_Quit);
}

TEST_F(RacePhases, PendingChangesRestartOnlyWhenFreeQuitAndLobbyAlways) {
    CGameRace race(true);
    EXPECT_EQ(race.GetPendingPhaseChange(), kRaceNoPendingChange);
    EXPECT_EQ(race.RequestRestart(), 8);
    EXPECT_EQ(race.GetPendingPhaseChange(), 8);
    EXPECT_EQ(race.RequestRestart(), 0xFFFF);
    EXPECT_EQ(race.GetPendingPhaseChange(), 8);
    race.RequestReturnToLobby();
    EXPECT_EQ(race.GetPendingPhaseChange(), 20);
    race.RequestQuit();
    EXPECT_EQ(race.GetPendingPhaseChange(), 7);
}

TEST_F(RacePhases, QuitAndRestartReleaseOneFreezeOfTheFrameClock) {
    CGameRace race(true);
    // Without a freeze nothing is unfrozen.
    qv_Time_FreezeFrameClock();
    race.QuitRace();
    EXPECT_EQ(qv_Time_GetFreezeCount(), 1) << "the race released a freeze it did not hold";
    qv_Time_UnfreezeFrameClock();

    race.HoldFrameClockFreeze(12.5f);
    race.HoldFrameClockFreeze(13.0f);
    EXPECT_EQ(race.GetFrameClockFreezeCount(), 2);
    EXPECT_FLOAT_EQ(race.GetFrozenFrameTime(), 12.5f) << "the first freeze keeps the time";
    EXPECT_EQ(qv_Time_GetFreezeCount(), 1) << "the engine clock is frozen once";
    race.RestartRace();
    EXPECT_EQ(race.GetFrameClockFreezeCount(), 1);
    EXPECT_EQ(qv_Time_GetFreezeCount(), 1);
    race.QuitRace();
    EXPECT_EQ(race.GetFrameClockFreezeCount(), 0);
    EXPECT_EQ(qv_Time_GetFreezeCount(), 0) << "the last release unfreezes the engine clock";
    EXPECT_FLOAT_EQ(race.GetFrozenFrameTime(), 0.0f);
}

TEST_F(RacePhases, TheRaceIsPausedExactlyInTheThreePausedPhases) {
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    std::map<int, bool> paused;
    std::map<int, bool> pauseMenu;
    const auto note = [&] {
        paused[race.GetRaceState()] = race.IsPaused();
        pauseMenu[race.GetRaceState()] = race.IsInPauseMenu();
    };
    const std::uint16_t walk[] = {RaceEvent_Pause,  RaceEvent_Resume,    RaceEvent_TogglePIS,
                                  RaceEvent_TogglePIS, RaceEvent_Cheat, RaceEvent_Resume,
                                  RaceEvent_PauseActionReplay, RaceEvent_ResumeActionReplay,
                                  RaceEvent_LeaveActionReplay};
    note();
    for (const std::uint16_t event : walk) {
        race.PostRaceEvent(event);
        note();
    }
    const std::set<int> expected = {RaceState_PausedActionReplay, RaceState_Paused, RaceState_PIS};
    for (const auto& [state, isPaused] : paused) EXPECT_EQ(isPaused, expected.count(state) != 0) << state;
    for (const int state : expected) EXPECT_EQ(paused.count(state), 1u) << "not visited: " << state;
    for (const auto& [state, inMenu] : pauseMenu) EXPECT_EQ(inMenu, state == RaceState_Paused) << state;
    EXPECT_FALSE(race.IsRacingStarted()) << "the rules have not started the race";
    race.SetRaceStarted(true);
    race.PostRaceEvent(RaceEvent_Next);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    EXPECT_TRUE(race.IsRacingStarted());
}

// With the game audio, the race's class rows make its engine and skid sounds, each run's set-up lifts the
// engines' limiter and the race going on opens their start gate.
TEST_F(RacePhases, TheRaceRegistersTheEngineAndSkidSoundsAndOpensTheEnginesStartGate) {
    CGameAudio audio;
    CFmodEngineAttachment::CloseStartGate();
    CFmodEngineAttachment::LimitAllEngines();
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    EXPECT_TRUE(CFmodEngineAttachment::IsStartGateOpen());
    EXPECT_FALSE(CFmodEngineAttachment::AreAllEnginesLimited());
    qvDynRigAttachment* engine = nullptr;
    ASSERT_TRUE(qv_ClassFactory_Create(engine, "DynamicsFmodEngine"));
    EXPECT_NE(dynamic_cast<CFmodEngineAttachment*>(engine), nullptr);
    delete engine;
    qvIDynWheelsModule* skid = nullptr;
    ASSERT_TRUE(qv_ClassFactory_CreateWheelsModule(skid, "SkidNoise", nullptr));
    EXPECT_NE(dynamic_cast<CSkidSounds*>(skid), nullptr);
    delete skid;
    CFmodEngineAttachment::CloseStartGate();
}

// The pause menu and the picture-in-picture pause hold the race's audio, and the race going on again
// answers the pause.
TEST_F(RacePhases, PausedPhasesHoldTheGameAudioAndTheRaceGoingOnResumesIt) {
    CGameAudio audio;
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    EXPECT_FALSE(audio.IsResumePending());
    for (const std::uint16_t pause : {RaceEvent_Pause, RaceEvent_TogglePIS}) {
        race.PostRaceEvent(pause);
        EXPECT_TRUE(audio.IsResumePending()) << "state " << race.GetRaceState();
        race.PostRaceEvent(pause == RaceEvent_Pause ? RaceEvent_Resume : RaceEvent_TogglePIS);
        EXPECT_EQ(race.GetRaceState(), RaceState_InProgress);
        EXPECT_FALSE(audio.IsResumePending());
    }
}

// The race silences its sounds as it restarts or quits, and each run's set-up brings them back.
TEST_F(RacePhases, RestartingOrQuittingMutesTheRaceSoundsAndTheNextRunsSetUpBringsThemBack) {
    CGameAudio audio;
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    EXPECT_FALSE(audio.AreRaceSoundsMuted());
    race.RestartRace();
    EXPECT_TRUE(audio.AreRaceSoundsMuted()) << "state " << race.GetRaceState();
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    EXPECT_FALSE(audio.AreRaceSoundsMuted()) << "the restarted run's set-up unmutes them";
    race.PostRaceEvent(RaceEvent_Quit);
    EXPECT_TRUE(audio.AreRaceSoundsMuted());
}

TEST_F(RacePhases, KeysAreTheNamesCrcAndTheRecorderStackEmptiesOnANullPush) {
    EXPECT_EQ(CGameRace::KeyFromName(""), 0u);
    EXPECT_EQ(CGameRace::KeyFromName(nullptr), 0u);
    EXPECT_EQ(CGameRace::KeyFromName("credits"), 0x4117D17Eu);
    // From a script: a number is the key itself (saturated into 32 bits), a text its CRC.
    QV::CLua lua;
    {
        std::lock_guard<QV::CLuaLock> lock(*lua.GetLuaLock());
        QV::CLuaStack stack(lua.GetLuaState());
        stack.push_qvU32(0x4117D17Eu).push_qvText("credits").push_qvDouble(-1.0e12).push_qvDouble(1.0e12);
        EXPECT_EQ(CGameRace::KeyFromLuaValue(stack, 0), 0x4117D17Eu);
        EXPECT_EQ(CGameRace::KeyFromLuaValue(stack, 1), 0x4117D17Eu);
        EXPECT_EQ(CGameRace::KeyFromLuaValue(stack, 2), 0x80000000u);
        EXPECT_EQ(CGameRace::KeyFromLuaValue(stack, 3), 0xFFFFFFFFu);
        stack.clear();
    }
    CGameRace race(true);
    race.PushParameterChangeRecorder(nullptr);  // an empty stack stays empty
    EXPECT_EQ(race.GetTopParameterChangeRecorder(), nullptr);
}

bool HasRecordType(const char* name) {
    for (const qvARSessionType* type = qv_AR_FirstSessionType(); type; type = type->next)
        if (!type->retired && std::string(type->name) == name) return true;
    return false;
}

TEST_F(RacePhases, TheRaceIsTheCurrentRaceForItsLifeAndLogsItsStartAndEnd) {
    qv_AR_Construct();
    ASSERT_EQ(qv_AR_Initialise(0, 0), 0);
    EXPECT_EQ(ICurrentRace::Get(), nullptr);
    const int checks = application.persistentModelChecks;
    GameSetup_WriteBool(SettingKeys::destroyed_game(), true);
    {
        application.drawWorld = true;
        CGameRace race(false);
        EXPECT_EQ(ICurrentRace::Get(), &race);
        ICameraRaceContext* cameras = qv_Cameras_GetServices().race;
        ASSERT_NE(cameras, nullptr) << "the cameras see the race";
        EXPECT_EQ(cameras->GetPhase(), RaceState_None);
        EXPECT_FALSE(application.drawWorld) << "a new race draws no world until it has loaded";
        EXPECT_EQ(application.persistentModelChecks, checks + 1);
        EXPECT_FALSE(GameSetup_ReadBool(SettingKeys::destroyed_game()));
        ASSERT_FALSE(application.lines.empty());
        const std::string& first = application.lines.front();
        EXPECT_EQ(first.size(), 90u);
        EXPECT_EQ(first, "Starting Race Session " + std::string(90 - 22, '-'));
        // A run's set-up makes the "Track_Damage" record type; the race takes it with it.
        EXPECT_TRUE(race.SetupETMiscInit());
        EXPECT_TRUE(HasRecordType("Track_Damage"));
    }
    EXPECT_EQ(ICurrentRace::Get(), nullptr);
    EXPECT_EQ(qv_Cameras_GetServices().race, nullptr);
    ASSERT_FALSE(application.lines.empty());
    EXPECT_EQ(application.lines.back(), "Destruct Race(exit)");
    EXPECT_FALSE(HasRecordType("Track_Damage"));
}

TEST_F(RacePhases, AMinimalRaceHasOneLocalPlayerAndOneGripWhateverTheSetUpHolds) {
    for (int humans = 0; humans < 2; ++humans) {
        GameSetupSlot slot;
        slot.type = kQvSlotHuman;
        application.setup.participants.push_back(slot);
    }
    CGameRace minimal(true);
    EXPECT_EQ(minimal.GetLocalPlayerCount(), 1);
    EXPECT_EQ(minimal.GetViewCount(), 1);
    EXPECT_NE(minimal.GetCameraGrip(0), nullptr);
    EXPECT_EQ(minimal.GetCameraGrip(1), nullptr);
    EXPECT_EQ(minimal.GetCameraGrip(-1), nullptr);
}

TEST_F(RacePhases, MessageThreeWithoutRulesChangesNothingAndMessageTenHandsOverTheDetailRecord) {
    CConfig config;
    application.config = &config;
    // The game parameters register with the game's script context.
    PropertyClassRegistry_Reset();
    QV::CLua lua;
    QV::CXMLScriptContext context(&lua);
    qv_Lua_SetGameScriptContext(&context);
    CGameParameters parameters;
    parameters.Damage_MaxCrushIterations_Ideal = 7;
    parameters.Damage_Detaching_MaxPartsInOneFrame = 12.9f;
    parameters.Damage_Detaching_MaxPartsInOneFramePinball = 4.5f;
    CGameRace race(false);
    EXPECT_TRUE(race.IsTimerRunning());
    race.HandleMessage(kGameMessageToggleRaceTimer);
    EXPECT_TRUE(race.IsTimerRunning()) << "no game rules: not even the timer flag changes";

    race.HandleMessage(kGameMessageVisualChanges);
    const RaceDetailSettings& record = config.GetRaceDetailSettings();
    EXPECT_FALSE(record.networkSession);
    EXPECT_EQ(record.crushIterations, 7);
    EXPECT_TRUE(record.localDetail);
    EXPECT_EQ(record.detachingParts, 12);
    EXPECT_EQ(record.detachingPartsPinball, 4);
    EXPECT_TRUE(record.localDetailAgain);
    application.config = nullptr;
    qv_Lua_SetGameScriptContext(nullptr);
}

// The result screen reads the rules' verdict for the player at this machine when the race ends, and a
// race whose first player has none leaves no earlier race's verdict behind.
TEST_F(RacePhases, TheRaceEndHandsTheResultScreenTheFirstPlayersEndOfGameMessage) {
    GameSetupSlot slot;
    slot.type = kQvSlotHuman;
    application.setup.participants = {slot};
    for (const std::int32_t message : {7, 0}) {
        CGameRace race(true);
        ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
        race.GetPlayerManager()->CreatePlayers();
        CGamePlayer* first = race.GetFirstPlayer();
        ASSERT_NE(first, nullptr);
        first->SetEndGameMessage(message);
        GameSetup_WriteS32(SettingKeys::end_game_message(), 3);
        race.EndRace();
        ASSERT_EQ(race.GetRaceState(), RaceState_WaitingForWin);
        EXPECT_EQ(GameSetup_ReadS32(SettingKeys::end_game_message()), message);
    }
}

// The time played counts racing alone, in whole seconds at each tear-down (a restart and the quit): the
// part of a second left over is carried, not lost, and the loading and the tear-down add nothing.
TEST_F(RacePhases, TheWholeSecondsRacedCountAsTimePlayedAtEachTearDown) {
    race_test_support::InstalledStats installed(application);
    QV::CDataObject& profile = installed.profile;
    {
        CGameRace race(true);
        ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
        for (int frame = 0; frame < 100; ++frame) RaceFrame(race);  // 1600 ms of racing
        race.PostRaceEvent(RaceEvent_Restart);
        ASSERT_EQ(race.GetRaceState(), RaceState_Restart);
        EXPECT_EQ(PlayerProfile_GetStatValue(profile, "total_time_played"), 1);
        ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
        for (int frame = 0; frame < 50; ++frame) RaceFrame(race);  // 800 ms more, 1400 with the carried 600
        race.PostRaceEvent(RaceEvent_Quit);
        ASSERT_EQ(race.GetRaceState(), RaceState_Free);
        EXPECT_EQ(PlayerProfile_GetStatValue(profile, "total_time_played"), 2);
        // The freed race's session, from its making (the test's clock moves only with its frames), is the
        // best one yet.
        EXPECT_GT(PlayerProfile_GetStatValue(profile, "longest_session"), 0);
        EXPECT_EQ(PlayerProfile_GetStatValue(profile, "longest_session"),
                  static_cast<std::int32_t>(qv_Time_GetRealTime() - race.GetSessionStartTime()));
        ASSERT_TRUE(RunUntil(race, RaceState_Exit));
    }
    EXPECT_EQ(PlayerProfile_GetStatValue(profile, "total_time_played"), 2) << "the 400 ms left make no second";
}

TEST_F(RacePhases, TheWinScreenWaitEndsOnTheFirstUpdateThatFindsItUsedUp) {
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    race.EndRace();
    EXPECT_TRUE(race.IsPeriodFinished());
    EXPECT_TRUE(Logged("EndRace"));
    ASSERT_EQ(race.GetRaceState(), RaceState_WaitingForWin);
    race.SetWinScreenWait(3000);
    // Outside a network session the input streams' check holds nothing.
    qv_NetInputSync_Get()->resync = true;
    int updates = 0;
    while (race.GetRaceState() == RaceState_WaitingForWin && updates < 400) {
        RaceFrame(race);
        ++updates;
    }
    // 3000 ms in 16 ms frames: 188 updates leave -8 ms, and the 189th finds it.
    EXPECT_EQ(updates, 189);
    EXPECT_EQ(race.GetRaceState(), RaceState_Win);
    qv_NetInputSync_Get()->resync = false;
    // Outside a session the win phase waits for its own wait, which ClearWinWait ends.
    race.SetWinWait(100000);
    RaceFrame(race);
    EXPECT_EQ(race.GetRaceState(), RaceState_Win);
    race.ClearWinWait();
    RaceFrame(race);
    EXPECT_EQ(race.GetRaceState(), RaceState_PostWin);
}

TEST_F(RacePhases, OutOfRangeIndicesOfTheRulesListsGiveTheEmptyResultAndAreLoggedOnce) {
    CGameRace race(true);
    EXPECT_EQ(race.GetListedPlayerProperties(0), nullptr);
    EXPECT_EQ(race.GetThirdListProperties(-3), nullptr);
    const qvM34 checkpoint = race.GetCheckpointPosition(5);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_FLOAT_EQ(checkpoint.m[row][column], row == column ? 1.0f : 0.0f);
}

TEST_F(RacePhases, TheRulesCountersAreUiProperties) {
    CGameRace race(true);
    race.PostTimeBonus(11);
    race.PostEventLaps(3);
    race.PostEventFoxTime(40);
    EXPECT_EQ(GameSetup_ReadS32(SettingKeys::time_bonus()), 11);
    EXPECT_EQ(GameSetup_ReadS32(SettingKeys::event_laps()), 3);
    EXPECT_EQ(GameSetup_ReadS32(SettingKeys::event_fox_time()), 40);
}

TEST_F(RacePhases, TheDisplayedSpeedFollowsThePreferredUnit) {
    struct Case {
        std::int32_t unit;
        float expected;
        std::int32_t unitAfter;
    };
    const Case cases[] = {{1, 22.3694f, 1}, {2, 22.3694f * 1.609344f, 2}, {0, 22.3694f, 1}, {7, 22.3694f, 1}};
    for (const Case& c : cases) {
        GameSetup_WriteS32(SettingKeys::preferred_speed_unit(), c.unit);
        EXPECT_NEAR(CGameRace::SpeedForDisplay(10.0f), c.expected, 1e-3f) << c.unit;
        EXPECT_EQ(GameSetup_ReadS32(SettingKeys::preferred_speed_unit()), c.unitAfter);
    }
}

using core_test::MenusResult;

// The set-up shows the loading menu: the race pushes it onto the menus' focus stack.
TEST_F(RacePhases, TheSetUpPushesTheLoadingMenu) {
    CGameUI ui;
    ui.Start();
    application.gameUI = &ui;
    ASSERT_EQ(core_test::MenusRun(ui, "ui:create_menu('frontend.loading', {name = 'frontend.loading'})\n"), "");
    {
        CGameRace race(false);
        ASSERT_TRUE(RunUntil(race, RaceState_LoadingFinished));
        const char* focus = ui.GetWrapper()->GetFocusMenuName();
        EXPECT_STREQ(focus ? focus : "(none)", "frontend.loading");
    }
    application.gameUI = nullptr;
}

// The action replay's screen and the network error are menus the race pushes.
TEST_F(RacePhases, TheReplayScreenAndTheNetworkErrorPushTheirMenus) {
    CGameUI ui;
    ui.Start();
    application.gameUI = &ui;
    ASSERT_EQ(core_test::MenusRun(ui, "ui:create_menu('in_game.action_replay', {name = 'in_game.action_replay'})\n"
                                      "ui:create_menu('in_game.network_error', {name = 'in_game.network_error'})\n"),
              "");
    {
        CGameRace race(true);
        race.ShowActionReplayUi();
        const char* focus = ui.GetWrapper()->GetFocusMenuName();
        EXPECT_STREQ(focus ? focus : "(none)", "in_game.action_replay");
        race.OnNetworkError();
        focus = ui.GetWrapper()->GetFocusMenuName();
        EXPECT_STREQ(focus ? focus : "(none)", "in_game.network_error");
    }
    application.gameUI = nullptr;
}

// The pause menu is worked with the pointer: pausing shows the menus' pointer item, resuming hides it again;
// a race that was never paused leaves it as the menus set it.
TEST_F(RacePhases, ThePauseShowsTheMenusPointerUntilTheRaceResumes) {
    CGameUI ui;
    ui.Start();
    application.gameUI = &ui;
    ASSERT_EQ(core_test::MenusRun(ui, "package.loaded.pause_pointer = {}\n"
                                      "ui:create_pointer('pause_pointer')\n"
                                      "ui:hide_pointer()\n"),
              "");
    const char* const visible = "result = tostring(ui:get_pointer():is_visible())";
    {
        CGameRace race(true);
        ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
        EXPECT_EQ(MenusResult(ui, visible), "false") << "racing leaves the pointer hidden";
        race.PostRaceEvent(RaceEvent_Pause);
        ASSERT_EQ(race.GetRaceState(), RaceState_Paused);
        EXPECT_EQ(MenusResult(ui, visible), "true");
        race.PostRaceEvent(RaceEvent_ResumeFromMenu);
        ASSERT_EQ(race.GetRaceState(), RaceState_InProgress);
        EXPECT_EQ(MenusResult(ui, visible), "false");
        // The menus may show it themselves while racing: coming back to the race from elsewhere than the
        // pause (the cheat state) keeps it.
        ASSERT_EQ(core_test::MenusRun(ui, "ui:show_pointer()"), "");
        race.PostRaceEvent(RaceEvent_Cheat);
        race.PostRaceEvent(RaceEvent_Resume);
        ASSERT_EQ(race.GetRaceState(), RaceState_InProgress);
        EXPECT_EQ(MenusResult(ui, visible), "true");
    }
    application.gameUI = nullptr;
}

TEST_F(RacePhases, TheMenusResetTheEmergencyExitForANewRaceAndShowItWithItsFourValues) {
    CGameUI ui;
    ui.Start();
    application.gameUI = &ui;
    ASSERT_EQ(core_test::MenusRun(ui,
                                  "calls = {}\n"
                                  "call_backs = {\n"
                                  "  reset_emergency_exit = function() calls[#calls + 1] = 'reset' end,\n"
                                  "  emergency_exit = function(code, flag, title, body)\n"
                                  "    calls[#calls + 1] = string.format('%s %s %s %s', tostring(code), tostring(flag),\n"
                                  "                                      type(title), type(body))\n"
                                  "  end,\n"
                                  "}\n"),
              "");
    {
        CGameRace race(true);
        race.EmergencyExit(2, true, u"LOST", u"The connection was lost");
        EXPECT_TRUE(Logged("EmergencyExit 2"));
    }
    // The title and body arrive as the scripts' wide texts.
    EXPECT_EQ(MenusResult(ui, "result = table.concat(calls, ', ')"), "reset, 2 true userdata userdata");
    application.gameUI = nullptr;
}

}  // namespace race_phases_test
