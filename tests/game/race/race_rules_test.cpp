// The race and its game rules: made by the once list of the set-up's game type, made again for a run that
// has none, set up, seeded and run in the dynamics callbacks, rewound, told of repaired properties, timer
// toggled by message 3, deleted with the run; vehicles' game events routed to the rules' queue; and the
// drivers of the input lists served by phase.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/IMessageHandler.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/levels/accessories/CCheckpointPlane.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceDriverInput.h"
#include "game/race/states/RaceStates.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/events/GameEvent.h"
#include "game/rules/properties/CGameRulesPlayerState.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "race_test_fixture.h"
#include "game/rules/rules_test_support.h"
#include "rules_TestSupport.h"

namespace race_rules_test {

using race_test_support::RaceFixture;
using rules_test_support::Global;
using rules_test_support::LoggingModule;
using rules_test_support::ModuleCache;

// Most tests here build a CGameRace on the fixture, call its life-cycle steps directly and look at
// what reached the rules, often through the text log the scripted module keeps of its calls. The
// race owns its rules and also publishes them through ICurrentGameRules, so both pointers are
// watched: set once the rules are made, null again after the run's clean-up or the race's end.
// Property changes and events carry the mechanics time, which the tests set by hand. The driver
// test stands apart: it builds no CGameRace and hands its lists straight to Race_ServeDriverInput.
class RaceRules : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        // A step of 0.04 s is 40 ms, the gap between the times 1000 and 1040 in the rewind test.
        qv_Time_SetMechanicsStep(0.04f);
        // The module path is "game_rules." plus this game type, so the script cached below has to
        // be named game_rules.wired for the rules to find it.
        application.setup.gameType = "wired";
        cache.Add("game_rules.wired",
                  LoggingModule("wired", {"set_up", "process_frame", "desync_property_fixed"}, "rules.teleport_peds = true\n"));
    }
    void TearDown() override {
        // The races are locals of the test bodies, so they and their rules are gone before the
        // clock is reset.
        qv_Time_ResetMechanicsState();
        RaceFixture::TearDown();
    }
    ModuleCache cache;
};

TEST_F(RaceRules, TheOnceListMakesTheRulesOfTheGameTypeAndTheRunSetsThemUp) {
    CGameRace race(false);
    EXPECT_EQ(race.GetRules(), nullptr);
    EXPECT_FALSE(race.HasGameEvents());
    ASSERT_TRUE(race.SetupOnceRules());
    CGameRules* rules = race.GetRules();
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->GetModulePath(), "game_rules.wired");
    EXPECT_EQ(rules->GetRace(), &race);
    EXPECT_EQ(ICurrentGameRules::Get(), rules);
    EXPECT_TRUE(race.HasGameEvents());
    // Making the rules runs no logged function: set_up waits for the run's own set-up, after which
    // the log holds exactly one call.
    EXPECT_EQ(Global(*rules, "log"), "");

    ASSERT_TRUE(race.SetupETMainThread());
    EXPECT_EQ(race.GetRules(), rules) << "a run that has rules keeps them";
    EXPECT_EQ(Global(*rules, "log"), "set_up(nil);");
    EXPECT_TRUE(race.IsTeleportPeds()) << "the rules' \"teleport_peds\"";
    // The breakables hold a pointer to the rules' random state, so a source left in place after
    // the rules are deleted would dangle; the end of this test checks that it becomes null.
    EXPECT_EQ(qv_DynBreak_GetRandomSource(), rules->GetRandomStateRef()) << "the run draws from the rules' state";

    // The run's clean-up takes the rules with it, and the next run makes them again.
    ASSERT_TRUE(race.AsyncCleanupRestart());
    EXPECT_EQ(race.GetRules(), nullptr);
    EXPECT_EQ(ICurrentGameRules::Get(), nullptr);
    // (The old rules' context emptied the script cache the module came from.)
    cache.Add("game_rules.wired", LoggingModule("wired", {"set_up"}));
    // SetupOnceRules is not called a second time: the run's set-up finds no rules, makes them
    // itself and sets them up, so the new log again holds one set_up.
    ASSERT_TRUE(race.SetupETMainThread());
    ASSERT_NE(race.GetRules(), nullptr);
    EXPECT_EQ(Global(*race.GetRules(), "log"), "set_up(nil);");
    // The race's tear-down lets go of the random state too.
    ASSERT_TRUE(race.AsyncDTOR1());
    EXPECT_EQ(qv_DynBreak_GetRandomSource(), nullptr);
}

