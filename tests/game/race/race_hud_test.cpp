// The race and its HUD controller, through the factory the application installs (a recording double
// here): the HUD set-up step makes one only with a local player car and hands it the players; the race's
// frame updates it with the pedestrian counter; the main HUD is pushed through it; the race's entry into
// racing and pausing switch it on and off; the replay's frames reset its display, leaving a run clears its
// announcements and the picker shows only over it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/audio/CrashSoundCatalogue.h"
#include "game/audio/CrashSoundsDefinition.h"
#include "game/core/hud/IInGameHud.h"
#include "game/core/rules/RulesPropertyKeys.h"
#include "game/debug/cheats/CCheatManager.h"
#include "game/players/CGamePlayer.h"
#include "engine/content/lump/qv_Lump.h"
#include "game/core/settings/GameSetupData.h"
#include "game/levels/picker/InGamePicker.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/VersionDisplay.h"
#include "game/core/settings/SettingKey.h"
#include "game/peds/ped/CPedManager.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "race_test_fixture.h"

namespace race_hud_test {

class RecordingHud : public IInGameHud {
public:
    static inline RecordingHud* last = nullptr;
    static inline int made = 0;
    static std::unique_ptr<IInGameHud> Make(CGamePlayerManager* players) {
        auto hud = std::make_unique<RecordingHud>();
        hud->players = players;
        last = hud.get();
        ++made;
        return hud;
    }
    ~RecordingHud() override {
        if (last == this) last = nullptr;
    }

    void CreateAnnouncers(const std::vector<CGamePlayer*>& list) override {
        ++announcerCalls;
        playersHanded = list.size();
    }
    void Update() override { ++updates; }
    void UpdateReplayElements() override { ++replayUpdates; }
    void DestroyElements() override { ++destroys; }
    void ResetAnnouncements() override { ++resets; }
    void ClearAnnouncements() override { ++clears; }
    void SetDrivingValues(const CGamePlayer*, float, float, std::int32_t) override {}
    void SetLapsText(const CGamePlayer*, const char16_t*) override {}
    void SetRacePosition(const CGamePlayer*, std::int32_t) override {}
    void SetLap(const CGamePlayer* player, std::int32_t lap) override { laps.push_back({player, lap}); }
    std::vector<std::pair<const CGamePlayer*, std::int32_t>> laps;
    void UpdateCredits(std::int32_t credits, const CGamePlayer* player, float step) override {
        creditSteps.push_back({player, credits, step});
    }
    void CreateElements() override { ++elementBuilds; }
    void SetPedCounter(const CPedCounter* counter) override { pedCounter = counter; }
    void PushHudMenu() override { ++pushes; }
    void SetHudActive(bool on) override {
        active = on;
        activeLog.push_back(on);
    }
    bool IsHudActive() const override { return active; }
    void SetElapsedMs(std::int32_t) override {}
    CGamePlayer* FindPlayerByHudIndex(std::int32_t) const override { return nullptr; }
    std::int32_t GetHudIndex(const CGamePlayer*) const override { return 0; }
    void SetRaceCountDown(std::int32_t, const CGamePlayer*) override {}
    void SetRecoveryCountDown(std::int32_t, const CGamePlayer*, bool) override {}
    void Announce(const char16_t* text, std::int32_t kind, const std::int32_t* value, const CGamePlayer* player,
                  const char*) override {
        heard.push_back({text ? text : u"(null)", kind, value != nullptr, player});
    }
    struct Heard {
        std::u16string text;
        std::int32_t kind;
        bool valued;
        const CGamePlayer* player;
    };
    std::vector<Heard> heard;
    struct CreditStep {
        const CGamePlayer* player;
        std::int32_t credits;
        float step;
    };
    std::vector<CreditStep> creditSteps;

