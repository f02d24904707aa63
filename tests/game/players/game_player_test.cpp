// CGamePlayer: its name, its vehicle and driver, its race set-up, and the frame's book-keeping.
#include <gtest/gtest.h>

#include <thread>

#include "engine/input/qv_Rumble.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/grip/CameraMountFactory.h"
#include "game/cameras/grip/CameraTypes.h"
#include "game/core/CGameUI.h"
#include "game/core/current_race_double.h"
#include "game/core/core_test_support.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/levels/accessories/CCheckpointCylinder.h"
#include "game/levels/accessories/CCheckpointPlane.h"
#include "game/players/PlayerAnnouncer.h"
#include "game/players/PlayerVehicleNames.h"
#include "game/players/RepairCostQueue.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "support/system/log_capture.h"
#include "engine/system/time/time_FakeClock.h"
#include "players_TestSupport.h"

namespace {

using qv_players_test::PlayersTest;
using qv_players_test::RecordingDriver;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class GamePlayer : public PlayersTest {};

TEST(GamePlayerNames, HumansNamesAreShortenedAndOthersShowTheirDisplayName) {
    // The limit of 19 includes the ending. A name of 19 characters stays whole, while one of 20
    // keeps its first 16 and gains the three dots, 19 in total. Players who aren't human show the
    // short name unchanged, whatever the length of the real one.
    const struct {
        int kind;
        std::u16string name;
        std::u16string shown;
    } cases[] = {
        {kVehiclePlayer_LocalHuman, u"NineteenCharacters!", u"NineteenCharacters!"},
        {kVehiclePlayer_LocalHuman, u"TwentyCharacterNames", u"TwentyCharacterN..."},
        {kVehiclePlayer_RemoteHuman, u"TwentyCharacterNames", u"TwentyCharacterN..."},
        {kVehiclePlayer_Computer, u"TwentyCharacterNames", u"shown"},
        {kVehiclePlayer_Police, u"COP", u"shown"},
        {kVehiclePlayer_Passive, u"PASSIVE_flatbed", u"shown"},
    };
    for (const auto& c : cases) {
        CGamePlayerSetup setup;
        setup.type = c.kind;
        setup.name = c.name;
        setup.shortName = u"shown";
        EXPECT_EQ(GamePlayer_DisplayName(setup, 19, u"..."), c.shown) << c.kind;
    }
    // An ending as long as the limit leaves nothing of the name but the ending.
    CGamePlayerSetup human;
    // The ending has four characters and the limit is 3, so the room left for the name would be
    // -1. The result is the whole ending, which is longer than the limit: a caller with a fixed
    // buffer can't count on the limit here.
    human.type = kVehiclePlayer_LocalHuman;
    human.name = u"abcdef";
    EXPECT_EQ(GamePlayer_DisplayName(human, 3, u"~~~~"), u"~~~~");
}

// The name becomes part of a path under the vehicles' folder. Slashes of both kinds, a colon, two
// dots in a row and an empty name are refused; spaces, digits and underscores are fine.
TEST(PlayerVehicleNames, NamesThatCouldLeaveTheVehiclesFolderAreRefused) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"van", true},      {"Vanguard_R", true}, {"", false},         {"..\\scripts", false}, {"a/b", false},
        {"c:x", false},     {"x..y", false},      {"a\\b", false},     {"2 Fast", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Players_IsValidVehicleName(c.name), c.valid) << c.name;
    // The longest name allowed has 63 characters; the 64th makes it invalid.
    EXPECT_TRUE(Players_IsValidVehicleName(std::string(63, 'v')));
    EXPECT_FALSE(Players_IsValidVehicleName(std::string(64, 'v')));
    // The explicit length keeps the zero byte inside the string. Built from the literal alone it
    // would end at the zero and be the valid name "a".
    EXPECT_FALSE(Players_IsValidVehicleName(std::string("a\0b", 3)));
}

TEST_F(GamePlayer, AVehicleWithoutItsSetupFileMakesNothing) {
    // Has to exist before the load, since it is what collects the error line counted below. No car
    // was written for this test, so the set-up file is missing.
    qv_test::LogCapture log;
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    EXPECT_FALSE(player.LoadVehicle());
    EXPECT_EQ(qv_test::LogCapture::Count("ERROR! Failed to load vehicle [Vehicles]\\van\\vehicle_setup.cfg"), 1);
    EXPECT_EQ(player.GetVehicle(), nullptr);
    EXPECT_EQ(player.GetVehicleDriver(), nullptr);
    EXPECT_TRUE(player.GetVehicleFolder().empty());
}

TEST_F(GamePlayer, ARefusedVehicleNameMakesNothingAndIsLogged) {
    CGamePlayer player(Slot(kVehiclePlayer_RemoteHuman, u"Bob", 2, "..\\..\\scripts"));
    EXPECT_FALSE(player.LoadVehicle());
    EXPECT_EQ(player.GetVehicle(), nullptr);
    // A refused name goes to the session's log, exactly once, with the name as it was received.
    ASSERT_EQ(application.sessionLog.size(), 1u);
    EXPECT_EQ(application.sessionLog[0], "Refused vehicle name '..\\..\\scripts'");
}

