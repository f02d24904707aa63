// The race as its scripts steer it: the "RaceCommands" object published as the menus' "Race", the results
// table of "CollectResults", and the race services the phases call (viewports, options, graphics options,
// camera targets, the action-replay menus) with the run's debris manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/input/qv_InputState.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_NetworkProperties.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/audio/CGameAudio.h"
#include "game/levels/data/CTriggerMessageRegistry.h"
#include "game/players/CGamePlayer.h"
#include "game/profile/CGameStats.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/race/CGameRaceCommand.h"
#include "game/race/RaceResults.h"
#include "game/race/states/RaceStates.h"
#include "game/vehicles/vehicle/object/CarCullingManager.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/rules/debris/CDebrisManager.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/core/network_link_double.h"
#include "race_test_fixture.h"
#include "rules_TestSupport.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "tests/engine/audio/audio_test_clock.h"

namespace race_commands_test {

using race_test_support::RaceFixture;

// Each macro defines a function of the given name that returns the setting's key, hence the calls
// such as IgnoreControllerChanges() below.
QV_DEFINE_SETTING_KEY(IgnoreControllerChanges, "ignore_controller_changes")
QV_DEFINE_SETTING_KEY(RaceHudVisibility, "race_hud_visibility")
QV_DEFINE_SETTING_KEY(PostKey, "post_on_hidden_leaderboard")
QV_DEFINE_SETTING_KEY(StartKey, "post_on_hidden_lb_start_game")

GameSetupSlot Slot(int kind, const std::u16string& name, int number) {
    GameSetupSlot slot;
    slot.type = kind;
    slot.name = name;
    // Copies each UTF-16 unit into a char, which is right for the plain ASCII names used here.
    slot.narrowName = std::string(name.begin(), name.end());
    slot.playerNumber = number;
    // A local human gets order 0, everyone else -1. A test with two local humans has to give the
    // second one order 1 itself.
    slot.localOrder = kind == kVehiclePlayer_LocalHuman ? 0 : -1;
    slot.car = "van";
    return slot;
}

class RaceCommands : public RaceFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first, then the menus start, and only then does the
        // application point to them. Races made in the tests publish their commands into this UI's
        // Lua state.
        RaceFixture::SetUp();
        ui.Start();
        application.gameUI = &ui;
    }
    void TearDown() override {
        // `ui` is a member of this class and is destroyed before the base's members, so the
        // application must let go of it here. The base TearDown comes last.
        application.gameUI = nullptr;
        RecordedProperties_ClearAll();
        RaceFixture::TearDown();
    }
    // Runs a chunk in the menus' state; "" or the error.
    std::string Run(const std::string& chunk) { return core_test::MenusRun(ui, chunk); }
    // The text of the menus' global "result" after the chunk.
    std::string Result(const std::string& chunk) { return core_test::MenusResult(ui, chunk); }
    // Players of the race (no vehicles): the set-up's participants made into players.
    void MakePlayers(CGameRace& race, std::vector<GameSetupSlot> slots) {
        // CreatePlayers reads the application's set-up, so the participants are stored first. The
        // slots are moved in and replace those of an earlier call.
        application.setup.participants = std::move(slots);
        race.GetPlayerManager()->CreatePlayers();
    }
    // A network player of the session with its id and name, on this machine or another.
    static void NamePlayer(QV::NetworkPlayer& player, std::uint8_t id, const char* name, bool local) {
        player.id = id;
        // The flags stay as they were for a remote player.
        if (local) player.flags = kQvPlayerLocal;
        player.SetName(name);
    }
    static void SetRank(CGamePlayer& player, std::int32_t rank) {
        // The rank is a recorded property of the player; the results read it from there, so no
        // race has to be driven to an end.
        RecordedProperties_SetS32(player.GetProperties(), RecordedProperties_Key("rank"), rank);
    }

    CGameUI ui;
};

// ---- Binding -----------------------------------------------------------------------------------------------

TEST_F(RaceCommands, TheRaceIsTheMenusRaceAndItsObjectIsPushedAsOneWrapper) {
    // Constructing the race is enough to publish its command object as the global Race.
    CGameRace race(true);
    ASSERT_NE(race.GetCommandObject(), nullptr);
    EXPECT_EQ(Result("result = tostring(Race ~= nil)"), "true");
    // Published again, the object is the wrapper the scripts hold already.
    ASSERT_EQ(Run("first = Race"), "");
    // Publishing the same object again must not make a second wrapper, or scripts that kept the
    // first would hold another value than the global.
    CGameRaceCommand::SetGlobal(*ui.GetLuaContext(), "Race", race.GetCommandObject());
    // rawequal compares identity and bypasses any __eq metamethod, so two wrappers of one object
    // would not pass.
    EXPECT_EQ(Result("result = tostring(rawequal(first, Race))"), "true");

    // A dot instead of a colon passes no self. The binding has to turn that into a script error
    // that names the method and the class.
    const std::string error = Run("Race.Pause()");
    EXPECT_NE(error.find("Attempt to call null object (did you type '.' instead of ':') method Pause in class "
                         "RaceCommands?"),
              std::string::npos)
        << error;
    EXPECT_STREQ(CGamePlayerManager::kLuaClassName, "__LUA_PlayerManager_interface");
    // The method table ends with an entry whose name is null. The count has to agree with
    // kMethodCount, so a method added to one without the other fails here.
    int count = 0;
    while (CGameRaceCommand::kLuaMethods[count].name) ++count;
    EXPECT_EQ(count, CGameRaceCommand::kMethodCount);
}