    CGamePlayerManager* players = nullptr;
    int announcerCalls = 0;
    std::size_t playersHanded = 0;
    int updates = 0;
    int replayUpdates = 0;
    int resets = 0;
    int clears = 0;
    int destroys = 0;
    std::vector<bool> activeLog;
    int elementBuilds = 0;
    int pushes = 0;
    bool active = true;
    const CPedCounter* pedCounter = nullptr;
};

class RaceHud : public race_test_support::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        RecordingHud::made = 0;
        InGameHud_SetFactory(&RecordingHud::Make);
    }
    void TearDown() override {
        InGameHud_SetFactory(nullptr);
        GameSetup_WriteS32(SettingKeys::number_player_cars(), 0);
        RaceFixture::TearDown();
    }
};

TEST_F(RaceHud, TheHudStepMakesTheControllerOnlyWithALocalPlayerCar) {
    {
        GameSetup_WriteS32(SettingKeys::number_player_cars(), 0);
        CGameRace race(false);
        EXPECT_TRUE(race.SetupOnceLoadHUD());
        EXPECT_EQ(race.GetHud(), nullptr);
        race.ShowMainHud();
        race.UpdateHud();
    }
    EXPECT_EQ(RecordingHud::made, 0);

    GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    CGameRace race(false);
    EXPECT_TRUE(race.SetupOnceLoadHUD());
    EXPECT_TRUE(race.SetupOnceLoadHUD()) << "a second run of the step keeps the controller";
    ASSERT_EQ(RecordingHud::made, 1);
    RecordingHud* hud = RecordingHud::last;
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(race.GetHud(), hud);
    EXPECT_EQ(hud->players, race.GetPlayerManager());
    EXPECT_EQ(hud->announcerCalls, race.GetPlayerManager() ? 1 : 0);

    race.UpdateHud();
    race.UpdateHud();
    EXPECT_EQ(hud->updates, 2);
    EXPECT_EQ(hud->pedCounter, race.GetPedManager() ? &race.GetPedManager()->GetCounter() : nullptr);
    race.ShowMainHud();
    EXPECT_EQ(hud->pushes, 1);
    EXPECT_EQ(hud->elementBuilds, 0) << "the elements come with a run's set-up";
    EXPECT_TRUE(race.SetupETMainThread());
    EXPECT_EQ(hud->elementBuilds, 1);
    // A desynchronisation recovery keeps the main HUD off.
    race.SetDesyncRecoveryInProgress(true);
    race.ShowMainHud();
    race.SetDesyncRecoveryInProgress(false);
    EXPECT_EQ(hud->pushes, 1);
}

// The main HUD names the build on the version overlay where the application keeps one, and leaves the
// overlay's text alone where it keeps none.
TEST_F(RaceHud, TheMainHudNamesTheBuildOnTheVersionOverlay) {
    GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    CGameRace race(false);
    ASSERT_TRUE(race.SetupOnceLoadHUD());
    CZorvProperty* message = GameSetup_GetProperty(SettingKeys::version_message());
    ASSERT_NE(message, nullptr);
    message->setWideString(u"before");
    race.ShowMainHud();
    EXPECT_EQ(std::u16string(message->getWideString()), u"before") << "no overlay";
    VersionDisplay overlay;
    application.versionDisplay = &overlay;
    race.ShowMainHud();
    application.versionDisplay = nullptr;
    EXPECT_EQ(std::u16string(message->getWideString()), u"v1.0.0.9902");
}

