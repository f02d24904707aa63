// The cheat manager's automatic win in a running race: the one-time set-up (credits, time in hand), then
// one step per interval through the events real play raises, chosen by the stored mode (and, for mode 1,
// by the game type), and nothing outside racing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/debug/cheats/CCheatManager.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceCheats.h"
#include "game/race/states/RaceStates.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/rules/events/GameEvent.h"
#include "race_test_fixture.h"

namespace race_autowin_test {

using race_test_support::RaceFixture;

GameSetupSlot Slot(int kind, const std::u16string& name, int number) {
    GameSetupSlot slot;
    slot.type = kind;
    slot.name = name;
    slot.narrowName = std::string(name.begin(), name.end());
    slot.playerNumber = number;
    slot.localOrder = kind == kVehiclePlayer_LocalHuman ? 0 : -1;
    slot.car = "van";
    return slot;
}

void SetUiText(const char* name, const char* text) {
    CZorvProperty* property = GameSetup_GetProperty(SettingKey_Compute(name, std::strlen(name)));
    ASSERT_NE(property, nullptr) << name;
    property->setString(text);
}

void SetUiS32(const char* name, std::int32_t value) {
    CZorvProperty* property = GameSetup_GetProperty(SettingKey_Compute(name, std::strlen(name)));
    ASSERT_NE(property, nullptr) << name;
    property->setS32(value);
}

class RaceAutoWin : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        // The race makes its own manager, as the application's start-up has it do.
        Race_SetCheatsMaker(&Cheats_MakeRaceManager);
    }
    void TearDown() override {
        Race_SetCheatsMaker(nullptr);
        GameEventQueue::SetCurrent(nullptr);
        RecordedProperties_ClearAll();
        qv_Time_ResetMechanicsState();
        RaceFixture::TearDown();
    }
    // A racing race whose first player is a local human, followed by two computer players.
    void StartRace(CGameRace& race) {
        ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
        ASSERT_NE(race.GetPlayerManager(), nullptr);
        application.setup.participants = {Slot(kVehiclePlayer_LocalHuman, u"Ann", 1), Slot(kVehiclePlayer_Computer, u"Bo", 2),
                                          Slot(kVehiclePlayer_Computer, u"Cy", 3)};
        race.GetPlayerManager()->CreatePlayers();
        first = race.GetPlayerManager()->GetAllPlayers().front();
        // A minimal race keeps no rules: the test's queue stands in for theirs.
        GameEventQueue::SetCurrent(&events);
        cheats = dynamic_cast<CCheatManager*>(race.GetCheats());
        ASSERT_NE(cheats, nullptr);
    }
    // The events of one type queued since the last look, and the queue emptied.
    std::vector<GameEvent> Take(std::int32_t type) {
        std::vector<GameEvent> found;
        for (std::size_t i = 0; i < events.Count(); ++i)
            if (events.At(i)->type == type) found.push_back(*events.At(i));
        events.Clear();
        return found;
    }

    GameEventQueue events;
    CGamePlayer* first = nullptr;
    CCheatManager* cheats = nullptr;
};

TEST_F(RaceAutoWin, TheCheckpointWinSetsUpOnceThenPassesACheckpointPerInterval) {
    CGameRace race(true);
    StartRace(race);
    SetUiS32("next_checkpoint_index", 4);
    qv_Time_SetMechanicsMs(10000);
    cheats->RunCheat("WIN_LAPS_REALISTIC");
    EXPECT_EQ(cheats->GetAutoWinMode(), 3);
    const std::int32_t credits = first->GetCredits();

    // The set-up frame: money and the award of time, nothing else.
    cheats->Update();
    EXPECT_EQ(first->GetCredits(), credits + 8000);
    const std::vector<GameEvent> award = Take(kGameEvent_AwardTime);
    ASSERT_EQ(award.size(), 1u);
    EXPECT_EQ(award[0].awardTime, 600);
    EXPECT_EQ(award[0].player, &first->GetRulesPlayerState());
    EXPECT_TRUE(Take(kGameEvent_Checkpoint).empty());

    // Then at most one checkpoint per 500 ms (strictly more than that must have passed).
    struct Step {
        std::int32_t now;
        bool passes;
    };
    const Step steps[] = {{10400, false}, {10501, true}, {10900, false}, {11001, false}, {11002, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        qv_Time_SetMechanicsMs(step.now);
        cheats->Update();
        const std::vector<GameEvent> passed = Take(kGameEvent_Checkpoint);
        ASSERT_EQ(passed.size(), step.passes ? 1u : 0u);
        if (!step.passes) continue;
        EXPECT_EQ(passed[0].index, 4) << "the checkpoint the UI names next";
        EXPECT_EQ(passed[0].player, &first->GetRulesPlayerState());
    }
    EXPECT_EQ(first->GetCredits(), credits + 8000) << "the set-up runs once";

    // Paused, the driver waits; a reset stops it.
    race.PostRaceEvent(RaceEvent_Pause);
    RaceFrame(race);
    ASSERT_NE(race.GetRaceState(), RaceState_InProgress);
    qv_Time_SetMechanicsMs(20000);
    cheats->RunAutoWin();
    EXPECT_EQ(events.Count(), 0u);
    cheats->ResetAutoWin();
    EXPECT_EQ(cheats->GetAutoWinMode(), 0);
}

TEST_F(RaceAutoWin, TheGameTypePicksTheStepOfTheGoalWin) {
    CGameRace race(true);
    StartRace(race);
    const std::uint32_t foxTime = RecordedProperties_Key("fox_time");

    // A game type with no way to win automatically does nothing at all, not even the set-up.
    SetUiText("game_type", "free_roam");
    const std::int32_t credits = first->GetCredits();
    cheats->RunCheat("WIN_REALISTIC");
    EXPECT_EQ(cheats->GetAutoWinMode(), 1);
    cheats->RunAutoWin();
    EXPECT_EQ(first->GetCredits(), credits);

    // The fox: no award of time at the set-up; then every frame the first player is made the fox (by the
    // old fox touching it) and holds the fox time.
    SetUiText("game_type", "fox_n_hounds");
    cheats->RunCheat("WIN_REALISTIC");
    cheats->RunAutoWin();
    EXPECT_EQ(first->GetCredits(), credits + 8000);
    EXPECT_TRUE(Take(kGameEvent_AwardTime).empty());
    for (int frame = 0; frame < 2; ++frame) {
        cheats->RunAutoWin();
        const std::vector<GameEvent> touch = Take(kGameEvent_PlayersTouch);
        ASSERT_EQ(touch.size(), 1u) << frame;
        EXPECT_EQ(touch[0].secondPlayer, &first->GetRulesPlayerState());
        EXPECT_EQ(first->GetProperties().GetS32(foxTime, 0), 1000);
    }

    // The pedestrian win awards time at its set-up, like the checkpoint win, and needs no game type.
    SetUiText("game_type", "classic");
    cheats->RunCheat("WIN_PEDS_REALISTIC");
    EXPECT_EQ(cheats->GetAutoWinMode(), 2);
    cheats->RunAutoWin();
    EXPECT_EQ(Take(kGameEvent_AwardTime).size(), 1u);
    EXPECT_EQ(first->GetCredits(), credits + 16000);
}

}  // namespace race_autowin_test