// ---- Phases ------------------------------------------------------------------------------------------------

TEST_F(RaceCommands, PauseThenResumeGoesBackToRacingFollowingControllerChanges) {
    CGameRace race(true);
    // Pause and Resume are checked from a race in progress, so the phases before it are run first.
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    ASSERT_EQ(Run("Race:Pause()"), "");
    EXPECT_EQ(race.GetRaceState(), RaceState_Paused);
    // Pausing clears the setting and resuming sets it again: controller changes are followed while
    // paused and ignored while racing.
    EXPECT_FALSE(GameSetup_ReadBool(IgnoreControllerChanges()));
    ASSERT_EQ(Run("Race:Resume()"), "");
    EXPECT_EQ(race.GetRaceState(), RaceState_InProgress);
    EXPECT_TRUE(GameSetup_ReadBool(IgnoreControllerChanges()));
    // PIS is entered from racing and goes back to racing, without passing through the paused
    // state.
    ASSERT_EQ(Run("Race:StartPis()"), "");
    EXPECT_EQ(race.GetRaceState(), RaceState_PIS);
    ASSERT_EQ(Run("Race:EndPis()"), "");
    EXPECT_EQ(race.GetRaceState(), RaceState_InProgress);
}

TEST_F(RaceCommands, RestartKeepsAPendingChangeAndANetworkRaceGoesOnInstead) {
    {
        CGameRace race(true);
        // End leaves a pending change to be carried out later; the race's phase does not switch
        // inside the call.
        ASSERT_EQ(Run("Race:End()"), "");
        EXPECT_EQ(race.GetPendingPhaseChange(), RaceEvent_Quit);
        EXPECT_FALSE(race.GetExitSelector());
        // A pending change is not overwritten. Were it replaced, a restart asked for after
        // quitting would cancel the quit.
        ASSERT_EQ(Run("Race:Restart()"), "");
        EXPECT_EQ(race.GetPendingPhaseChange(), RaceEvent_Quit) << "the quit stays";
    }
    {
        CGameRace race(true);
        // With nothing pending, the same call does store the restart.
        ASSERT_EQ(Run("Race:Restart()"), "");
        EXPECT_EQ(race.GetPendingPhaseChange(), RaceEvent_Restart);
    }
    // Set before the race is constructed, since the race is asked right afterwards whether it is
    // in a session.
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    {
        CGameRace race(true);
        ASSERT_TRUE(race.IsInNetworkSession());
        ASSERT_EQ(Run("Race:Restart()"), "");
        EXPECT_EQ(race.GetPendingPhaseChange(), kRaceNoPendingChange) << "a network race is never restarted";
    }
    // The setting outlives the race, so it is put back for the tests that follow.
    GameSetup_WriteBool(SettingKeys::in_network_session(), false);
}