// The race's own announcements (the timer switched by message 3, the cheats' freeze) go to its first player
// with kind 0, and nowhere without a player or a HUD.
TEST_F(RaceHud, TheRacesAnnouncementsGoToItsFirstPlayer) {
    GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    GameSetupSlot human;
    human.type = kQvSlotHuman;
    human.name = u"Ann";
    human.localOrder = 0;
    application.setup.participants = {human, human};
    CGameRace race(false);
    race.AnnounceToFirstPlayer("UI_IG_ANNOUNCE_TIMER_FROZEN");  // no HUD yet: nothing
    ASSERT_TRUE(race.SetupOnceLoadHUD());
    RecordingHud* hud = RecordingHud::last;
    ASSERT_NE(hud, nullptr);
    race.AnnounceToFirstPlayer("UI_IG_ANNOUNCE_TIMER_FROZEN");
    EXPECT_TRUE(hud->heard.empty()) << "no player yet";
    ASSERT_NE(race.GetPlayerManager(), nullptr);
    race.GetPlayerManager()->CreatePlayers();
    ASSERT_EQ(race.GetPlayerManager()->GetAllPlayers().size(), 2u);
    race.AnnounceToFirstPlayer("UI_IG_ANNOUNCE_TIMER_STARTED");
    ASSERT_EQ(hud->heard.size(), 1u);
    EXPECT_EQ(hud->heard[0].kind, 0);
    EXPECT_FALSE(hud->heard[0].valued);
    EXPECT_EQ(hud->heard[0].player, race.GetPlayerManager()->GetAllPlayers().front());
}

// The cheats' announcements reach the race's HUD: the HUD message test (skipped entries move the index on
// to the next entry, which is shown; the number announcement has no player), and the award of money.
TEST_F(RaceHud, TheCheatsHudMessagesAndMoneyReachTheFirstPlayer) {
    GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    GameSetupSlot human;
    human.type = kQvSlotHuman;
    human.name = u"Ann";
    human.localOrder = 0;
    application.setup.participants = {human, human};
    CGameRace race(false);
    ASSERT_TRUE(race.SetupOnceLoadHUD());
    RecordingHud* hud = RecordingHud::last;
    ASSERT_NE(hud, nullptr);
    ASSERT_NE(race.GetPlayerManager(), nullptr);
    race.GetPlayerManager()->CreatePlayers();
    CGamePlayer* first = race.GetPlayerManager()->GetAllPlayers().front();
    CCheatManager cheats;

    const struct {
        int index;
        int shownKind;
        bool withPlayer;
        int indexAfter;
    } cases[] = {
        {16, 13, true, 16},  // the recovery hint, for the first player
        {20, 25, false, 20}, // "5" alone
        {18, 20, true, 19},  // a skipped entry shows the next one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        hud->heard.clear();
        Cheat_SetHudMessageIndex(c.index);
        cheats.RunCheat("HUD_MSG_SHOW");
        EXPECT_EQ(Cheat_GetHudMessageIndex(), c.indexAfter);
        if (c.index == 18) continue;  // the fox hint is the player's own announcement, not the race's
        ASSERT_EQ(hud->heard.size(), 1u);
        EXPECT_EQ(hud->heard[0].kind, c.shownKind);
        EXPECT_EQ(hud->heard[0].player, c.withPlayer ? first : nullptr);
    }
    EXPECT_EQ(hud->heard.size(), 0u);
    Cheat_SetHudMessageIndex(1);
    cheats.RunCheat("HUD_MSG_SHOW");
    EXPECT_EQ(Cheat_GetHudMessageIndex(), 2);
    Cheat_SetHudMessageIndex(23);
    cheats.RunCheat("HUD_MSG_NEXT");
    EXPECT_EQ(Cheat_GetHudMessageIndex(), 0);

    const std::int32_t before = first->GetCredits();
    cheats.RunCheat("AWARD_MONEY");
    EXPECT_EQ(first->GetCredits(), before + 1000);
    cheats.RunCheat("SPEND_MONEY");
    cheats.RunCheat("SPEND_MONEY");
    EXPECT_EQ(first->GetCredits(), before - 1000) << "the cost may take the balance below zero";

    // Switches that say what they did: the ped sounds printout, and the powerup-buy loss rule (its property
    // flips and the old value picks the text).
    hud->heard.clear();
    cheats.RunCheat("TOGGLEPEDSFXPRINTOUT");
    cheats.RunCheat("TOGGLEPEDSFXPRINTOUT");
    ASSERT_EQ(hud->heard.size(), 2u);
    EXPECT_EQ(hud->heard[0].text, u"PED SOUNDS PRINTOUT ENABLED");
    EXPECT_EQ(hud->heard[1].text, u"PED SOUNDS PRINTOUT DISABLED");
    EXPECT_EQ(hud->heard[0].kind, 22);
    CZorvProperty* loss = GameSetup_GetProperty(PropKey_AllowLossOnPupBuy());
    ASSERT_NE(loss, nullptr);
    {
        const bool was = loss->getBool();
        cheats.RunCheat("ALLOWLOSSONPUPBUY");
        EXPECT_EQ(loss->getBool(), !was);
        EXPECT_EQ(hud->heard.size(), 3u);
        cheats.RunCheat("ALLOWLOSSONPUPBUY");
        EXPECT_EQ(loss->getBool(), was);
    }

    // The HUD switch flips each time.
    for (const bool shown : {false, true}) {
        cheats.RunCheat("TOGGLEHUD");
        EXPECT_EQ(hud->active, shown);
    }

    // "LOSE" only ends the race; "WIN_LAPS" gives the first player result 5 first.
    cheats.RunCheat("LOSE");
    EXPECT_TRUE(race.IsPeriodFinished());
    EXPECT_EQ(first->GetEndGameMessage(), 0);
    cheats.RunCheat("WIN_LAPS");
    EXPECT_EQ(first->GetEndGameMessage(), 5);
}