TEST_F(RaceRules, AMinimalRunMakesNoRulesOfItsOwn) {
    // Like the restarted run above, this one begins without rules, but a race made with true
    // leaves them null where the other makes them.
    CGameRace race(true);
    ASSERT_TRUE(race.SetupETMainThread());
    EXPECT_EQ(race.GetRules(), nullptr);
}

TEST_F(RaceRules, TheDynamicsCallbacksSeedAndRunTheRulesAndARewindTakesTheirPropertiesBack) {
    CGameRace race(false);
    ASSERT_TRUE(race.SetupOnceRules());
    CGameRules& rules = *race.GetRules();
    // The base seed must be in place before the pre-step, which turns it into the random state
    // checked below.
    rules.SetBaseSeed(0x12345678u);
    qv_Time_SetMechanicsMs(1000);
    race.OnDynamicsPreStep();
    EXPECT_EQ(rules.GetRandomState(), 0x2B24EE16u);
    race.OnDynamicsFrameEnd();
    EXPECT_EQ(Global(rules, "log"), "process_frame(1000);");
    // The frame's end files a checksum of the recorded properties under the frame's time.
    // Computing it again gives the same value while no property has changed since, so this check
    // has to stay ahead of the credits writes.
    EXPECT_EQ(rules.GetCheckValue(1000), RecordedProperties_ChecksumAll());

    const std::uint32_t credits = RecordedProperties_Key("credits");
    RecordedProperties_SetS32(rules.GetRuleProperties(), credits, 10);
    qv_Time_SetMechanicsMs(1040);
    RecordedProperties_SetS32(rules.GetRuleProperties(), credits, 20);
    // Credits were 10 at 1000 ms and 20 at 1040 ms. Going back to 1000 drops the later write and
    // keeps the one made at exactly 1000, so 10 is read.
    race.OnRewind(1000);
    EXPECT_EQ(rules.GetRuleProperties().Find(credits)->value.getS32(), 10);

    // A network repair of a rule property reaches the module.
    const std::uint32_t key = 0x7FFFFFFFu;
    // The key goes in by address and reaches the script as a positive number: 0x7FFFFFFF is
    // 2147483647, the largest signed 32-bit value. The log still has process_frame directly before
    // it, so the rewind called none of the module's logged functions.
    race.OnPropertyChanged(0xFF, &key);
    EXPECT_EQ(Global(rules, "log"), "process_frame(1000);desync_property_fixed(2147483647);");
}

TEST_F(RaceRules, MessageThreeTogglesTheRulesTimerAndNothingWithoutRules) {
    CGameRace race(false);
    race.HandleMessage(kGameMessageToggleRaceTimer);
    EXPECT_TRUE(race.IsTimerRunning()) << "without rules, not even the flag changes";
    ASSERT_TRUE(race.SetupOnceRules());
    // The property is the race's flag turned round: 1 while the timer is stopped, 0 once it runs
    // again.
    const std::uint32_t off = RecordedProperties_Key("timer_deactivated");
    race.HandleMessage(kGameMessageToggleRaceTimer);
    EXPECT_FALSE(race.IsTimerRunning());
    EXPECT_EQ(race.GetRules()->GetRuleProperties().Find(off)->value.getS32(), 1);
    race.HandleMessage(kGameMessageToggleRaceTimer);
    EXPECT_TRUE(race.IsTimerRunning());
    EXPECT_EQ(race.GetRules()->GetRuleProperties().Find(off)->value.getS32(), 0);
    // A run's clean-up starts the next one with its timer running.
    race.HandleMessage(kGameMessageToggleRaceTimer);
    ASSERT_TRUE(race.AsyncCleanupRestart());
    EXPECT_TRUE(race.IsTimerRunning());
}

// A game player as the vehicles and the rules see it: its vehicle-owner face names its rules' state.
class Player : public IVehicleOwner, public rules_test::TestPlayer {
public:
    explicit Player(std::int32_t id) : TestPlayer(id) {}
    int GetPlayerKind() const override { return 1; }
    int GetSlotIndex() const override { return 0; }
    IVehicleDriver* GetDriver() const override { return nullptr; }
    // The state is const inside this const method while the interface returns a mutable pointer,
    // hence the cast. Queued events are compared with this same address.
    CGameRulesPlayerState* GetRulesState() const override { return const_cast<CGameRulesPlayerState*>(&state); }
    int AwardCredits(int amount) override { return amount; }
};