TEST_F(RaceCommands, TheCameraTargetsWrapAtBothEndsOfTheList) {
    struct Case {
        std::size_t count, current;
        bool forward;
        std::size_t next;
    };
    // With 4 targets, going back from 0 gives 3 and going forward from 3 gives 0; the two middle
    // rows move by one without wrapping. A single target is its own successor.
    const Case cases[] = {{4, 0, false, 3}, {4, 3, true, 0}, {4, 1, true, 2}, {4, 2, false, 1}, {1, 0, true, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CGameRace::NextTargetIndex(c.count, c.current, c.forward), c.next) << c.count << " " << c.current;
}

// ---- Arguments and answers ---------------------------------------------------------------------------------------

TEST_F(RaceCommands, DefaultsAndAnswersWithoutRulesOrPlayers) {
    CGameRace race(true);
    // A first argument given alone is dropped: the log shows the default 1, not 7. The 7 counts
    // once the second argument is there too, as the next call shows.
    ASSERT_EQ(Run("Race:EmergencyExit(7)"), "");
    EXPECT_TRUE(Logged("EmergencyExit 1")) << "one argument: the defaults";
    ASSERT_EQ(Run("Race:EmergencyExit(7, false)"), "");
    EXPECT_TRUE(Logged("EmergencyExit 7"));
    // No rules have been made here, so these three answers are the race's own defaults.
    EXPECT_EQ(Result("result = Race:GetStatusPaneLayoutName()"), "classic_wrakk");
    EXPECT_EQ(Result("result = Race:GetTimer()"), "0");
    EXPECT_EQ(Result("result = tostring(Race:GetIsHudElementHidden('map'))"), "false");
    // Player indices name no player at 0 or past the list.
    MakePlayers(race, {Slot(kVehiclePlayer_LocalHuman, u"Ann", 1)});
    // Script indices start at 1. With one player, 0 is below the list and 2 is past it, and a call
    // without an argument is treated the same way: false and no script error.
    for (const char* call : {"Race:IsWasted(0)", "Race:IsWasted(2)", "Race:IsWasted()", "Race:EligibleForRecovery(9, true)"})
        EXPECT_EQ(Result(std::string("result = tostring(") + call + ")"), "false") << call;
    // An empty string means that the chunk ran without an error; commands on players who do not
    // exist do nothing.
    EXPECT_EQ(Run("Race:Recover(0) Race:Recover(5) Race:RepairUntilNotWasted(3)"), "");
    // A view that is not there is named, not reached.
    const std::string error = Run("Race:ToggleMouseCameraUnlocked(5)");
    // Camera views differ from players here: an unknown view raises a script error that names the
    // number.
    EXPECT_NE(error.find("RaceCommands: no camera view 5"), std::string::npos) << error;
    EXPECT_NE(Run("Race:IsMouseCameraUnlocked(0)").find("no camera view 0"), std::string::npos);
}

// The results screen's credit graph: a table for a full race, nothing at all for a minimal one (it has no
// results screen), even with samples taken.
TEST_F(RaceCommands, TheCreditGraphIsGivenForAFullRaceOnly) {
    CGameStats stats(nullptr);
    // The race reaches the statistics through the application. They are a local of this test, so
    // the pointer is cleared at the end.
    application.gameStats = &stats;
    stats.SampleGraph(0, true);
    stats.SampleGraph(100, true);
    for (const bool minimal : {false, true}) {
        CGameRace race(minimal);
        // select('#') counts the returned values, which tells returning nothing from returning
        // nil. The extra parentheses cut the call to exactly one value, so type gets nil instead
        // of failing on a missing argument. The pieces join to "0nil" or "1table".
        EXPECT_EQ(Result("result = select('#', Race:GetGraphTotup(100, 50)) .. type((Race:GetGraphTotup(100, 50)))"),
                  minimal ? "0nil" : "1table")
            << "minimal " << minimal;
    }
    application.gameStats = nullptr;
}

TEST_F(RaceCommands, TheScreenPositionQueryTakesThePendingClick) {
    CGameRace race(true);
    // Set by hand in the global input state, in place of a real mouse click.
    qv_Input_State().mouseState.clickPending = true;
    // The race's picker answers: with no render view to cast through, nothing is hit ("empty", 2).
    EXPECT_EQ(Result("result = Race:GetTypeOfObjectUnderScreenPosition(10, 20, 0)"), "2");
    // Both forms answer 2 here, so the click flag is what tells them apart: a call with
    // coordinates leaves it, a call without them uses it up.
    EXPECT_TRUE(qv_Input_State().mouseState.clickPending) << "a given position leaves the click";
    EXPECT_EQ(Result("result = Race:GetTypeOfObjectUnderScreenPosition()"), "2");
    EXPECT_FALSE(qv_Input_State().mouseState.clickPending) << "the first look in a frame takes it";
}

TEST_F(RaceCommands, AnnouncementsClearTheStackAndTheToggleRequestsTheReplay) {
    CGameRace race(true);
    // One chunk with three calls: unknown names, and no name at all. None of them may raise a
    // script error.
    EXPECT_EQ(Run("Race:announcer_say('no_such', 3) Race:announcer_queue('no_such') Race:announcer_say()"), "");
    EXPECT_FALSE(race.GetActionReplayToggleRequest());
    // The command sets a request and nothing more; the menus appear when ShowActionReplayUi is
    // called, which also clears the request.
    ASSERT_EQ(Run("Race:ToggleActionReplay()"), "");
    EXPECT_TRUE(race.GetActionReplayToggleRequest());
    EXPECT_EQ(Result("result = tostring(Race:IsActionReplayAvailable())"), "true");
    race.ShowActionReplayUi();
    EXPECT_FALSE(race.GetActionReplayToggleRequest());
    EXPECT_EQ(race.GetActionReplayUiMode(), CGameRace::kActionReplayUiShown);
    // The race HUD is switched off while the replay menus are shown and comes back when they are
    // hidden.
    EXPECT_FALSE(GameSetup_ReadBool(RaceHudVisibility()));
    race.HideActionReplayUi();
    EXPECT_EQ(race.GetActionReplayUiMode(), CGameRace::kActionReplayUiHidden);
    EXPECT_TRUE(GameSetup_ReadBool(RaceHudVisibility()));
    EXPECT_TRUE(GameSetup_ReadBool(IgnoreControllerChanges()));
}

// The scripts' announcer reaches the game audio's: "announcer_say" speaks at once, cutting off what it
// said, "announcer_queue" waits behind it, and a name no announcement holds only stops the announcer.
TEST_F(RaceCommands, TheScriptsAnnouncerSpeaksOrQueuesOnTheGameAudio) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the audio thread starts in a child, and ThreadSanitizer refuses a fork after the fixture's "
                    "workers started; the announcer's own modes are covered by the game audio's tests";
#endif
    qv_test::TempFolder folder;
    const std::string path = folder.Path() + "/hello.wav";
    const std::string wav = qv_audio_test::SilentWav(22050, 22050);
    qv_test::WriteBytes(path, std::vector<std::uint8_t>(wav.begin(), wav.end()));
    // The audio system is created and deleted inside the child process, so the test process never
    // holds it. Checks use QV_CHILD_CHECK because a failed gtest assertion in a child would not be
    // recorded by the parent.
    qv_test::RunInChild([&] {
        qv_File_Init();
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        qvSoundBuffer* hello = qv_Audio_GetSoundBuffer(path.c_str(), false, false, false, true, false);
        QV_CHILD_CHECK(hello);
        // Gives the announcement its name and its one sound. The script asks for 'HELLO' below and
        // has to find it, so the case of a name does not matter.
        qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition("hello"), hello);
        {
            // Game audio and race live in an inner scope: both are gone before the buffer is
            // released and the audio system is deleted.
            CGameAudio game;
            CGameRace race(true);
            qvAudioEmitter& announcer = game.GetAnnouncer();
            QV_CHILD_CHECK(Run("Race:announcer_say('HELLO', 3)") == "");
            // The channel is kept to compare with later: a queued announcement has to leave this
            // one playing.
            const qvSoundChannel* said = qv_AudioEmitter_GetSlotChannel(&announcer, 0);
            QV_CHILD_CHECK(said && said->buffer == hello);
            QV_CHILD_CHECK(Run("Race:announcer_queue('hello')") == "");
            // Same channel as before, with the new sound waiting in the slot's queue. Had the
            // command spoken at once, the queue entry would not hold it.
            QV_CHILD_CHECK(qv_AudioEmitter_GetSlotChannel(&announcer, 0) == said && announcer.slots[0].queue[0].buffer == hello);
            QV_CHILD_CHECK(Run("Race:announcer_say('no_such')") == "");
            QV_CHILD_CHECK(!qv_AudioEmitter_IsBusy(&announcer)) << "an unknown name still stops the announcer";
        }
        // Gives back the reference taken by GetSoundBuffer, while the audio system still exists.
        qv_SoundBuffer_Release(hello);
        qv_Audio_Delete();
    });
}