TEST_F(GamePlayer, LoadingMakesTheVehicleItsDriverAndTheBindings) {
    // Writes the car's files, without which LoadVehicle fails as in the test above. Tests that
    // need a vehicle start with this call.
    WriteCar("van");
    CGamePlayer human(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    ASSERT_TRUE(human.LoadVehicle());
    ASSERT_NE(human.GetVehicle(), nullptr);
    EXPECT_EQ(human.GetVehicle()->GetOwner(), &human);
    EXPECT_EQ(human.GetVehicle()->GetVehicleName(), "van");
    EXPECT_EQ(human.GetVehicleFolder(), "[Vehicles]\\van");
    EXPECT_EQ(human.GetVehicle()->GetOwnerNumber(), 0) << "tagged with the player's slot";
    // The fixture's factory makes drivers that keep the request they were made from, which is why
    // the cast is expected to succeed and the request can be read back.
    auto* driver = dynamic_cast<RecordingDriver*>(human.GetVehicleDriver());
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->request.kind, kVehiclePlayer_LocalHuman);
    EXPECT_EQ(driver->request.vehicle, human.GetVehicle());
    EXPECT_FALSE(human.GetWatchedActions().IsEmpty());
    // A computer player binds no actions.
    CGamePlayer computer(Slot(kVehiclePlayer_Computer, u"Cy", 2, "van"));
    ASSERT_TRUE(computer.LoadVehicle());
    EXPECT_TRUE(computer.GetWatchedActions().IsEmpty());
    // Without the drivers' factory nothing drives.
    Players_SetDriverFactory(nullptr);
    // The vehicle still loads and only the driver is absent, so code that uses GetVehicleDriver
    // must allow for null even after a successful load.
    CGamePlayer undriven(Slot(kVehiclePlayer_Computer, u"Di", 3, "van"));
    ASSERT_TRUE(undriven.LoadVehicle());
    EXPECT_EQ(undriven.GetVehicleDriver(), nullptr);
}

// Three links have to change together: the player's vehicle, the vehicle's owner and the driver's
// vehicle. If one were left behind, a driver would steer the other player's car or events would
// name the wrong owner.
TEST_F(GamePlayer, PlayersExchangeVehiclesWithTheirOwnersAndDrivers) {
    WriteCar("van");
    WriteCar("hearse");
    CGamePlayer ann(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    CGamePlayer cy(Slot(kVehiclePlayer_Computer, u"Cy", 2, "hearse"));
    ASSERT_TRUE(ann.LoadVehicle());
    ASSERT_TRUE(cy.LoadVehicle());
    // Taken before the swap, because afterwards the players' getters answer with the exchanged
    // vehicles and there would be nothing to compare against.
    CVehicle* van = ann.GetVehicle();
    CVehicle* hearse = cy.GetVehicle();
    ann.SwapVehicles(cy);
    EXPECT_EQ(ann.GetVehicle(), hearse);
    EXPECT_EQ(cy.GetVehicle(), van);
    EXPECT_EQ(hearse->GetOwner(), &ann);
    EXPECT_EQ(van->GetOwner(), &cy);
    EXPECT_EQ(ann.GetVehicleDriver()->GetVehicle(), hearse);
    EXPECT_EQ(cy.GetVehicleDriver()->GetVehicle(), van);
}

// The value is read as a truth value: true for any number tried here but 0, including 0.5, and
// false for a string or an empty table. The true without a profile is a default of its own and
// does not come from a node.
TEST_F(GamePlayer, TheDriversGenderIsTheActiveSlotsValue) {
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    EXPECT_TRUE(player.IsBoy()) << "no profile: the slot's default";
    QV::CDataObject slot;
    application.profileSlot = &slot;
    // Asking is not free of effects: the first question on a slot without the entry adds it, and
    // from then on the answer is false instead of the default.
    EXPECT_FALSE(player.IsBoy()) << "made when missing, as an empty table";
    EXPECT_NE(slot.FindNamed("driver_gender", false), nullptr);
    const struct {
        void (*set)(QV::CDataObject&);
        bool gender;
    } cases[] = {
        {[](QV::CDataObject& n) { n.SetBool(true); }, true},  {[](QV::CDataObject& n) { n.SetBool(false); }, false},
        {[](QV::CDataObject& n) { n.SetInt(2); }, true},      {[](QV::CDataObject& n) { n.SetDouble(0.5); }, true},
        {[](QV::CDataObject& n) { n.SetInt(0); }, false},     {[](QV::CDataObject& n) { n.SetString("x"); }, false},
    };
    for (const auto& c : cases) {
        // The same node changes its type from case to case, so a value left by the case before
        // would show up as a wrong answer.
        c.set(*slot.FindNamed("driver_gender", false));
        EXPECT_EQ(player.IsBoy(), c.gender);
    }
    // The slot is a local of this test while the application object belongs to the fixture, so the
    // pointer must not stay behind.
    application.profileSlot = nullptr;
}

TEST_F(GamePlayer, ThePropertySetIsRegisteredUnderTheNumberWhileThePlayerLives) {
    // Compared with the count at the start, not with a fixed number, so sets registered elsewhere
    // don't matter.
    const std::size_t before = RecordedPropertySet::All().size();
    {
        CGamePlayer player(Slot(kVehiclePlayer_Computer, u"Cy", 4, "van"));
        ASSERT_EQ(RecordedPropertySet::All().size(), before + 1);
        EXPECT_EQ(RecordedPropertySet::All().back(), &player.GetProperties());
        EXPECT_EQ(player.GetProperties().GetId(), 4);
        EXPECT_EQ(player.GetProperties().GetOwner(), &player);
        // The set is the player's rules state's, which its vehicle's game events name.
        CGameRulesPlayerState& state = player.GetRulesPlayerState();
        EXPECT_EQ(&state.GetProperties(), &player.GetProperties());
        EXPECT_EQ(state.GetPlayerId(), 4);
        EXPECT_EQ(state.GetPlayer(), &player);
        // Asked through the owner interface, which is how a vehicle knows its player. It must lead
        // to the same state object as the player's own getter, not to a copy.
        EXPECT_EQ(static_cast<IVehicleOwner&>(player).GetRulesState(), &state);
    }
    EXPECT_EQ(RecordedPropertySet::All().size(), before);
}

// Replaces the lookup of script files with one that notes the name and finds nothing. The tests
// see which script a race set-up asks for without any script being run.
class GamePlayerScripts : public PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        qv_LuaScript_SetFileHooks(&kHooks);
        qv_Lua_InstallActiveDataHooks();
        qv_Service_CreateActiveData();
        // The list is static and outlives the fixture, so names from an earlier test have to be
        // dropped.
        Asked().clear();
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the active data goes first, then the script hooks
        // it uses, then the file hooks.
        qv_Service_DeleteActiveData();
        qv_ActiveData_SetScriptHooks(nullptr);
        qv_LuaScript_SetFileHooks(nullptr);
        PlayersTest::TearDown();
    }
    // The script names the context was asked for.
    static std::vector<std::string>& Asked() {
        static std::vector<std::string> names;
        return names;
    }
    static bool Find(const char*, const char* const*, const std::string& name, std::string&) {
        // Noted before the refusal, so the last element is the script asked for most recently. The
        // tests look at the back for that reason.
        Asked().push_back(name);
        return false;
    }
    static constexpr qvLuaScriptFileHooks kHooks = {&Find, [](const char*, std::vector<qvLuaFolderEntry>&) {}, nullptr};
};