// The crush test's Ctrl toggle flips the audio's crash-sound diagnostics switch, which tells the first local
// player each new state as a debug notice (kind 0, no value).
TEST_F(RaceHud, CrashSoundDiagnosticsAreAnnouncedToTheLocalPlayer) {
    GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    GameSetupSlot human;
    human.type = kQvSlotHuman;
    human.name = u"Ann";
    human.localOrder = 0;
    application.setup.participants = {human};
    CGameRace race(false);
    ASSERT_TRUE(race.SetupOnceLoadHUD());
    RecordingHud* hud = RecordingHud::last;
    ASSERT_NE(hud, nullptr);
    ASSERT_NE(race.GetPlayerManager(), nullptr);
    race.GetPlayerManager()->CreatePlayers();
    ASSERT_FALSE(race.GetPlayerManager()->GetHumans().empty());
    CGamePlayer* local = race.GetPlayerManager()->GetHumans().front();

    CCrashSoundCatalogue catalogue;
    ICrashSoundCatalogue* before = CrashSounds_GetCatalogue();
    CrashSounds_SetCatalogue(&catalogue);
    CrushTestController controller;
    CrushTest_Construct(&controller, nullptr);
    CrushTestInput toggle;
    toggle.pressed[static_cast<std::size_t>(kCrushTestAction_Toggle)] = true;
    toggle.leftCtrl = true;
    ASSERT_FALSE(CrashSoundDiagnostics_IsOn());
    CrushTest_ApplyInput(&controller, toggle);
    EXPECT_TRUE(CrashSoundDiagnostics_IsOn());
    CrushTest_ApplyInput(&controller, toggle);
    EXPECT_FALSE(CrashSoundDiagnostics_IsOn());
    CrashSounds_SetCatalogue(before);

    ASSERT_EQ(hud->heard.size(), 2u);
    EXPECT_EQ(hud->heard[0].text, u"Crash sound diagnosics are now being sent to TTY");
    EXPECT_EQ(hud->heard[1].text, u"Crash sound diagnosics are no longer being sent to TTY");
    for (const RecordingHud::Heard& heard : hud->heard) {
        EXPECT_EQ(heard.kind, 0);
        EXPECT_FALSE(heard.valued);
        EXPECT_EQ(heard.player, local);
    }
}