// ---- Network game events -----------------------------------------------------------------------------------

// A peer's player-left event marks the player of its number; a damage fix is refused when its fields are
// not all there or its state is too large, and otherwise remembers the largest time stamp.
TEST_F(RaceCommands, NetworkGameEventsMarkTheLeftPlayerAndRefuseMalformedVehicleStates) {
    CGameRace race(true);
    MakePlayers(race, {Slot(kVehiclePlayer_LocalHuman, u"Ann", 1), Slot(kVehiclePlayer_RemoteHuman, u"Bo", 2)});
    const std::vector<CGamePlayer*>& players = race.GetPlayerManager()->GetAllPlayers();
    ASSERT_EQ(players.size(), 2u);
    const std::uint32_t left = RecordedProperties_Key("_left");
    // No player has number 7, so that event must mark nobody; number 2 is the remote player made
    // above.
    const std::uint8_t nobody = 7, bo = 2;
    race.PlayGameEvent(CGameRace::kGameEventPlayerLeft, &nobody, 1);
    // An event without a body must be ignored without reading from the null pointer.
    race.PlayGameEvent(CGameRace::kGameEventPlayerLeft, nullptr, 0);
    for (CGamePlayer* player : players) EXPECT_EQ(player->GetProperties().Find(left), nullptr);
    // The body is a single byte, the number of the player who left.
    race.PlayGameEvent(CGameRace::kGameEventPlayerLeft, &bo, 1);
    EXPECT_EQ(players[0]->GetProperties().Find(left), nullptr);
    EXPECT_EQ(players[1]->GetProperties().GetS32(left, 0), 1);

    struct Case {
        std::size_t size;       // network id, counter, state
        std::uint8_t counter;   // the counter's low byte in the event
        std::uint32_t largest;  // the largest counter afterwards
    };
    // The header takes 5 bytes: one for the network id and four for the counter. A size of 4 cuts
    // the header short, and 1101 bytes of state are one too many, so both leave the counter at 0.
    // 1100 bytes are accepted and raise it to 0x34. The last case has a lower counter, 0x10, and
    // the largest one stays.
    for (const Case& c : {Case{4, 0x77, 0}, Case{5 + 1101, 0x77, 0}, Case{5 + 1100, 0x34, 0x34}, Case{5, 0x10, 0x34}}) {
        std::vector<std::uint8_t> event(c.size, 0);
        // Byte 1 follows the network id and is the counter's lowest byte; the others stay 0, so
        // the counter equals this value.
        if (c.size > 1) event[1] = c.counter;
        race.PlayGameEvent(CGameRace::kGameEventVehicleState, event.data(), static_cast<std::uint32_t>(event.size()));
        EXPECT_EQ(race.GetLargestStateCounter(), c.largest) << c.size;
    }
}

// Timed messages wait for the engine's timers: while the earliest due time lags more than 40 ms behind the
// mechanics time nothing is applied and the lag is returned. A data-distribution message is read from its
// bit stream and refused when cut short; other kinds answer kind - 12.
TEST_F(RaceCommands, TimedMessagesWaitForTheTimersAndRefuseShortStreams) {
    CGameRace race(true);
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // A well-formed event: the 5 header bytes and 8 bytes of state. It is the same in both calls
    // below, so the timers alone decide whether it is applied.
    std::vector<std::uint8_t> fix(5 + 8, 0);
    fix[1] = 0x21;
    // A lag of 41 ms is one more than allowed.
    qv_Timers_AddPendingTime(now - 41);
    // The lag is the answer, so the caller can tell a message that has to wait from one that was
    // taken, which gives 0.
    EXPECT_EQ(qv_RaceMessage_Apply(CGameRace::kGameEventVehicleState, fix.data(), static_cast<std::uint32_t>(fix.size())), 41);
    EXPECT_EQ(race.GetLargestStateCounter(), 0u) << "nothing applied while the timers lag";
    EXPECT_EQ(qv_Timers_GetPendingCount(), 1u);
    // Takes the late entry out again. Otherwise it would still be the earliest due time and hold
    // back the next message too.
    qv_Timers_DropPendingUpTo(now - 41);
    qv_Timers_AddPendingTime(now - 40);  // at the allowance: applied, and the pending time dropped
    EXPECT_EQ(qv_RaceMessage_Apply(CGameRace::kGameEventVehicleState, fix.data(), static_cast<std::uint32_t>(fix.size())), 0);
    EXPECT_EQ(race.GetLargestStateCounter(), 0x21u);
    EXPECT_EQ(qv_Timers_GetPendingCount(), 0u);

    struct Case {
        std::uint8_t kind;
        std::vector<std::uint8_t> body;
        int result;
    };
    // In the first row 0x85 opens a value whose remaining bytes are missing; in the third the
    // bytes are there but name no known type. The last two rows show the answer for other kinds:
    // 13 - 12 = 1 and 20 - 12 = 8.
    const Case cases[] = {
        {CGameRace::kGameEventConfiguration, {0x85}, 0},                          // the value is cut short
        {CGameRace::kGameEventConfiguration, {}, 0},                              // no body
        {CGameRace::kGameEventConfiguration, {0x85, 1, 2, 3, 4}, 0},              // no type of that id
        {CGameRace::kGameEventConfiguration, std::vector<std::uint8_t>(1106), 0},  // longer than any state
        {13, {}, 1},
        {20, {1}, 8},
    };
    // An empty body is passed as a null pointer with size 0, so that case covers the null as well.
    for (const Case& c : cases)
        EXPECT_EQ(race.PlayTimedGameEvent(c.kind, c.body.empty() ? nullptr : c.body.data(), static_cast<std::uint32_t>(c.body.size())), c.result)
            << int(c.kind) << " of " << c.body.size();
    // None of the messages above is a vehicle state, so the counter keeps the value of the fix
    // applied before.
    EXPECT_EQ(race.GetLargestStateCounter(), 0x21u);
}