// Resetting runs the vehicle's set-up script and puts the race's values back: credits to the
// starting credit of the race options, wrecks, the end message and the driven distance to 0.
TEST_F(GamePlayerScripts, TheRaceSetUpRunsTheVehiclesScriptAndResetsTheRaceValues) {
    WriteCar("van");
    application.setup.raceOptions.startingCredit = 2500;
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    ASSERT_TRUE(player.LoadVehicle());
    const std::uint32_t credits = RecordedProperties_Key("credits");
    const std::uint32_t wrecks = RecordedProperties_Key("wrecks");
    // Wrecks and the end message get values other than their starting ones, so the zeros below
    // prove a reset and not just an untouched player.
    RecordedProperties_SetS32(player.GetProperties(), wrecks, 3);
    player.SetEndGameMessage(9);
    player.ResetForRace();
    ASSERT_FALSE(Asked().empty());
    EXPECT_NE(Asked().back().find("[Vehicles]\\van\\setup"), std::string::npos) << Asked().back();
    EXPECT_EQ(player.GetProperties().GetS32(credits, -1), 2500);
    EXPECT_EQ(player.GetProperties().GetS32(wrecks, -1), 0);
    EXPECT_EQ(player.GetEndGameMessage(), 0);
    EXPECT_EQ(player.GetDistanceDriven(), 0.0f);
    // A resynchronisation keeps the credits the host sent.
    RecordedProperties_SetS32(player.GetProperties(), credits, 77);
    // While the race resynchronises, credits are left as they are: 77 stays, where an ordinary
    // reset would bring back 2500.
    race.resynchronising = true;
    player.ResetForRace();
    EXPECT_EQ(player.GetProperties().GetS32(credits, -1), 77);
}

// The folder is looked at on each reset, not once when the vehicle loads. The file appears only
// after the first reset, and the second one already picks it up.
TEST_F(GamePlayerScripts, ANetworkRaceRunsTheMultiplayerScriptWhenTheFolderHasOne) {
    WriteCar("van");
    race.networked = true;
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    ASSERT_TRUE(player.LoadVehicle());
    player.ResetForRace();
    ASSERT_FALSE(Asked().empty());
    EXPECT_NE(Asked().back().find("[Vehicles]\\van\\setup"), std::string::npos) << Asked().back();
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the reset looks for it.
    std::ofstream("[Vehicles]/van/mp_setup.lua") << "-- the network set-up\n";
    player.ResetForRace();
    EXPECT_NE(Asked().back().find("[Vehicles]\\van\\mp_setup"), std::string::npos) << Asked().back();
}