TEST_F(RaceRules, TheVehiclesGameEventsGoToTheRulesQueueNamingThePlayer) {
    CGameRace race(false);
    Player player(5);
    race.PushPlayerGameEvent(kGameEvent_JumpStart, &player);  // no rules: no queue
    ASSERT_TRUE(race.SetupOnceRules());
    qv_Time_SetMechanicsMs(2000);
    race.PushPlayerGameEvent(kGameEvent_JumpStart, &player);
    race.PushGameEvent(kGameEvent_GetDamaged, nullptr, nullptr);
    GameEventQueue& events = race.GetRules()->GetEvents();
    // Three events are pushed and two are held: the one sent before the rules existed is dropped,
    // not saved up for them. It noted no interaction either, as the player's count below is 1.
    ASSERT_EQ(events.Count(), 2u);
    EXPECT_EQ(events.At(0)->type, kGameEvent_JumpStart);
    EXPECT_EQ(events.At(0)->time, 2000);
    EXPECT_EQ(events.At(0)->player, &player.state);
    EXPECT_EQ(player.interactions, 1) << "the named player's vehicle notes the interaction";
    EXPECT_EQ(events.At(1)->type, kGameEvent_GetDamaged);
    EXPECT_EQ(events.At(1)->player, nullptr);
}

TEST_F(RaceRules, TheRacesEndDeletesItsRules) {
    {
        // The inner scope destroys the race before the last checks, with no tear-down call ahead
        // of it, so the destructor alone has to clear the current rules and the current event
        // queue.
        CGameRace race(false);
        ASSERT_TRUE(race.SetupOnceRules());
        EXPECT_NE(ICurrentGameRules::Get(), nullptr);
    }
    EXPECT_EQ(ICurrentGameRules::Get(), nullptr);
    EXPECT_EQ(GameEventQueue::GetCurrent(), nullptr);
}

// ---- The drivers of the input lists ----------------------------------------------------------------------

class CountingDriver : public IVehicleDriver {
public:
    void Start() override {}
    // Updates and resets are the two calls the test judges by; the other overrides do nothing or
    // return a fixed value.
    void UpdateControls() override { ++updates; }
    void Reset() override { ++resets; }
    bool FillControls(DriverControls*, bool) override { return false; }
    void UpdateTimedEffects() override {}
    bool IsRecoverHeld() override { return false; }
    const float* GetManualRecoveryInput() override { return nullptr; }
    std::int32_t GetTimeSinceRepairRequest() override { return -1; }
    CVehicle* GetVehicle() override { return nullptr; }
    void SetVehicle(CVehicle*) override {}
    void OnVehiclePlaced() override {}
    void OnRecoveryFinished() override {}
    void OnRepairInterrupted() override {}
    void CancelRepairRequest() override {}
    void OnThrownThroughAir() override {}
    void EndTick() override {}
    bool IsFigureOutOfSeat() override { return false; }
    void SetStartPlacement(const qvV3&, const qvV3&) override {}
    void GetStartPlacement(qvV3*, qvV3*) override {}
    int updates = 0;
    int resets = 0;
};

TEST(RaceDriverInput, EachPhaseReadsResetsOrLeavesTheDrivers) {
    struct Case {
        std::uint16_t state;
        bool recovering;
        // first list: updates, resets; second list: updates, resets; the finished player's driver: resets
        int firstUpdates, firstResets, secondUpdates, secondResets, finishedResets;
    };
    // Three outcomes: the running phases update both lists, Paused and PIS reset the first list
    // and leave the second alone, and the rest touch no driver. Recovering overrides the phase:
    // InProgress with it set serves nobody, not even the finished player.
    const Case cases[] = {
        {RaceState_InProgress, false, 1, 0, 1, 0, 1},
        {RaceState_InActionReplay, false, 1, 0, 1, 0, 1},
        {RaceState_LoadingFinished, false, 1, 0, 1, 0, 1},
        {RaceState_Paused, false, 0, 1, 0, 0, 0},
        {RaceState_PIS, false, 0, 1, 0, 0, 0},
        {RaceState_SetupOnce, false, 0, 0, 0, 0, 0},
        {RaceState_SetupEveryTime, false, 0, 0, 0, 0, 0},
        {RaceState_NetworkSync, false, 0, 0, 0, 0, 0},
        {RaceState_WaitingForWin, false, 0, 0, 0, 0, 0},
        {RaceState_Win, false, 0, 0, 0, 0, 0},
        {RaceState_PostRace, false, 0, 0, 0, 0, 0},
        {RaceState_Free, false, 0, 0, 0, 0, 0},
        {RaceState_Exit, false, 0, 0, 0, 0, 0},
        {RaceState_InProgress, true, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.state << (c.recovering ? " recovering" : ""));
        qv_Time_SetMechanicsMs(1000);
        CountingDriver first, second, finished;
        rules_test_support::RulesRace owner;
        CGameRulesPlayerState done(2, nullptr);
        CZorvProperty completed;
        // This property alone marks the player as finished. In InProgress his driver is reset once
        // and never updated, while the driver beside him in the same list is updated.
        completed.setBool(true);
        RecordedProperties_SetValue(done.GetProperties(), RecordedProperties_Key("race_completed"), completed);
        // Each entry pairs a driver with a player's rules state, and either may be null: the entry
        // without a driver must be passed over, and a driver without a state is served as not
        // finished.
        Race_ServeDriverInput(c.state, c.recovering, {{&first, nullptr}, {nullptr, nullptr}},
                              {{&second, nullptr}, {&finished, &done}});
        EXPECT_EQ(first.updates, c.firstUpdates);
        EXPECT_EQ(first.resets, c.firstResets);
        EXPECT_EQ(second.updates, c.secondUpdates);
        EXPECT_EQ(second.resets, c.secondResets);
        EXPECT_EQ(finished.resets, c.finishedResets) << "a player whose race is complete is reset";
        EXPECT_EQ(finished.updates, 0);
        // The checks above are EXPECTs, which do not leave the loop, so the clock is reset even
        // after a failed case.
        qv_Time_ResetMechanicsState();
    }
}