// A vehicle's damage fix goes at most once per game time: a lump no vehicle owns sends nothing, a last fix
// that is not yet in the past answers the time still to wait, and each fix sent is logged and raises the
// latest fix time.
TEST_F(RaceCommands, DamageFixesAreLoggedAndWaitForTheirLastFixToPass) {
    CGameRace race(true);
    QV::Lump rock("rock");
    // Neither a lump without an owner nor a null lump may send or log anything; both answer 0, so
    // the log is what shows the difference from a fix that was sent.
    EXPECT_EQ(qv_DamageFix_Send(&rock, 1000), 0);
    EXPECT_EQ(qv_DamageFix_Send(nullptr, 1000), 0);
    EXPECT_FALSE(Logged("FixDamage 0"));
    VehicleCreateInfo info;
    info.name = "car";
    CVehicle vehicle(info);
    QV::Lump body("car");
    // The owner type marks the owner pointer as a vehicle. Both fields are set, because the sender
    // gets from the lump to the vehicle through them.
    body.ownerType = kVehicleLumpOwnerType;
    body.owner = &vehicle;
    EXPECT_EQ(qv_DamageFix_Send(&body, 1000), 0);
    EXPECT_TRUE(Logged("FixDamage 0"));
    // The first fix goes out at once, since this vehicle has no earlier one to wait for.
    EXPECT_EQ(race.GetLatestDamageFixTime(), 1000);
    struct Case {
        std::int32_t now;
        int result;
        std::int32_t latest;
    };
    // The last fix was at 1000. At 990 there are 10 ms to wait and nothing changes. At 1000 the
    // wait is 0, which is also what a sent fix returns. At 1001 the last fix has passed, a new one
    // goes out and the latest time becomes 1001; asking again at 1001 leaves it there.
    for (const Case& c : {Case{990, 10, 1000}, Case{1000, 0, 1000}, Case{1001, 0, 1001}, Case{1001, 0, 1001}})
        EXPECT_EQ(race.SendDamageFix(&body, c.now), c.result) << c.now;
    EXPECT_EQ(race.GetLatestDamageFixTime(), 1001);
    // The lump is destroyed before the vehicle, and by then it names no owner.
    body.owner = nullptr;
}

// A network race's results carry each player's network player as "racer", and the camera target commands
// hand the scripts the chosen player's; every value gives its references back when collected.
TEST_F(RaceCommands, NetworkPlayersReachTheScriptsAndAreReleasedWhenCollected) {
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    race_test_support::FakeNetwork network;
    // The link keeps pointing to this local, so it is removed at the end of the test, after the
    // race's scope has closed.
    NetworkGameLink_Install(&network);
    QV::NetworkPlayer own;
    NamePlayer(own, 0, "alpha", true);
    QV::NetworkPlayer other;
    NamePlayer(other, 1, "beta", false);
    // The entries hold pointers to the two players above, which therefore have to outlive the
    // race. The third field says whether the player is on this machine.
    network.racePlayers = {{&own, 0, true, "alpha", "van", "", "", ""}, {&other, 1, false, "beta", "van", "", "", ""}};
    {
        CGameRace race(true);
        race.GetPlayerManager()->CreatePlayers();
        const std::vector<CGamePlayer*>& players = race.GetPlayerManager()->GetRacers();
        ASSERT_EQ(players.size(), 2u);
        // pairs gives no fixed order, so the names are sorted before they are joined.
        EXPECT_EQ(Result("Race:CollectResults()\n"
                         "local names = {}\n"
                         "for _, p in pairs(race_event_results.players) do names[#names + 1] = p.racer:get_ascii_name() end\n"
                         "table.sort(names)\n"
                         "result = table.concat(names, ',')"),
                  "alpha,beta");
        EXPECT_EQ(own.GetLuaReferences(), 1) << "the results table still holds it";
        // Dropping the global makes the table unreachable, and the full collection then runs the
        // finalizers that give the references back. Without the forced collection the counts could
        // still be 1.
        EXPECT_EQ(Run("race_event_results = nil collectgarbage('collect')"), "");
        EXPECT_EQ(own.GetLuaReferences(), 0);
        EXPECT_EQ(other.GetLuaReferences(), 0);
    }
    NetworkGameLink_Remove(&network);
    GameSetup_WriteBool(SettingKeys::in_network_session(), false);
}