// A local human's win clears the menus and shows the win menu.
TEST_F(GamePlayer, ALocalHumansWinShowsTheWinMenu) {
    CGameUI ui;
    ui.Start();
    application.gameUI = &ui;
    ASSERT_EQ(core_test::MenusRun(ui, "ui:create_menu('in_game.hud', {name = 'in_game.hud'})\n"
                                      "ui:create_menu('in_game.win', {name = 'in_game.win'})\n"),
              "");
    // Gives the wrapper a focus to lose. If the win menu were merely missing, the name below would
    // still be the HUD's.
    ui.GetWrapper()->PushMenu("in_game.hud");
    {
        CGamePlayer computer(Slot(kVehiclePlayer_Computer, u"Cy", 2, "van"));
        computer.CelebrateWin();
        // The name is null when no menu has the focus, and a string comparison that fails on null
        // would say little; "(none)" makes the failure readable.
        const char* focus = ui.GetWrapper()->GetFocusMenuName();
        EXPECT_STREQ(focus ? focus : "(none)", "in_game.hud") << "a computer's win shows nothing";
        CGamePlayer human(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
        human.CelebrateWin();
        focus = ui.GetWrapper()->GetFocusMenuName();
        EXPECT_STREQ(focus ? focus : "(none)", "in_game.win");
    }
    application.gameUI = nullptr;
}

// An automated run takes the finish over: the menus are cleared, but no win menu shows and the career
// keeps nothing.
TEST_F(GamePlayer, AnAutomatedRunTakesTheWinOver) {
    // Answers the run's questions with fixed values and claims the finish: true from
    // OnPlayerFinished means that the run deals with it, and the usual win menu and career pay-out
    // are left out.
    class FinishTasks : public IAutomatedTasks {
    public:
        bool IsBenchmarkingEnabled() const override { return false; }
        bool IsDamageEnabled() const override { return true; }
        bool IsVehicleIkEnabled() const override { return false; }
        bool IsAIDrivingRequested() const override { return false; }
        void RunInGameTasks() override {}
        bool OnPlayerFinished() override {
            ++finished;
            return true;
        }
        int finished = 0;
    };
    CGameUI ui;
    ui.Start();
    application.gameUI = &ui;
    ASSERT_EQ(core_test::MenusRun(ui, "ui:create_menu('in_game.hud', {name = 'in_game.hud'})\n"
                                      "ui:create_menu('in_game.win', {name = 'in_game.win'})\n"),
              "");
    ui.GetWrapper()->PushMenu("in_game.hud");
    FinishTasks tasks;
    // The career balance is written to and read from this set, so it has to be in place before the
    // first GameSetup call.
    CZorvProperties settings;
    application.settings = &settings;
    application.automatedTasks = &tasks;
    {
        CGamePlayer human(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
        // The credits of 500 and the balance of 100 are chosen so that the outcomes differ: 100
        // while the run takes the finish, 100 + 500 = 600 once it no longer does.
        RecordedProperties_SetS32(human.GetProperties(), RecordedProperties_Key("credits"), 500);
        GameSetup_WriteS32(SettingKeys::career_balance(), 100);
        human.CelebrateWin();
        EXPECT_EQ(tasks.finished, 1);
        EXPECT_EQ(ui.GetWrapper()->GetFocusMenuName(), nullptr) << "the menus are cleared, no win menu pushed";
        EXPECT_EQ(GameSetup_ReadS32(SettingKeys::career_balance()), 100);
        // The same player wins again, this time without a run, which shows that the task's answer
        // alone held the credits back.
        application.automatedTasks = nullptr;
        human.CelebrateWin();
        EXPECT_EQ(GameSetup_ReadS32(SettingKeys::career_balance()), 600) << "without the run the career keeps it";
    }
    application.settings = nullptr;
    application.gameUI = nullptr;
}

// The winner's own screen turns to the win camera: the grip of its HUD index (counted from 1); a player on
// no screen turns no camera.
TEST_F(GamePlayer, ALocalHumansWinTurnsItsScreensCameraToTheWinView) {
    class ScreenAnnouncer : public qv_players_test::RecordingAnnouncer {
    public:
        // The screen number is set per turn of the loop: 1 is the first screen and 0 means that
        // the player is on none.
        std::int32_t GetHudIndex(const CGamePlayer*) const override { return screen; }
        std::int32_t screen = 0;
    };
    class GripRace : public core_test::CurrentRaceDouble {
    public:
        explicit GripRace(CGameCameraGrip* grip) : CurrentRaceDouble(9, false), grip(grip) {}
        // Only index 0 has a grip. HUD index 1 must therefore be turned into 0 before the lookup;
        // passing it on unchanged would find null and leave the camera as it was.
        CGameCameraGrip* GetCameraGrip(int index) const override { return index == 0 ? grip : nullptr; }
        CGameCameraGrip* grip;
    };
    const CameraMountFactory noMounts;
    for (const std::int32_t screen : {1, 0}) {
        SCOPED_TRACE(screen);
        // A fresh grip for each turn, so the win view set in the first can't be mistaken for a
        // change in the second.
        CGameCameraGrip grip(0, &noMounts);
        GripRace race(&grip);
        ScreenAnnouncer announcer;
        announcer.screen = screen;
        Players_SetAnnouncer(&announcer);
        CGamePlayer human(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
        const int before = grip.GetCameraType();
        human.CelebrateWin();
        EXPECT_EQ(grip.GetCameraType(), screen == 1 ? kCameraTypeWinChase : before);
        Players_SetAnnouncer(nullptr);
    }
}

// The seconds are turned into milliseconds and added to the mechanics time: 10000 + 2500 = 12500.
// Fractions are cut off, not rounded: 0.0015 s is 1.5 ms and adds 1.
TEST_F(GamePlayer, TheTimeoutIsAnAbsoluteMechanicsTime) {
    CGamePlayer player(Slot(kVehiclePlayer_Computer, u"Cy", 2, "van"));
    qv_Time_SetMechanicsMs(10000);
    player.SetTimeout(2.5f);
    EXPECT_EQ(player.GetTimeoutStamp(), 12500);
    player.SetTimeout(0.0015f);
    EXPECT_EQ(player.GetTimeoutStamp(), 10001);
    // The mechanics time is shared by the whole process, so the value set here must not reach the
    // next test.
    qv_Time_ResetMechanicsState();
}

// The rules' HUD messages reach a local human's announcer: the plain forms' value is the kind; the valued
// form carries its value with the kind given second and the statistic tag. Computer players show nothing.
TEST_F(GamePlayer, TheRulesHudMessagesReachALocalHumansAnnouncer) {
    qv_players_test::RecordingAnnouncer announcer;
    Players_SetAnnouncer(&announcer);
    CGamePlayer human(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    CGamePlayer computer(Slot(kVehiclePlayer_Computer, u"Cy", 2, "van"));
    // Both players make the same four calls. Whatever the announcer hears twice, or with the
    // computer's pointer, would be a message that should have stayed silent.
    for (CGamePlayer* player : {&human, &computer}) {
        player->HudMessage("UI_IG_HURRY_UP_UCASE", 21);
        player->HudMessageLocalised(u"Go!", 3);
        player->HudMessageWithValue("UI_IG_ANNOUNCE_CREDITS_AWARD", 500, 2, "credits_earned");
        player->ForceEndCountDown(0);
    }
    Players_SetAnnouncer(nullptr);
    // Three messages and not four: the forced end of the count-down travels by its own call and is
    // checked separately below.
    ASSERT_EQ(announcer.heard.size(), 3u);
    for (const auto& heard : announcer.heard) EXPECT_EQ(heard.player, &human);
    EXPECT_EQ(announcer.heard[0].kind, 21);
    EXPECT_FALSE(announcer.heard[0].hasArgument);
    EXPECT_EQ(announcer.heard[1].text, "Go!");
    EXPECT_EQ(announcer.heard[1].kind, 3);
    EXPECT_EQ(announcer.heard[2].text, "UI_IG_ANNOUNCE_CREDITS_AWARD");
    // The third argument, 2, arrives as the kind and the 500 as the argument. Mixing them up would
    // make the announcer choose its style by the amount.
    EXPECT_EQ(announcer.heard[2].kind, 2);
    EXPECT_TRUE(announcer.heard[2].hasArgument);
    EXPECT_EQ(announcer.heard[2].argument, 500);
    EXPECT_EQ(announcer.heard[2].tag, "credits_earned");
    ASSERT_EQ(announcer.countDowns.size(), 1u);
    EXPECT_EQ(announcer.countDowns[0], (std::pair<std::int32_t, std::int32_t>{0, kQvRaceCountDownKind}));
}

// The frame clock on a clock the test moves: frames of a fixed length.
class GamePlayerFrames : public PlayersTest {
protected:
    using FakeClock = qv_clocks_test::FakeClock;
    void SetUp() override {
        PlayersTest::SetUp();
        // The source is set before the timer starts, so that the start reading already comes from
        // the test's clock and not from the real one.
        qv_Timer_SetClockSource(&FakeClock::Source());
        qv_Timer_Init();
        qv_Time_SetReplayClock(nullptr);
        qv_Time_SetClocksRunning(true);
        qv_Time_ResetClocks();
        // Without frame sync a frame is as long as the test advances the clock; a sync would add
        // waiting of its own.
        qv_Time_SetFrameSync(kQvFrameSyncNone, 0);
    }
    void TearDown() override {
        qv_Time_SetReplayClock(nullptr);
        qv_Time_ResetState();
        qv_Time_ResetMechanicsState();
        PlayersTest::TearDown();
    }
    // Frames of n ms until the smoothed step is n.
    static void SettleFrames(std::int32_t n) {
        // The step is smoothed and reaches a new frame length only after several frames. The limit
        // of 200 keeps a step that never settles from looping for ever; the assertion then reports
        // it, though it leaves only this helper and not the calling test.
        for (int i = 0; i < 200 && qv_Time_GetFrameDeltaMs() != n; ++i) Frame(n);
        ASSERT_EQ(qv_Time_GetFrameDeltaMs(), n);
    }
    static void Frame(std::int32_t n) {
        // The clock moves first and the frame clock reads it afterwards. In the other order the
        // update would measure the previous advance.
        FakeClock::Advance(n);
        qv_Time_UpdateFrameClock();
    }
};

TEST_F(GamePlayerFrames, ALocalHumanCountsEveryHalfKilometreOnce) {
    WriteCar("van");
    CGamePlayer human(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    ASSERT_TRUE(human.LoadVehicle());
    SettleFrames(100);
    // 50 km/h for 100 ms frames: 0.0013889 km a frame; 3,600 frames are five kilometres.
    int units = 0;
    for (int frame = 0; frame < 3600; ++frame) {
        // Set anew each frame so that the distance per frame stays the same: 13.888889 m/s for 0.1
        // s is 1.3888889 m.
        human.GetVehicle()->GetBody()->velocity = {13.888889f, 0.0f, 0.0f};
        // The latch is a state, not an event, so only its change from off to on counts as a unit.
        // It has to drop again between two marks, or the five kilometres would give 1 and not 10.
        const bool before = human.IsHalfKilometreLatched();
        human.RunDistanceStat();
        if (!before && human.IsHalfKilometreLatched()) ++units;
        if (frame == 0) {
            EXPECT_NEAR(human.GetDistanceDriven(), 0.0013889f, 1e-7f);
        }
    }
    EXPECT_NEAR(human.GetDistanceDriven(), 5.0f, 1e-3f);
    EXPECT_EQ(units, 10);
    // Played back backwards, the distance falls and nothing is counted.
    qv_clocks_test::FakeReplay replay;
    // A negative speed makes time run backwards, so the same velocity now takes distance away. The
    // latch must not move, or replaying a stretch would count it again.
    replay.speed = -1.0f;
    qv_Time_SetReplayClock(&replay);
    const float driven = human.GetDistanceDriven();
    const bool latched = human.IsHalfKilometreLatched();
    for (int frame = 0; frame < 400; ++frame) human.RunDistanceStat();
    EXPECT_LT(human.GetDistanceDriven(), driven);
    EXPECT_EQ(human.IsHalfKilometreLatched(), latched);
    // Nobody else counts.
    CGamePlayer computer(Slot(kVehiclePlayer_Computer, u"Cy", 2, "van"));
    ASSERT_TRUE(computer.LoadVehicle());
    // Back to forward time before the computer's turn. With the velocity given below a human would
    // gain distance, so the 0 comes from the kind of player.
    qv_Time_SetReplayClock(nullptr);
    computer.GetVehicle()->GetBody()->velocity = {13.888889f, 0.0f, 0.0f};
    computer.RunDistanceStat();
    EXPECT_EQ(computer.GetDistanceDriven(), 0.0f);
}

TEST_F(GamePlayerFrames, TheCountDownFinishesOnceAndThenGoes) {
    WriteCar("van");
    qv_players_test::RecordingAnnouncer announcer;
    Players_SetAnnouncer(&announcer);
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    ASSERT_TRUE(player.LoadVehicle());
    // Marks the player's car as the tutorial's, which is why the tutorial gets the event as well
    // as the race.
    race.tutorialVehicle = player.GetVehicle();
    SettleFrames(16);
    const std::uint32_t key = RecordedProperties_Key("count_down_time");
    // The property holds the moment the count-down ends as a mechanics time, not the time left.
    // With the clock starting at 0, the two are the same only in the first step.
    RecordedProperties_SetS32(player.GetProperties(), key, 5000);
    // The count-down is updated once a mechanics step.
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    ASSERT_GT(step, 0);
    std::vector<std::int32_t> eventAt;
    for (std::int32_t now = 0; now <= 5000; now += step) {
        qv_Time_SetMechanicsMs(now);
        const std::size_t before = race.events.size();
        // No track is set up here, so no gate is crossed and the answer is -1. The call matters
        // because it also moves the count-down on.
        EXPECT_EQ(player.UpdateCheckpointProgress(), -1);
        if (race.events.size() > before) eventAt.push_back(5000 - now);
    }
    ASSERT_EQ(eventAt.size(), 1u);
    // The event comes in the first step with a second or less to go. Steps seldom land on 1000
    // exactly, so the time left may be anything from just above 1000 - step up to 1000.
    EXPECT_GT(eventAt[0], 1000 - step);
    EXPECT_LE(eventAt[0], 1000);
    EXPECT_EQ(race.events[0].type, 7);
    EXPECT_EQ(race.events[0].player, &player);
    ASSERT_EQ(race.tutorialEvents.size(), 1u) << "the tutorial's vehicle";
    EXPECT_EQ(race.tutorialEvents[0].type, 7);
    // At 5000, the end itself, the property is still there; it goes only once the time has passed
    // it, at 5001.
    ASSERT_NE(player.GetProperties().Find(key), nullptr);
    qv_Time_SetMechanicsMs(5001);
    player.CountDownUpdate();
    EXPECT_EQ(player.GetProperties().Find(key), nullptr) << "past its end the count-down goes";
    // With the property gone a further update has nothing to count, and the event isn't sent a
    // second time.
    player.CountDownUpdate();
    EXPECT_EQ(race.events.size(), 1u);
    // The local human's announcer is shown the whole seconds left, 5 down to 0, then none (-1).
    Players_SetAnnouncer(nullptr);
    std::vector<std::int32_t> shown;
    for (const auto& [seconds, kind] : announcer.countDowns) {
        EXPECT_EQ(kind, kQvRaceCountDownKind);
        // The announcer may be told the same second in many steps, so repeats in a row are folded
        // into one. A second that was skipped or came back later would still show in the list.
        if (shown.empty() || shown.back() != seconds) shown.push_back(seconds);
    }
    EXPECT_EQ(shown, (std::vector<std::int32_t>{5, 4, 3, 2, 1, 0, -1}));
}

TEST_F(GamePlayer, ALocalHumansCheckpointStateReachesTheTracksCheckpoint) {
    CGameTrack track;
    CGameTrack::SetCurrent(&track);
    QV::Lump* base = new QV::Lump("1");
    track.GetTrackRoot()->AppendChild(base);
    qvM34 world;
    qv_M34_SetIdentity(&world);
    // The track takes the checkpoint over through the unique_ptr. The reference below stays good
    // for as long as the track lives, even after it stops being the current one.
    track.AddCheckpoint(std::make_unique<CCheckpointCylinder>(base, world, 1.0f, 1.0f, 0.0f));
    CCheckpoint& checkpoint = *track.GetCheckpoints()[0];
    CGamePlayer computer(Slot(kVehiclePlayer_Computer, u"Cy", 2, "van"));
    // Leaves the checkpoint at its starting state, so the change further down can only be the
    // human's doing.
    computer.SetCheckpointState(0, kCheckpointNext);
    EXPECT_EQ(checkpoint.DisplayState, kCheckpointShown) << "only a local human's checkpoints show";
    CGamePlayer human(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    human.SetCheckpointState(0, kCheckpointNext);
    EXPECT_EQ(checkpoint.DisplayState, kCheckpointNext);
    // The list holds one checkpoint, so 1 is the first index past its end and -1 lies before its
    // start; both have to be turned away before the list is read.
    human.SetCheckpointState(1, kCheckpointDeactivated);
    human.SetCheckpointState(-1, kCheckpointDeactivated);
    EXPECT_EQ(checkpoint.DisplayState, kCheckpointNext) << "an index outside the list changes nothing";
    CGameTrack::SetCurrent(nullptr);
    human.SetCheckpointState(0, kCheckpointDeactivated);
    EXPECT_EQ(checkpoint.DisplayState, kCheckpointNext) << "no race's track, nothing to show";
}

// A car's move through a gate counts, unless the car was put where it stands (placed, respawned, put where
// the host's copy stood by a network recovery): that move was no drive. A repair where it stands moves nothing: a car repaired by a pick-up lying on a gate's line,
// in the very step it drove through the gate, lost that gate, and its driver turned back for it.
TEST_F(GamePlayer, AMoveThroughAGateCountsUnlessTheCarWasPutThere) {
    CGameTrack track;
    CGameTrack::SetCurrent(&track);
    qvM34 gate;
    qv_M34_SetIdentity(&gate);
    // The gate stands at z = 10, between the two places the car uses, 5 and 15. Going from one to
    // the other crosses it once.
    gate.m[3][2] = 10.0f;
    QV::Lump* base = new QV::Lump("1");
    base->SetMatrix(gate);
    track.GetTrackRoot()->AppendChild(base);
    track.AddCheckpoint(std::make_unique<CCheckpointPlane>(base, gate, 3.0f, 0.0f, -5.0f, 5.0f));
    ASSERT_EQ(track.SortCheckpoints(), 1);
    WriteCar("van");
    // An upright, unturned car on the gate's middle line at the given z, half a unit above the
    // ground.
    const auto at = [](float z) {
        qvM34 m;
        qv_M34_SetIdentity(&m);
        m.m[3][1] = 0.5f;
        m.m[3][2] = z;
        return m;
    };
    enum class Then { kDriven, kRepaired, kPlaced, kRespawned, kRecovered };
    const struct {
        const char* what;
        Then then;
        // The index of the gate that the update should report: 0 is the only gate and -1 means
        // none was crossed.
        int crossed;
    } cases[] = {
        {"driven through", Then::kDriven, 0},
        {"driven through and repaired there", Then::kRepaired, 0},
        {"placed beyond", Then::kPlaced, -1},
        {"respawned beyond", Then::kRespawned, -1},
        {"put beyond by a network recovery", Then::kRecovered, -1},
    };
    qv_Time_SetMechanicsMs(1000);
    for (const auto& c : cases) {
        // A new player for each case, so no remembered position or progress carries over from the
        // one before.
        CGamePlayer player(Slot(kVehiclePlayer_Computer, u"Cy", 2, "van"));
        ASSERT_TRUE(player.LoadVehicle()) << c.what;
        CVehicle* car = player.GetVehicle();
        car->GetRig().SetMatrix(at(5.0f));
        car->TakeJumped();
        EXPECT_EQ(player.UpdateCheckpointProgress(), -1) << c.what << ": the first update only takes the position";
        // Kept to show that the repair really stamps a reset. That makes its case a real one: the
        // gate must count although the car was reset in the same step.
        const std::int32_t resets = car->GetLastResetTime();
        const qvM34 beyond = at(15.0f);
        switch (c.then) {
            case Then::kDriven:
                car->GetRig().SetMatrix(beyond);
                break;
            case Then::kRepaired:
                car->GetRig().SetMatrix(beyond);
                // The remembered position must stay at z = 5 through the repair. The next update
                // then sees the way from 5 to 15 and finds the gate at 10.
                player.InstantRepair();
                EXPECT_NE(car->GetLastResetTime(), resets) << "a repair counts as a reset";
                break;
            case Then::kPlaced:
                car->PlaceAt(0.0f, 0.5f, 15.0f, 0.0f);
                break;
            case Then::kRespawned:
                player.Respawn(&beyond, 0.0f, false);
                break;
            case Then::kRecovered:
                // The matrix alone would look like a drive from 5 to 15, as in the first case.
                // Taking the mark here moves the remembered position to 15 as well, so the next
                // update sees no way travelled.
                car->GetRig().SetMatrix(beyond);
                car->TakeCheckpointMarkHere();
                EXPECT_TRUE(car->GetCheckpointProgress().hasPosition) << "the mark is taken at once";
                EXPECT_EQ(car->GetCheckpointProgress().lastPosition.z, 15.0f);
                break;
        }
        EXPECT_EQ(player.UpdateCheckpointProgress(), c.crossed) << c.what;
        // Moved on from there, it drives again: back through the gate counts.
        car->GetRig().SetMatrix(at(5.0f));
        // From 15 to 5 the gate is crossed in the other direction and counts too. In the cases
        // where the car was put there, it also shows that only the one move was left out, not the
        // ones after it.
        EXPECT_EQ(player.UpdateCheckpointProgress(), 0) << c.what << ": driven back";
    }
    qv_Time_ResetMechanicsState();
    CGameTrack::SetCurrent(nullptr);
}

// The strength is the force divided by 8 and never more than 1: 3 gives 0.375, 8 gives 1 and 40
// stays at 1. Weak impacts give none at all: 2.4 would be 0.3 by the same rule, but the result is
// 0.
TEST(GamePlayerRumble, TheStrengthFollowsTheImpactForce) {
    const struct {
        float force;
        float strength;  // 0: no rumble
    } cases[] = {{2.4f, 0.0f}, {0.0f, 0.0f}, {3.0f, 0.375f}, {8.0f, 1.0f}, {40.0f, 1.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(GamePlayer_RumbleStrength(c.force), c.strength) << c.force;
}

TEST_F(GamePlayer, OnlyALocalHumanOnAPadRumbles) {
    CGamePlayer computer(Slot(kVehiclePlayer_Computer, u"Cy", 2, "van"));
    EXPECT_EQ(computer.GetRumbleSlot(), -1);
    CGamePlayer human(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    // No device has been used on the slot: no controller, no rumble.
    EXPECT_EQ(human.GetRumbleSlot(), -1);
    // A force of 40 would mean full strength. The pad stays at 0 because the player has no rumble
    // slot, and -1 must not be used as an index into the pads.
    human.RumbleOnImpact(40.0f);
    EXPECT_EQ(qv_Rumble_GetPad(0)->low.strength, 0.0f);
}

// Four threads push 4000 costs in all, more than the queue holds. The number kept must be exactly
// the capacity, whichever thread gets there first, so no test of which costs survive is possible.
TEST(RepairCosts, AtMostTheCapacityWaitsAndTheRestIsDropped) {
    RepairCostQueue queue;
    std::vector<std::thread> jobs;
    for (int job = 0; job < 4; ++job) {
        // The queue is shared by reference, but the job's number is copied: the loop changes it
        // while the threads are already running.
        jobs.emplace_back([&queue, job] {
            for (int i = 0; i < 1000; ++i) queue.Push(job * 1000 + i);
        });
    }
    // All pushes have ended after this, so the size can be compared exactly. A thread left
    // unjoined would also end the program when the vector is destroyed.
    for (std::thread& job : jobs) job.join();
    EXPECT_EQ(queue.Size(), RepairCostQueue::kCapacity);
    const std::vector<std::int32_t> taken = queue.Take();
    EXPECT_EQ(taken.size(), RepairCostQueue::kCapacity);
    EXPECT_EQ(queue.Size(), 0u);
    // Taking the costs makes room again: a push that would have been dropped on the full queue is
    // accepted, and the next take returns that cost alone.
    EXPECT_TRUE(queue.Push(5));
    EXPECT_EQ(queue.Take(), std::vector<std::int32_t>{5});
}

}  // namespace