// The HUD's frame in the phases that show it: once per racing update (after the simulation), and in the
// replay with what it shows reset and the replay panel after it; a paused race outside a session leaves it.
TEST_F(RaceHud, TheHudRunsOncePerFrameWhileRacingAndIsResetInTheReplay) {
    GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    ASSERT_TRUE(race.SetupOnceLoadHUD());
    RecordingHud* hud = RecordingHud::last;
    ASSERT_NE(hud, nullptr);

    race.RunPhaseLogic();
    EXPECT_EQ(hud->updates, 1) << "one HUD frame per racing update";
    EXPECT_EQ(hud->resets, 0);

    ASSERT_TRUE(race.FeedEvent(RaceEvent_EnterActionReplay));
    ASSERT_EQ(race.GetRaceState(), RaceState_InActionReplay);
    race.RunPhaseLogic();
    EXPECT_EQ(hud->updates, 2);
    EXPECT_EQ(hud->resets, 1);
    EXPECT_EQ(hud->replayUpdates, 1);

    ASSERT_TRUE(race.FeedEvent(RaceEvent_PauseActionReplay));
    ASSERT_EQ(race.GetRaceState(), RaceState_PausedActionReplay);
    race.RunPhaseLogic();
    EXPECT_EQ(hud->updates, 2) << "a halted replay shows no HUD frame";
}

// A restart takes the HUD's elements down at once (the set-up that follows makes new ones); the controller
// itself stays with the race.
TEST_F(RaceHud, ARestartDestroysTheElementsButKeepsTheController) {
    GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    ASSERT_TRUE(race.SetupOnceLoadHUD());
    RecordingHud* hud = RecordingHud::last;
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->destroys, 0);
    ASSERT_TRUE(race.FeedEvent(RaceEvent_Restart));
    EXPECT_EQ(hud->destroys, 1);
    EXPECT_EQ(race.GetHud(), hud);
}

// Each racing frame moves the credits the HUD shows towards each player's real credits, by the menus'
// speed (credits a second) times the step, except for a player whose credits change is being announced.
TEST_F(RaceHud, TheShownCreditsFollowThePlayersCreditsAtTheMenusSpeedWhileNoChangeIsAnnounced) {
    GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    GameSetup_WriteFloat(SettingKeys::credits_increment_speed(), 250.0f);
    GameSetupSlot human;
    human.type = kQvSlotHuman;
    human.name = u"Ann";
    application.setup.participants = {human, human};
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    ASSERT_TRUE(race.SetupOnceLoadHUD());
    RecordingHud* hud = RecordingHud::last;
    ASSERT_NE(hud, nullptr);
    if (race.GetPlayerManager()->GetAllPlayers().empty()) race.GetPlayerManager()->CreatePlayers();
    const std::vector<CGamePlayer*> players = race.GetPlayerManager()->GetAllPlayers();
    ASSERT_GE(players.size(), 2u);
    ASSERT_TRUE(players[0]->AddCredits(500, false));
    ASSERT_TRUE(players[1]->AddCredits(70, false));
    players[0]->SetCreditsDisplayTimer(-1.0f);
    players[1]->SetCreditsDisplayTimer(0.5f);  // its change is on show
    hud->creditSteps.clear();
    race.RunPhaseLogic();
    ASSERT_EQ(hud->creditSteps.size(), players.size() - 1);
    EXPECT_EQ(hud->creditSteps[0].player, players[0]);
    EXPECT_EQ(hud->creditSteps[0].credits, players[0]->GetCredits());
    EXPECT_FLOAT_EQ(hud->creditSteps[0].step, qv_Time_GetMechanicsStep() * 250.0f);
    for (const RecordingHud::CreditStep& step : hud->creditSteps) EXPECT_NE(step.player, players[1]);
    GameSetup_WriteFloat(SettingKeys::credits_increment_speed(), 0.0f);
}