// A network race whose first player plays on the network is posted to the hidden leaderboard as a game that
// starts, once its players are made; a race outside a session posts nothing.
TEST_F(RaceCommands, ANetworkRaceIsPostedToTheHiddenLeaderboardAsAStartingGame) {
    race_test_support::FakeNetwork network;
    NetworkGameLink_Install(&network);
    QV::NetworkPlayer own;
    NamePlayer(own, 0, "alpha", true);
    network.racePlayers = {{&own, 0, true, "alpha", "van", "", "", ""}};
    // The same players run twice, and only the session setting differs; that alone has to decide
    // whether the race posts.
    for (const bool session : {false, true}) {
        SCOPED_TRACE(session ? "in a session" : "outside a session");
        // Both flags are cleared in each round, so a true can come only from this round's race.
        GameSetup_WriteBool(PostKey(), false);
        GameSetup_WriteBool(StartKey(), false);
        GameSetup_WriteBool(SettingKeys::in_network_session(), session);
        CGameRace race(true);
        // The players have to exist before the set-up step, which looks at the first of them.
        race.GetPlayerManager()->CreatePlayers();
        ASSERT_TRUE(race.SetupOnceMainThread());
        EXPECT_EQ(GameSetup_ReadBool(PostKey()), session);
        EXPECT_EQ(GameSetup_ReadBool(StartKey()), session);
    }
    NetworkGameLink_Remove(&network);
    GameSetup_WriteBool(SettingKeys::in_network_session(), false);
}

// The rating fields of the local player's results come from the statistics each machine published for its
// players; a player that published none stays unrated and leaves them out.
TEST_F(RaceCommands, TheLocalPlayersRatingIsComputedFromThePublishedStatistics) {
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    // The property type has to be registered before the players can create their property sets,
    // and it is taken out again at the end.
    QV::NetworkProperties::Register(nullptr, nullptr);
    race_test_support::FakeNetwork network;
    NetworkGameLink_Install(&network);
    QV::NetworkPlayer own;
    own.id = 0;
    own.flags = kQvPlayerLocal;
    QV::NetworkPlayer other;
    other.id = 1;
    for (QV::NetworkPlayer* p : {&own, &other}) p->CreatePropertySet();
    ASSERT_NE(own.GetPropertySet(), nullptr);
    // Statistics are filed under the CRC of their name, as a signed 32-bit value.
    const auto publish = [](QV::NetworkPlayer& p, const char* name, std::int32_t value) {
        p.GetPropertySet()->GetProperties().createProperty(qv_String_Crc32OrZero(name))->setS32(value);
    };
    network.racePlayers = {{&own, 0, true, "alpha", "van", "", "", ""}, {&other, 1, false, "beta", "van", "", "", ""}};
    {
        CGameRace race(true);
        race.GetPlayerManager()->CreatePlayers();
        const std::vector<CGamePlayer*>& players = race.GetPlayerManager()->GetRacers();
        ASSERT_EQ(players.size(), 2u);
        // Ranks decide who won: the local player is first, so the match below counts as a win.
        SetRank(*players[0], 1);
        SetRank(*players[1], 2);
        // Fields that were left out read as nil in Lua, so one chunk serves both the unrated and
        // the rated case. The local player is the entry whose `me` is set.
        const std::string read =
            "Race:CollectResults()\n"
            "local me\n"
            "for _, p in pairs(race_event_results.players) do if p.me then me = p end end\n"
            "result = tostring(me.elo_score ~= nil) .. ' ' .. tostring(me.match_count) .. ' ' .. "
            "tostring(me.number_of_wins) .. ' ' .. tostring(me.overall_number_of_losses)";
        EXPECT_EQ(Result(read.c_str()), "false nil nil nil") << "nothing published: unrated";
        for (QV::NetworkPlayer* p : {&own, &other}) {
            publish(*p, "elo_score", 1500);
            publish(*p, "overall_elo_score", 1400);
        }
        publish(own, "match_count", 6);
        publish(own, "number_of_wins", 2);
        publish(own, "overall_number_of_losses", 9);
        // The published numbers are brought up to date with this match: 6 matches become 7 and 2
        // wins become 3, while the 9 losses stay, as the local player won.
        EXPECT_EQ(Result(read.c_str()), "true 7 3 9");
        // The results table holds references to the network players, so it is dropped and
        // collected before they go out of scope.
        EXPECT_EQ(Run("race_event_results = nil collectgarbage('collect')"), "");
    }
    NetworkGameLink_Remove(&network);
    QV::NetworkProperties::Unregister();
    GameSetup_WriteBool(SettingKeys::in_network_session(), false);
}

// ---- Results -------------------------------------------------------------------------------------------------