// The race services a lesson script asks for: level objects highlighted on the HUD by exact name (found in
// any case), the first of a name removed, and the checkpoints hidden with their display kept.
TEST_F(RaceRules, TheTutorialHighlightsLevelObjectsAndHidesTheCheckpointsKeepingTheirDisplay) {
    CGameRace race(false);
    race.HighlightLevelObject("Barrel");  // no rules yet: nothing to reach
    ASSERT_TRUE(race.SetupOnceRules());
    CGameRules* rules = race.GetRules();
    CGameTrack& track = *race.GetTrack();
    QV::Lump* barrel = new QV::Lump("Barrel");
    track.GetTrackRoot()->AppendChild(barrel);

    race.HighlightLevelObject("Barrel");
    ASSERT_EQ(rules->GetSpecialObjects().size(), 1u);
    EXPECT_EQ(rules->GetSpecialObjects()[0].lump, barrel);
    EXPECT_EQ(rules->GetSpecialObjects()[0].highlight, 4);
    race.HighlightLevelObject("Barrel");
    race.HighlightLevelObject("crate");
    EXPECT_EQ(rules->GetSpecialObjects().size(), 1u) << "highlighted already; an absent one adds nothing";
    // The check for an existing highlight compares case and misses "Barrel", while the search of
    // the level ignores case and finds the same lump, so one lump ends up with two entries.
    race.HighlightLevelObject("BARREL");
    ASSERT_EQ(rules->GetSpecialObjects().size(), 2u) << "no entry has exactly that name, and the search ignores case";
    EXPECT_EQ(rules->GetSpecialObjects()[1].lump, barrel);
    race.RemoveHighlightedObject("barrel");
    EXPECT_EQ(rules->GetSpecialObjects().size(), 2u) << "removal wants the exact name";
    race.RemoveHighlightedObject("Barrel");
    EXPECT_EQ(rules->GetSpecialObjects().size(), 1u) << "only the first entry of the name goes";
    // The remaining entry was asked for as "BARREL" yet goes by "Barrel": entries are known by the
    // lump's own name, not by the spelling of the request.
    race.RemoveHighlightedObject("Barrel");
    EXPECT_TRUE(rules->GetSpecialObjects().empty());

    QV::Lump* gateLump = new QV::Lump("0");
    track.GetTrackRoot()->AppendChild(gateLump);
    qvM34 world;
    qv_M34_SetIdentity(&world);
    track.AddCheckpoint(std::make_unique<CCheckpointPlane>(gateLump, world, 3.0f, 0.0f, -5.0f, 5.0f));
    // The track took over the unique_ptr, so the gate is reached through the track from here on.
    CCheckpoint& gate = *track.GetCheckpoints()[0];
    Checkpoint_SetDisplayState(gate, kCheckpointNext);
    // Hiding overwrites DisplayState, so the race has to keep the old value for the restore.
    // Starting from kCheckpointNext lets the test tell a restored gate from one still deactivated.
    race.HideCheckpointsKeepingDisplay();
    EXPECT_EQ(gate.DisplayState, kCheckpointDeactivated);
    race.RestoreKeptCheckpointDisplay();
    EXPECT_EQ(gate.DisplayState, kCheckpointNext);
    EXPECT_EQ(race.GetControllerSlotOf(nullptr), -1) << "no vehicle: any slot";
}

}  // namespace race_rules_test