// Every frame each local player's lap reaches its HUD record: one past the laps its rules counted, 0 when
// nothing counts laps.
TEST_F(RaceHud, EachLocalPlayersLapReachesTheHudEveryFrame) {
    GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    GameSetupSlot human;
    human.type = kQvSlotHuman;
    human.name = u"Ann";
    application.setup.participants = {human, human};
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    ASSERT_TRUE(race.SetupOnceLoadHUD());
    RecordingHud* hud = RecordingHud::last;
    ASSERT_NE(hud, nullptr);
    if (race.GetPlayerManager()->GetAllPlayers().empty()) race.GetPlayerManager()->CreatePlayers();
    const std::vector<CGamePlayer*> humans = race.GetPlayerManager()->GetHumans();
    ASSERT_GE(humans.size(), 2u);
    RecordedProperties_SetS32(humans[0]->GetProperties(), RecordedProperties_Key("laps"), 2);
    RecordedProperties_Erase(humans[1]->GetProperties(), RecordedProperties_Key("laps"));
    hud->laps.clear();
    race.RunPhaseLogic();
    std::int32_t first = -1, second = -1;
    for (const auto& [player, lap] : hud->laps) {
        if (player == humans[0]) first = lap;
        if (player == humans[1]) second = lap;
    }
    EXPECT_EQ(first, 3) << "two laps done: on the third";
    EXPECT_EQ(second, 0) << "no laps counted";
}

// The pause input shows a hidden HUD before the pause hides it again; a HUD on show is only hidden.
TEST_F(RaceHud, ThePauseInputShowsAHiddenHudBeforeThePauseHidesIt) {
    GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    const struct {
        bool shownBefore;
        std::vector<bool> log;
    } cases[] = {{false, {true, false}}, {true, {false}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownBefore);
        CGameRace race(true);
        ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
        ASSERT_TRUE(race.SetupOnceLoadHUD());
        RecordingHud* hud = RecordingHud::last;
        ASSERT_NE(hud, nullptr);
        hud->active = c.shownBefore;
        hud->activeLog.clear();
        application.windowActive = false;
        RaceFrame(race);
        application.windowActive = true;
        EXPECT_EQ(race.GetRaceState(), RaceState_Paused);
        EXPECT_EQ(hud->activeLog, c.log);
    }
}

// Leaving a run drops the announcements only in a full race with its HUD.
TEST_F(RaceHud, LeavingARunClearsTheAnnouncementsOfAFullRace) {
    GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    for (const bool minimal : {false, true}) {
        SCOPED_TRACE(minimal);
        CGameRace race(minimal);
        race.ClearRaceEffects();  // no HUD yet: nothing
        ASSERT_TRUE(race.SetupOnceLoadHUD());
        RecordingHud* hud = RecordingHud::last;
        ASSERT_NE(hud, nullptr);
        race.ClearRaceEffects();
        EXPECT_EQ(hud->clears, minimal ? 0 : 1);
    }
}

// The picker's placeholder hangs under the level only while the HUD is on show; hiding it always works.
TEST_F(RaceHud, ThePickerShowsOnlyOverAHudOnShow) {
    GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    QV::Lump* level = new QV::Lump("level");
    {
        CGameRace race(false);
        ASSERT_TRUE(race.SetupOnceLoadHUD());
        RecordingHud* hud = RecordingHud::last;
        InGamePicker* picker = race.GetPicker();
        ASSERT_NE(hud, nullptr);
        ASSERT_NE(picker, nullptr);
        QV::Lump* placeholder = new QV::Lump("placeholder");
        picker->SetPlaceholder(placeholder);
        picker->SetLevelLump(level);
        for (const bool shown : {false, true}) {
            SCOPED_TRACE(shown);
            hud->active = shown;
            race.SetPickerVisible(true);
            EXPECT_EQ(placeholder->parent, shown ? level : nullptr);
            race.SetPickerVisible(false);
            EXPECT_EQ(placeholder->parent, nullptr);
        }
    }
    delete level;
}

}  // namespace race_hud_test