TEST_F(RaceCommands, ResultsGivePointsByRankAndTheReasonOfTheFirstFinishedPlayer) {
    CGameRace race(true);
    MakePlayers(race, {Slot(kVehiclePlayer_LocalHuman, u"Ann", 1), Slot(kVehiclePlayer_Computer, u"Bo", 2),
                       Slot(kVehiclePlayer_Computer, u"Cy", 3), Slot(kVehiclePlayer_Computer, u"Di", 4)});
    const std::vector<CGamePlayer*>& players = race.GetPlayerManager()->GetRacers();
    ASSERT_EQ(players.size(), 4u);
    // Ranks count from 1, so the players take places 1 to 4 in the order they were made.
    for (std::int32_t i = 0; i < 4; ++i) SetRank(*players[static_cast<std::size_t>(i)], i + 1);
    // The first player has no finish state, so the second is the first finished one in the list,
    // and state 5 gives the winning reason 3.
    players[1]->SetFinishState(5);
    application.setup.gameType = "classic";
    // With 4 players, rank 1 gets 4 points, rank 2 gets 3 and so on down to 1. Next come reason 3,
    // out_of_time false, the player count and the game type. `me` is true for the local player and
    // nil for the others, the name is a userdata rather than a Lua string, and elo_score is nil
    // outside a rated network race.
    EXPECT_EQ(Result("Race:CollectResults()\n"
                  "local r = race_event_results\n"
                  "local p = {}\n"
                  "for id = 1, 4 do p[#p + 1] = r.players[id].points end\n"
                  "result = table.concat(p, ',') .. ' ' .. r.winning_reason .. ' ' .. tostring(r.out_of_time) ..\n"
                  "  ' ' .. r.count_players .. ' ' .. r.game_type .. ' ' .. tostring(r.players[1].me) ..\n"
                  "  ' ' .. tostring(r.players[1].elo_score) .. ' ' .. tostring(r.players[2].me) .. ' ' ..\n"
                     "  type(r.players[3].name) .. ' ' .. r.players[2].position .. ' ' .. r.player_rank"),
              "4,3,2,1 3 false 4 classic true nil nil userdata -1 0");

    // An unranked player gets one point; without a winner nobody gets any.
    SetRank(*players[3], -1);
    EXPECT_EQ(Result("Race:CollectResults() result = race_event_results.players[4].points"), "1");
    // Now nobody has rank 1. That takes the points from everyone, including the unranked player
    // who had 1 just before.
    SetRank(*players[0], 2);
    EXPECT_EQ(Result("Race:CollectResults() local p = {} for id = 1, 4 do p[#p + 1] = race_event_results.players[id].points end "
                     "result = table.concat(p, ',')"),
              "0,0,0,0");
    // Out of time is reason -1.
    players[0]->SetFinishState(2);
    EXPECT_EQ(Result("Race:CollectResults() result = race_event_results.winning_reason .. ' ' .. "
                     "tostring(race_event_results.out_of_time)"),
              "-1 true");
}

TEST_F(RaceCommands, FinishStatesMapToWinningReasons) {
    // States 3 to 12 give the state minus 2, as in 3 to 1, 5 to 3 and 12 to 10. State 2 is out of
    // time and gives -1; 0, 1 and the first value past the range, 13, give 0.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 0}, {1, 0}, {2, -1}, {3, 1}, {5, 3}, {12, 10}, {13, 0}};
    for (const auto& [state, reason] : cases) EXPECT_EQ(RaceResults_WinningReasonOf(state), reason) << state;
}

// ---- Services ------------------------------------------------------------------------------------------------

TEST_F(RaceCommands, OneLocalPlayerGetsTheFullScreenAndTwoSitSideBySide) {
    using Layout = std::array<RaceViewportRect, 2>;
    {
        CGameRace race(true);
        // The numbers are left, right, then the two vertical edges, as fractions of the screen.
        // The first rectangle fills it; with one local player the second is a small area and not
        // half of the screen.
        const Layout expected = {{{0.0f, 1.0f, 0.0f, 1.0f}, {0.05f, 0.2f, 0.3f, 0.7f}}};
        EXPECT_EQ(race.GetViewportLayout(), expected);
    }
    application.setup.participants = {Slot(kVehiclePlayer_LocalHuman, u"Ann", 1), Slot(kVehiclePlayer_LocalHuman, u"Bo", 2)};
    // Slot gives each local human order 0, so the second one is moved to order 1 here.
    application.setup.participants[1].localOrder = 1;
    CGameRace race(false);
    ASSERT_EQ(race.GetLocalPlayerCount(), 2);
    // The screen is split at half its width, and both halves keep the full height.
    const Layout expected = {{{0.0f, 0.5f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.0f, 1.0f}}};
    EXPECT_EQ(race.GetViewportLayout(), expected);
}

// Each local player's view hears through its own listener: a race of two local players sets two.
TEST_F(RaceCommands, EachLocalPlayerHearsThroughAListenerOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the audio thread starts in a child, and ThreadSanitizer refuses a fork after the fixture's "
                    "workers started; the listener count is set on the calling thread alone";
#endif
    application.setup.participants = {Slot(kVehiclePlayer_LocalHuman, u"Ann", 1), Slot(kVehiclePlayer_LocalHuman, u"Bo", 2),
                                      Slot(kVehiclePlayer_Computer, u"Cy", 3)};
    application.setup.participants[1].localOrder = 1;
    qv_test::RunInChild([&] {
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        {
            CGameRace race(false);
            // Called directly, so the views are set up without running the race's step lists.
            race.SetupRaceViews();
            // Two and not three: the computer player has no view and no listener.
            QV_CHILD_CHECK(qv_Audio_Get()->activeListeners == 2) << qv_Audio_Get()->activeListeners;
        }
        // The race's scope has closed by now, so its views are gone before the audio system is
        // deleted.
        qv_Audio_Delete();
    });
}

TEST_F(RaceCommands, TheRulesOptionsKeepStringsOnlyAndAMistypedBooleanKeepsItsValue) {
    rules_test_support::ModuleCache cache;
    // Puts a rules module into the cache under the name that the game type "opts" leads to, so no
    // file is needed. The options mix right and wrong types on purpose.
    cache.Add("game_rules.opts",
              rules_test_support::LoggingModule("opts", {},
                                        "game_rules_definition(rules)\n"
                                        "rules.game_race_options = { excluded_layers = {'a', 3, 'b'},\n"
                                        "  cops_enabled = true, draw_routes = 'yes', excluded_accessories = 'x' }\n"));
    application.setup.gameType = "opts";
    CGameRace race(true);
    // The options are read from the rules, so the rules have to be made first.
    race.MakeRules();
    ASSERT_NE(race.GetRules(), nullptr);
    race.ReadRaceOptions();
    const RaceOptions& options = race.GetRaceOptions();
    // The 3 between the two strings is skipped and reading goes on after it. Lua would turn a
    // number into a string when asked, so the type itself has to be checked.
    EXPECT_EQ(options.excludedLayers, (std::set<std::string>{"a", "b"}));
    // The script gives a string where a list is expected; the set stays empty and does not take
    // 'x' as an entry.
    EXPECT_TRUE(options.excludedAccessories.empty());
    EXPECT_TRUE(options.copsEnabled);
    EXPECT_FALSE(options.drawRoutes) << "not a boolean: the race's value stays";
}

TEST_F(RaceCommands, TheCarCullRowGivesTheCullersDistances) {
    CConfig config;
    // No tuning files are loaded here. The next test loads them, and there the same level 2 gives
    // 100 and 25.
    config.SetCarCull(2);
    application.config = &config;
    CGameRace race(true);
    race.ApplyGraphicsOptions();
    EXPECT_FLOAT_EQ(race.GetCarCullValues().farDistance, 66.0f);
    EXPECT_FLOAT_EQ(race.GetCarCullValues().midDistance, 33.0f);
    EXPECT_FLOAT_EQ(race.GetPedCullValues().distance, 100.0f);
    EXPECT_EQ(race.GetPedCullValues().count, 100);
    // The config is a local of this test, so the application must not keep its address.
    application.config = nullptr;
}

// The setting's row sets how far the race's car culling keeps vehicles at detail: at the race's start and
// again whenever the graphics options are applied.
TEST_F(RaceCommands, TheCarCullSettingSetsTheCarCullingDistances) {
    // Comes first, so that the tuning files written next land in a folder of the test's own.
    core_test::WorkingFolder folder;
    core_test::WriteTuningFiles();
    CConfig config;
    config.LoadTuningTables();
    // Chosen before the race runs, so the first two distances checked come from the start of the
    // run, without a call to ApplyGraphicsOptions.
    config.SetCarCull(2);
    application.config = &config;
    {
        CGameRace race(true);
        ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
        CarCullingManager* culling = race.GetCarCulling();
        ASSERT_NE(culling, nullptr);
        EXPECT_FLOAT_EQ(culling->GetLevel2Distance(), 100.0f) << "the near row";
        EXPECT_FLOAT_EQ(culling->GetLevel3Distance(), 25.0f);
        const struct {
            int level;
            float far;
            float mid;
        } cases[] = {{4, 400.0f, 200.0f}, {3, 66.0f, 33.0f}, {2, 100.0f, 25.0f}};  // far row without a share
        // Level 4 has no share of its own for the middle distance and gets half of the far one,
        // 400 to 200. Ending on level 2 shows that the distances also go back to an earlier row.
        for (const auto& c : cases) {
            config.SetCarCull(c.level);
            // Changing the config alone does not reach the culling manager; this call carries the
            // new row over to it.
            race.ApplyGraphicsOptions();
            EXPECT_FLOAT_EQ(culling->GetLevel2Distance(), c.far) << c.level;
            EXPECT_FLOAT_EQ(culling->GetLevel3Distance(), c.mid) << c.level;
        }
    }
    application.config = nullptr;
}

TEST_F(RaceCommands, EveryRunHasItsOwnDebrisManagerOutsideNetworkRacesWithoutHistory) {
    CGameRace race(true);
    // The manager belongs to a run and not to the race object, so there is none before the first
    // run and none after CleanupEverytime.
    EXPECT_EQ(race.GetDebrisManager(), nullptr);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    ASSERT_NE(race.GetDebrisManager(), nullptr);
    EXPECT_EQ(race.GetDebrisManager()->GetHistoryWindow(), 0);
    // Code that knows just the interface has to get the same manager, not another one.
    EXPECT_EQ(ICurrentRace::Get()->GetDebrisManager(), race.GetDebrisManager());
    EXPECT_TRUE(Logged("SetupEverytime: Debris manager"));
    race.CleanupEverytime(0);
    EXPECT_EQ(race.GetDebrisManager(), nullptr);
}

TEST_F(RaceCommands, APowerupPickUpCallsTheSubscribersOfItsTriggerMessage) {
    CGameRace race(true);
    MakePlayers(race, {Slot(kVehiclePlayer_LocalHuman, u"Ann", 1)});
    ASSERT_NE(race.GetMessageRegistry(), nullptr);
    int calls = 0;
    // The pick-up's name is given as "Mine" and the message is "PUP_MINE", so the sender adds the
    // prefix and the difference in case does not matter.
    auto handle = race.GetMessageRegistry()->GetBinding("PUP_MINE").AddSubscriber([&calls] { ++calls; });
    race.SendPowerupTriggerMessage(race.GetFirstPlayer(), "Mine");
    race.SendPowerupTriggerMessage(race.GetFirstPlayer(), "Rocket");
    race.SendPowerupTriggerMessage(nullptr, "Mine");
    // Of the three sends one counts: "Rocket" belongs to another message, and without a player
    // nothing is sent even though the name fits.
    EXPECT_EQ(calls, 1);
}

}  // namespace race_commands_test
