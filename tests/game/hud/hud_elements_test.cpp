// The HUD's elements as the controller drives them and as the menus read them: the piece-wise property
// keys, which elements a race gets (the rules' hidden list), the order of the calls, and the speedometer's
// and upgrade levels' writes. The settings store is a plain property container, read back by name.
#include <gtest/gtest.h>

#include "engine/system/locale/qv_StringTable.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/hud/ILuaHudElement.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/hud/elements/CNetworkMessagingLuaHud.h"
#include "game/hud/elements/CRaceStatusLuaHud.h"
#include "game/hud/elements/CSpeedoLuaHud.h"
#include "game/peds/ped/CPedCounter.h"
#include "game/players/CGamePlayerManager.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/hud/elements/CTriadDamageLuaHud.h"
#include "game/players/CGamePlayer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Shared base of the HUD tests. Elements write their properties into the settings container, and
// the helpers read them back by the key computed from the full name.
class HudElements : public ::testing::Test {
protected:
    void SetUp() override { application.settings = &settings; }

    // Returns null for a name that was never written. A name cleared by Forget still has its
    // entry, with type 0, so a null result is the stronger statement.
    CZorvProperty* Find(const std::string& name) const {
        return settings.findProperty(SettingKey_Compute(name.c_str(), name.size()));
    }
    // Gives "(none)" for a missing entry, for a cleared one and for one without a narrow string,
    // so a test can compare the text without checking for null first.
    std::string Text(const std::string& name) const {
        const CZorvProperty* property = Find(name);
        return property && property->getType() != 0 && property->getString() ? property->getString() : "(none)";
    }
    // Unlike a null check on Find, this is also false for an entry that Forget has cleared.
    bool Has(const std::string& name) const {
        const CZorvProperty* property = Find(name);
        return property && property->getType() != 0;
    }
    // Every property name of the list that the store holds a value for.
    std::set<std::string> Written(const std::vector<std::string>& names) const {
        std::set<std::string> written;
        for (const std::string& name : names) {
            const CZorvProperty* property = Find(name);
            if (property && property->getType() != 0) written.insert(name);
        }
        return written;
    }
    // Clears the values but keeps the entries. Called before a step, it makes Written and Has
    // report what that step wrote and not what an earlier one left behind. The elements' own
    // memory of their last values is untouched.
    void Forget(const std::vector<std::string>& names) {
        for (const std::string& name : names)
            if (CZorvProperty* property = Find(name)) property->setTypeNone();
    }
    static std::unique_ptr<CGamePlayer> Local(const std::u16string& name) {
        GameSetupSlot slot;
        slot.type = kQvHudLocalPlayerKind;
        slot.name = name;
        slot.localOrder = 0;
        return std::make_unique<CGamePlayer>(slot);
    }

    // Declared before the application, which holds a pointer to it, so the container is destroyed
    // last.
    CZorvProperties settings;
    core_test::TestApplication application;
};

// The piece-wise key of "name[" n "]" (and "name[" n "][" k "]") equals the key of the whole name, for
// indices of one and more digits and negative ones.
TEST(HudKeys, PieceWiseKeysEqualTheKeyOfTheWholeName) {
    const char* prefixes[] = {"player_armour_level[", "player_power_level[", "player_offensive_level[",
                              "player_armour_invalidate[", "speed_value[", "revs_value[", "gear_value[",
                              "speedo_invalidated[", "race_time[", "race_time_number[", "map_visibility[",
                              "mini_map_owner_position_x[", "mini_map_item_rotation[", "hud_map_item_status[",
                              "action_replay_control_command[", "player_race_position_value[",
                              "network_notification[", "powerup_shortcut[", "credits_balance_complete[", "x["};
    // Covers one digit, two digits, a sign, zero and the largest 32-bit value, which has ten
    // digits.
    const int indices[] = {1, 10, -3, 0, 2147483647};
    for (const char* prefix : prefixes)
        for (const int n : indices) {
            const std::string one = std::string(prefix) + std::to_string(n) + "]";
            EXPECT_EQ(HudKey(prefix, n), SettingKey_Compute(one.c_str(), one.size())) << one;
            // The second index runs the other way, so that every pair of digits counts.
            const int k = -n / 2;
            // The second index is half the first with the sign turned: 10 gives -5, -3 gives 1 and
            // 2147483647 gives -1073741823, so negating it can't overflow.
            const std::string two = std::string(prefix) + std::to_string(n) + "][" + std::to_string(k) + "]";
            EXPECT_EQ(HudKey(prefix, n, k), SettingKey_Compute(two.c_str(), two.size())) << two;
        }
    // A piece of length 0 leaves the key as it was.
    SettingKey key = SettingKey_Compute("abc", 3);
    const SettingKey before = key;
    EXPECT_EQ(PropKey_AppendText(key, ""), before);
}

// Stands in for one of the twelve elements and logs every call it gets, with its slot's name.
struct CallLog {
    std::vector<std::string> calls;
    // Counted in the elements' destructors, so a log has to be declared before the HUD that owns
    // the elements.
    int destroyed = 0;
};
class LoggingElement : public ILuaHudElement {
public:
    LoggingElement(std::string name, CallLog& log) : m_name(std::move(name)), m_log(log) {}
    ~LoggingElement() override { ++m_log.destroyed; }
    void Initialise() override { m_log.calls.push_back("init " + m_name); }
    void Update(CGamePlayer&, CPlayerAnnouncer& announcer) override {
        // The announcer's index goes into the line, which shows which player the call served:
        // "update speedo_hud 1" is the first one.
        m_log.calls.push_back("update " + m_name + " " + std::to_string(announcer.GetIndex()));
    }
    void UpdateAll(IHudElementHost&) override { m_log.calls.push_back("all " + m_name); }
    void Reset() override {}

private:
    std::string m_name;
    CallLog& m_log;
};

void InstallLoggingFactories(CInGameHud& hud, CallLog& log) {
    for (std::size_t slot = 0; slot < kQvHudElementCount; ++slot) {
        const std::string name = kQvHudElementNames[slot];
        // The factory is kept by the HUD and runs later, so it holds its own copy of the name. The
        // log is held by reference and must outlive the HUD.
        hud.SetElementFactory(slot, [name, &log](CInGameHud&) { return std::make_unique<LoggingElement>(name, log); });
    }
}

// With nothing hidden, the twelve slots split into eleven main elements and one replay element.
// Hiding two main names leaves 11 - 2 = 9; hiding the replay panel empties the replay list and
// leaves the main one alone.
TEST_F(HudElements, TheRulesHiddenListLeavesElementsOut) {
    struct Case {
        std::vector<std::string> hidden;
        std::size_t main, replay;
    } cases[] = {
        {{}, 11, 1},
        {{"map_hud", "triad_damage"}, 9, 1},
        {{"action_replay_control_panel"}, 11, 0},
        {{"Map_Hud", "map"}, 11, 1},  // the names are compared exactly
    };
    for (const Case& c : cases) {
        CallLog log;
        CInGameHud hud(nullptr);
        InstallLoggingFactories(hud, log);
        // The test returns true for a name to leave out. It has to be set before CreateElements,
        // which consults it while filling the two lists.
        hud.SetHiddenTest([&c](const char* name) {
            return std::find(c.hidden.begin(), c.hidden.end(), name) != c.hidden.end();
        });
        hud.CreateElements();
        EXPECT_EQ(hud.GetElements().size(), c.main) << c.hidden.size();
        EXPECT_EQ(hud.GetReplayElements().size(), c.replay) << c.hidden.size();
    }
}

// Initialise runs on the main list in creation order, then on the replay list; the frame updates each
// local player on the main list (unless its race is completed), then runs UpdateAll; the replay pass
// serves every player; a second set-up deletes the old elements before making new ones.
TEST_F(HudElements, TheControllerCallsItsElementsInOrder) {
    const auto ann = Local(u"Ann");
    const auto bea = Local(u"Bea");
    CallLog log;
    CInGameHud hud(nullptr);
    // The order of this list gives the announcers their indices: Ann is 1 and Bea is 2, as the
    // expected lines show.
    hud.CreateAnnouncers({ann.get(), bea.get()});
    InstallLoggingFactories(hud, log);
    // Hides all but three names, two from the main list and one from the replay list, which keeps
    // the expected call lists short.
    hud.SetHiddenTest([](const char* name) { return std::string(name) != "speedo_hud" &&
                                                    std::string(name) != "triad_damage" &&
                                                    std::string(name) != "action_replay_control_panel"; });
    hud.CreateElements();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"init speedo_hud", "init triad_damage",
                                                   "init action_replay_control_panel"}));
    log.calls.clear();
    // Bea's race is over, so the expected list has no "update speedo_hud 2", yet the replay pass
    // still serves her as player 2.
    bea->SetRaceCompleted(true);
    hud.Update();
    hud.UpdateReplayElements();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"update speedo_hud 1", "update triad_damage 1", "all speedo_hud",
                                                   "all triad_damage", "update action_replay_control_panel 1",
                                                   "update action_replay_control_panel 2",
                                                   "all action_replay_control_panel"}));
    hud.CreateElements();
    EXPECT_EQ(log.destroyed, 3) << "the first set-up's elements go before the second's are made";
    hud.DestroyElements();
    // Three from the first set-up and three from the second. DestroyElements empties both lists,
    // so the HUD's own destructor adds nothing to the count later.
    EXPECT_EQ(log.destroyed, 6);
    EXPECT_TRUE(hud.GetElements().empty());
    EXPECT_TRUE(hud.GetReplayElements().empty());
}

// Without a factory a slot makes its built element: a race's HUD has the order list, the status pane, the
// speedometer and the upgrade levels, which write through the frame.
TEST_F(HudElements, TheBuiltElementsRunInTheFrame) {
    const auto ann = Local(u"Ann");
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({ann.get()});
    hud.CreateElements();
    EXPECT_EQ(hud.GetElements().size(), 11u) << "power-up lists, race order, race status, speedometer, minimap, map, "
                                                 "shortcut cross, network notices, player tags, target locator, upgrade "
                                                 "levels";
    // The values go to Ann's announcer, and the speedometer reads them from there during Update.
    // The speed is cut to a whole number, 42.7 to "42", while the revs stay a float.
    hud.SetDrivingValues(ann.get(), 42.7f, 3000.0f, 2);
    hud.Update();
    EXPECT_EQ(Text("speed_value[1]"), "42");
    EXPECT_FLOAT_EQ(Find("revs_value[1]")->getFloat(), 3000.0f);
    ASSERT_NE(Find("gear_value[1]"), nullptr);
    EXPECT_EQ(std::u16string(Find("gear_value[1]")->getWideString()), u"2");
    // Speed, revs and gear all changed in this frame and share this one key, so it holds the name
    // of the last one written.
    EXPECT_EQ(Text("speedo_invalidated[1]"), "gear");
}

TEST_F(HudElements, TheSpeedometerWritesOnlyWhatChanged) {
    // Supplies the texts for the reverse and neutral gears; it has to live as long as the
    // speedometer updates that look them up.
    QV::StringTable table;
    table.SetString(u"REVERSE", u"UI_IG_REVERSE_GEAR_UCASE");
    table.SetString(u"N", u"UI_IG_NEUTRAL_GEAR_UCASE");
    const auto ann = Local(u"Ann");
    CPlayerAnnouncer announcer(1);
    const std::vector<std::string> names = {"speed_value[1]", "revs_value[1]", "gear_value[1]", "speedo_invalidated[1]"};
    // One frame's input with the names it should write. An empty text in the last three fields
    // means that value is not compared in this step. The steps build on each other, because the
    // speedometer compares with the values it last wrote.
    struct Step {
        float speed, revs;
        int gear;
        std::set<std::string> written;
        const char* speed_text;
        const char16_t* gear_text;
        const char* last;
    } steps[] = {
        // Standing in reverse at the start: the entries hold exactly that, nothing is written.
        {0.0f, 0.0f, -1, {}, "", u"", ""},
        {12.9f, 0.0f, -1, {"speed_value[1]", "speedo_invalidated[1]"}, "12", u"", "speed"},
        {12.2f, 0.0f, -1, {}, "", u"", ""},
        {-0.5f, 0.0f, 0, {"speed_value[1]", "gear_value[1]", "speedo_invalidated[1]"}, "0", u"N", "gear"},
        {30.0f, 2500.0f, 7, {"speed_value[1]", "revs_value[1]", "gear_value[1]", "speedo_invalidated[1]"}, "30", u"7",
         "gear"},
        {30.0f, 2600.0f, 7, {"revs_value[1]", "speedo_invalidated[1]"}, "", u"", "revs"},
        {30.0f, 2600.0f, -1, {"gear_value[1]", "speedo_invalidated[1]"}, "", u"REVERSE", "gear"},
    };
    CSpeedoLuaHud speedo(1);
    speedo.Initialise();
    EXPECT_TRUE(Written(names).empty()) << "Initialise publishes nothing";
    int row = 0;
    for (const Step& step : steps) {
        // Clears the store between frames, so Written shows the current frame alone. For example,
        // 12.9 writes "12", then 12.2 writes nothing since it is still 12, and -0.5 is cut towards
        // zero and writes "0".
        Forget(names);
        announcer.SetDrivingValues(step.speed, step.revs, step.gear);
        speedo.Update(*ann, announcer);
        EXPECT_EQ(Written(names), step.written) << "step " << row;
        if (*step.speed_text) {
            EXPECT_EQ(Text("speed_value[1]"), step.speed_text) << "step " << row;
        }
        if (*step.gear_text) {
            EXPECT_EQ(std::u16string(Find("gear_value[1]")->getWideString()), step.gear_text) << "step " << row;
        }
        if (*step.last) {
            // When several values change in one frame the later one overwrites this key, in the
            // order speed, revs, gear. A frame that changes speed and gear therefore ends with
            // "gear".
            EXPECT_EQ(Text("speedo_invalidated[1]"), step.last) << "step " << row;
        }
        ++row;
    }
    // An announcer outside the entries is ignored.
    CPlayerAnnouncer second(2);
    second.SetDrivingValues(99.0f, 1.0f, 3);
    Forget(names);
    speedo.Update(*ann, second);
    // A speedometer made for one player has no entry for index 2. The null result shows that the
    // name was never created, which a check for a cleared value could not tell.
    EXPECT_EQ(Find("speed_value[2]"), nullptr);
}

TEST_F(HudElements, AGearTextIsCutToThirtyOneCharacters) {
    QV::StringTable table;
    table.SetString(u"0123456789012345678901234567890123456789", u"UI_IG_REVERSE_GEAR_UCASE");
    // The text has forty characters, and the first thirty-one are kept. Reverse is gear -1 and
    // neutral is 0; gears above that are written as plain numbers and need no table.
    EXPECT_EQ(CSpeedoLuaHud::GearText(-1), u"0123456789012345678901234567890");
    EXPECT_EQ(CSpeedoLuaHud::GearText(12), u"12");
}

TEST_F(HudElements, UpgradeLevelsAreWrittenOnChangesPerPlayer) {
    // Made for two players, so indices 1 and 2 have records and 3 does not.
    CTriadDamageLuaHud triad(2);
    const std::vector<std::string> names = {
        "player_armour_level[1]",    "player_power_level[1]",      "player_offensive_level[1]",
        "player_armour_invalidate[1]", "player_power_invalidate[1]", "player_offensive_invalidate[1]",
        "player_armour_level[2]",    "player_power_level[2]",      "player_offensive_level[2]",
        "player_armour_invalidate[2]", "player_power_invalidate[2]", "player_offensive_invalidate[2]"};
    triad.Publish(1, {0, 0, 0});
    EXPECT_TRUE(Written(names).empty()) << "level 0 never writes";
    // Moves the remembered power level to 1 and then clears what it wrote, so the next call shows
    // a change from one non-zero level to another.
    triad.Publish(1, {0, 1, 0});
    Forget(names);
    triad.Publish(1, {0, 2, 0});
    EXPECT_EQ(Written(names), (std::set<std::string>{"player_power_level[1]", "player_power_invalidate[1]"}));
    EXPECT_EQ(Find("player_power_level[1]")->getU32(), 2u);
    EXPECT_TRUE(Find("player_power_invalidate[1]")->getBool());
    Forget(names);
    triad.Publish(1, {0, 2, 0});
    triad.Publish(2, {3, 0, 1});
    triad.Publish(3, {5, 5, 5});  // outside the records
    // Player 1's repeated levels write nothing. Player 2's {3, 0, 1} writes armour and offensive,
    // but not power, because its 0 equals the starting level.
    EXPECT_EQ(Written(names), (std::set<std::string>{"player_armour_level[2]", "player_armour_invalidate[2]",
                                                     "player_offensive_level[2]", "player_offensive_invalidate[2]"}));
    EXPECT_EQ(Find("player_armour_level[3]"), nullptr);
}

// Every waiting announcement of a player's announcer as "kind:text", queue by queue.
std::vector<std::string> Waiting(const CInGameHud& hud, const CGamePlayer& player) {
    // A player without an announcer gives an empty list. The text is narrowed one UTF-16 unit at a
    // time, which suits the plain ASCII names and lines used here.
    std::vector<std::string> lines;
    const CPlayerAnnouncer* announcer = hud.GetAnnouncer(&player);
    for (std::int32_t queue = 0; announcer && queue < kQvHudQueueCount; ++queue)
        for (const auto& entry : announcer->GetQueue(queue).Entries())
            lines.push_back(std::to_string(entry->GetKind()) + ":" +
                            std::string(entry->GetText().begin(), entry->GetText().end()));
    return lines;
}

// The wreck lines: who reads what, networked or not.
TEST_F(HudElements, WreckLinesGoToTheRightPlayers) {
    QV::StringTable table;
    table.SetString(u"%0 WASTED", u"UI_IG_WASTED_UCASE");
    table.SetString(u"YOU SUICIDED", u"UI_IG_YOU_SUICIDED_UCASE");
    table.SetString(u"YOU HAVE BEEN WASTED", u"UI_IG_HAVE_BEEN_WASTED_UCASE");
    table.SetString(u"You", u"UI_IG_YOU");
    const auto ann = Local(u"Ann");
    // The slot is reused for Bob without clearing the short name, so he carries "Bot" too. The
    // expected lines still call him "Bob": a player of type 2 is announced by his full name, the
    // computer player of type 3 by the short one.
    GameSetupSlot slot;
    slot.type = 3;
    slot.name = u"Bot the computer";
    slot.shortName = u"Bot";
    const auto bot = std::make_unique<CGamePlayer>(slot);
    slot.type = 2;
    slot.name = u"Bob";
    const auto bob = std::make_unique<CGamePlayer>(slot);
    // A suicide comes in two forms: no wrecker at all, or the same player as wrecker and wrecked.
    // annReads is what waits in Ann's queues afterwards, as the announcement's kind and its text.
    struct Case {
        const char* what;
        const CGamePlayer* wrecker;
        const CGamePlayer* wrecked;
        bool networked;
        std::vector<std::string> annReads;
    } cases[] = {
        {"an opponent wrecked by the local player", ann.get(), bot.get(), false, {"23:Bot WASTED"}},
        {"a local suicide", nullptr, ann.get(), false, {"13:YOU SUICIDED"}},
        {"the local player wasted", bot.get(), ann.get(), false, {"13:YOU HAVE BEEN WASTED"}},
        {"networked: the local player wrecked by Bob", bob.get(), ann.get(), true, {"33:Bob<?>You"}},
        {"networked: Bob's suicide", bob.get(), bob.get(), true, {"34:Bob"}},
        {"networked: a local suicide", ann.get(), ann.get(), true, {"13:YOU SUICIDED"}},
    };
    for (const Case& c : cases) {
        // A new HUD for each case starts with empty queues, so the lines of one case can't show up
        // in the next.
        CInGameHud hud(nullptr);
        hud.CreateAnnouncers({ann.get(), bot.get(), bob.get()});
        hud.AnnounceWasted(c.wrecker, *c.wrecked, c.networked);
        EXPECT_EQ(Waiting(hud, *ann), c.annReads) << c.what;
    }
    // The vehicle reaches the lines, and the recovery count-down, through its player.
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({ann.get(), bot.get()});
    // The argument is the wrecker and the player called on is the one wrecked, so this gives the
    // same line as the first case above.
    bot->AnnounceWreck(ann.get());
    EXPECT_EQ(Waiting(hud, *ann), (std::vector<std::string>{"23:Bot WASTED"}));
    EXPECT_EQ(ann->GetCountDown(), 0) << "none shown";
    // Setting a count both stores it in the player, where GetCountDown reads it, and queues its
    // text with the HUD's announcer.
    ann->SetCountDown(4, 25);
    EXPECT_EQ(ann->GetCountDown(), 4);
    EXPECT_EQ(hud.GetAnnouncer(ann.get())->GetQueue(8).Size(), 1u) << "\" 4\" in the recovery count-down's queue";
    ann->SetCountDown(0, 25);
    ann->ShowCountDown(25);
    EXPECT_EQ(ann->GetCountDown(), 0);
    // By now the count has gone back to 0 and been shown once more, and the recovery timer's
    // animation key holds "onPop".
    EXPECT_EQ(Text("start_animation_recovery_timer[1]"), "onPop");
}

// The map switch of a local player, and the players' local screen, which is the HUD index.
TEST_F(HudElements, TheMapSwitchFlipsThePlayersMapVisibility) {
    const auto ann = Local(u"Ann");
    const auto bea = Local(u"Bea");
    // The index is 0 until CreateAnnouncers ties the player to a HUD; after that it is the place
    // in the list counted from 1, so Bea gets 2.
    EXPECT_EQ(GamePlayer_GetLocalIndex(bea.get()), 0) << "no HUD";
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({ann.get(), bea.get()});
    EXPECT_EQ(GamePlayer_GetLocalIndex(bea.get()), 2);
    // This call can only turn the map on, which is why repeating it changes nothing, whereas
    // ToggleMap flips the current state.
    hud.ShowMapIfHidden(*bea);
    EXPECT_TRUE(Find("map_visibility[2]")->getBool());
    hud.ShowMapIfHidden(*bea);
    EXPECT_TRUE(Find("map_visibility[2]")->getBool()) << "a shown map stays";
    hud.ToggleMap(*bea);
    EXPECT_FALSE(Find("map_visibility[2]")->getBool());
    EXPECT_EQ(Find("map_visibility[1]"), nullptr) << "the other player's map is untouched";
}

// The network notices: which one shows, once per episode, and when it goes.
TEST_F(HudElements, NetworkNoticesShowByPriorityAndGoWhenTheirConditionEnds) {
    const auto ann = Local(u"Ann");
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({ann.get()});
    // The notices read this struct through the lambda, which refers to it, so changing a field
    // before an update is enough to change what that update sees.
    CNetworkMessagingLuaHud::Conditions now;
    now.networked = true;
    now.frameMs = 500;
    CNetworkMessagingLuaHud notices([&now] { return now; });
    notices.Initialise();
    const std::vector<std::string> names = {"change_text_network_notification[1]", "network_notification[1]",
                                            "hide_network_notification[1]"};
    // Each step: the conditions, then what is written ("" nothing, a code shown, "hide").
    struct Step {
        // The codes follow the conditions: lagging shows "1", the notice shows "2" and a finished
        // resync shows "3". A condition that merely continues is not written again, as the second
        // step shows.
        bool notice, resync, lag;
        const char* written;
    } steps[] = {
        {false, false, true, "1"},  {false, false, true, ""},  {true, false, true, "2"},   {false, false, false, "hide"},
        {false, false, false, ""},  {false, true, false, "3"}, {false, false, false, ""},  {false, false, true, "1"},
        // The lag ended: the hold of "3" counts on (1500 ms left, 500 per frame), then the hide, then the
        // still-shown lag notice's own hide.
        {false, false, false, ""},  {false, false, false, ""}, {false, false, false, ""}, {false, false, false, "hide"},
        {false, false, false, "hide"}, {false, false, false, ""},
    };
    int row = 0;
    for (const Step& step : steps) {
        now.notice = step.notice;
        now.resyncDone = step.resync;
        now.lagging = step.lag;
        // Without this the flags of an earlier step would still be set, and a step that should
        // write nothing could not be told from one that wrote.
        Forget(names);
        CPlayerAnnouncer& announcer = *hud.GetAnnouncer(ann.get());
        notices.Update(*ann, announcer);
        const std::string expected = step.written;
        if (expected.empty()) {
            EXPECT_TRUE(Written(names).empty()) << "row " << row;
        } else if (expected == "hide") {
            EXPECT_TRUE(Find("hide_network_notification[1]")->getBool()) << "row " << row;
            // Hiding writes a boolean to the key that carries the notice's code when one is shown,
            // so the type tells the two uses apart.
            EXPECT_EQ(Find("change_text_network_notification[1]")->getType(), kQvPropertyType_Bool) << "row " << row;
        } else {
            EXPECT_EQ(Text("change_text_network_notification[1]"), expected) << "row " << row;
            EXPECT_TRUE(Find("network_notification[1]")->getBool()) << "row " << row;
            // Showing a notice also writes false to the hide flag; otherwise a hide from an
            // earlier notice would still stand beside the new one.
            EXPECT_FALSE(Find("hide_network_notification[1]")->getBool()) << "row " << row;
        }
        ++row;
    }
    // Outside a network race nothing is written.
    now.networked = false;
    // Lagging would show a notice in a network race, so the silence can come only from the
    // networked flag.
    now.lagging = true;
    Forget(names);
    notices.Update(*ann, *hud.GetAnnouncer(ann.get()));
    EXPECT_TRUE(Written(names).empty());
}

// The rules as the status pane reads them: only the timer.
class TimerRules : public ICurrentGameRules {
public:
    // Registers itself as the current rules for as long as it lives. A test declares it as a
    // local, so it is unregistered before TearDown destroys the status pane, the HUD and the
    // players.
    TimerRules() { ICurrentGameRules::Set(this); }
    ~TimerRules() override { ICurrentGameRules::Set(nullptr); }
    void SetUpPlayer(CGameRulesPlayerState*) override {}
    CGameRulesPlayerState* FindPlayer(std::int32_t) override { return nullptr; }
    std::int32_t GetTimerMs() override { return timerMs; }
    void SetTimerMs(std::int32_t) override {}
    void SetTimerActive(bool) override {}
    void GetGameRaceOption(const char*, QV::CDataObject*) override {}
    bool GetRespawnPowerups() override { return false; }
    bool CanGoNegativeToRepair() override { return true; }
    void RemoveSpecialObject(QV::Lump*) override {}
    // A negative time stands for no timer, which the pane shows as the infinity sign.
    std::int32_t timerMs = -1;
};

// A race of the given slots through the player manager (no vehicles), with a HUD over it.
class RaceStatus : public HudElements {
protected:
    // Builds the slots first, because CreatePlayers takes no arguments and finds them through the
    // application. The HUD then needs the players, and the status pane needs the HUD.
    void Race(std::vector<std::int32_t> kinds) {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            GameSetupSlot slot;
            slot.type = kinds[i];
            // Names the players P1, P2 and so on by adding to the character '1', which gives a
            // single digit for up to nine slots.
            slot.name = u"P" + std::u16string(1, static_cast<char16_t>(u'1' + i));
            // Human slots get local order 0 and the others -1, so a race here is meant to have one
            // human.
            slot.localOrder = kinds[i] == kQvSlotHuman ? 0 : -1;
            slot.playerNumber = static_cast<std::int32_t>(i + 1);
            setup.participants.push_back(slot);
        }
        application.gameSetup = &setup;
        players = std::make_unique<CGamePlayerManager>();
        players->CreatePlayers();
        hud = std::make_unique<CInGameHud>(players.get());
        hud->CreateAnnouncers(players->GetAllPlayers());
        status = std::make_unique<CRaceStatusLuaHud>(*hud);
    }
    // Destroys in the reverse order of Race: the pane refers to the HUD, and the HUD was given the
    // player manager.
    void TearDown() override {
        status.reset();
        hud.reset();
        players.reset();
        application.gameSetup = nullptr;
    }
    // The tests put the human slot first, so this is the local player whose index 1 appears in the
    // property names.
    CGamePlayer& First() { return *players->GetAllPlayers().front(); }
    void Step() { status->Update(First(), *hud->GetAnnouncer(&First())); }
    std::u16string Wide(const std::string& name) const {
        const CZorvProperty* property = Find(name);
        return property && property->getWideString() ? property->getWideString() : u"(none)";
    }
    void SetPlayerBool(const char* name, bool value) {
        RecordedProperties_SetBool(First().GetProperties(), RecordedProperties_Key(name), value);
    }

    GameSetupData setup;
    std::unique_ptr<CGamePlayerManager> players;
    std::unique_ptr<CInGameHud> hud;
    std::unique_ptr<CRaceStatusLuaHud> status;
};

// The timer publishes on each new whole second: the infinity sign once while absent, "mm:ss" with the
// minutes unbounded, "collect" whenever it went up.
TEST_F(RaceStatus, TheTimerPublishesWholeSecondsAndCollectsOnGains) {
    TimerRules rules;
    Race({kQvSlotHuman});
    const std::vector<std::string> names = {"race_time[1]", "race_time_number[1]", "player_status_timer_set_visibility[1]",
                                            "status_pane_session_timer_invalidate[1]", "player_status_timer_invalidate[1]",
                                            "status_pane_item_set_animation[1]"};
    // Each row goes on from the one before. 125500 ms is 125 whole seconds, 2 x 60 + 5, so
    // "02:05"; 125999 is still 125 and publishes nothing; 7500000 gives 7500 seconds, "125:00".
    struct Case {
        std::int32_t ms;
        const char16_t* text;  // null: nothing published
        std::int32_t number;
        bool visible, collect;
    } cases[] = {
        {-1, u"\u221E", -1, false, false},
        {-1, nullptr, 0, false, false},
        {125500, u"02:05", 125, true, true},
        {125999, nullptr, 0, false, false},
        {124999, u"02:04", 124, true, false},
        {7500000, u"125:00", 7500, true, true},
        {5000, u"00:05", 5, true, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        // The position is set so that its own first write does not show "collect".
        RecordedProperties_SetS32(First().GetProperties(), RecordedProperties_Key("position"), 0);
        Forget(names);
        rules.timerMs = c.ms;
        Step();
        if (!c.text) {
            EXPECT_FALSE(Has("race_time[1]")) << "row " << row;
        } else {
            EXPECT_EQ(Wide("race_time[1]"), c.text) << "row " << row;
            EXPECT_EQ(Find("race_time_number[1]")->getS32(), c.number) << "row " << row;
            EXPECT_EQ(Find("player_status_timer_set_visibility[1]")->getBool(), c.visible) << "row " << row;
            EXPECT_EQ(Has("status_pane_session_timer_invalidate[1]"), c.visible) << "row " << row;
            EXPECT_TRUE(Find("player_status_timer_invalidate[1]")->getBool()) << "row " << row;
            // Going from no timer (-1) to 125 seconds counts as a gain, as does the jump from 124
            // to 7500. A timer that runs down publishes its text without the animation.
            EXPECT_EQ(Text("status_pane_item_set_animation[1]"), c.collect ? "collect" : "(none)") << "row " << row;
        }
        ++row;
    }
}

TEST_F(RaceStatus, PositionHighlightAndGlowDriveThePaneAnimation) {
    Race({kQvSlotHuman, 3, 3, 3});
    status->Initialise();
    EXPECT_EQ(Text("status_pane_item_set_animation[1]"), "default");
    // No "position" yet: -1 published (as unsigned) with "collect", since -1 is below the initial 0.
    Step();
    EXPECT_EQ(Find("player_race_position_value[1]")->getU32(), 4294967295u);
    EXPECT_EQ(Text("status_pane_item_set_animation[1]"), "collect");
    EXPECT_EQ(Wide("number_of_wasted_complete[1]"), u"3/3") << "three others, none with an intact vehicle";
    const auto key = RecordedProperties_Key("position");
    struct PositionStep {
        std::int32_t position;
        bool written;
        const char* animation;
    } positions[] = {{4, true, "(none)"}, {4, false, "(none)"}, {2, true, "collect"}, {3, true, "(none)"}};
    // A smaller number is a better place and plays "collect": 4 to 2 does, 2 to 3 does not. The
    // first 4 follows the published -1, so it is written without the animation, and the repeated 4
    // is not written at all.
    for (const PositionStep& step : positions) {
        RecordedProperties_SetS32(First().GetProperties(), key, step.position);
        Forget({"status_pane_item_set_animation[1]", "player_race_position_value[1]"});
        Step();
        EXPECT_EQ(Text("status_pane_item_set_animation[1]"), step.animation) << step.position;
        EXPECT_EQ(Has("player_race_position_value[1]"), step.written) << step.position;
    }
    // Glow, then a highlight while glowing, then the glow ends, then the highlight ends.
    struct GlowStep {
        bool highlight, glowing;
        const char* animation;
    } glows[] = {{false, true, "glowing_red"}, {true, true, "foxed"}, {true, false, "foxed"}, {false, false, "default"}};
    // The animation key is not cleared between these steps, so the "foxed" of the third one may be
    // the value left by the second. A highlight takes precedence over the glow.
    for (const GlowStep& step : glows) {
        SetPlayerBool("hud_highlight", step.highlight);
        SetPlayerBool("hud_glowing", step.glowing);
        Step();
        EXPECT_EQ(Text("status_pane_item_set_animation[1]"), step.animation) << step.highlight << step.glowing;
    }
}

TEST_F(RaceStatus, ScoresCreditsAndPedsArePublished) {
    TimerRules rules;
    Race({kQvSlotHuman});
    // One property serves for both scores, first as a narrow and then as a wide string; the pane
    // publishes both as wide strings.
    CZorvProperty score;
    score.setString("12 pts");
    RecordedProperties_SetValue(First().GetProperties(), RecordedProperties_Key("score1"), score);
    score.setWideString(u"x2");
    RecordedProperties_SetValue(First().GetProperties(), RecordedProperties_Key("score2"), score);
    hud->GetAnnouncer(&First())->SetDisplayedCredits(149.9f);
    // A positive display timer marks a credits change still being announced, which holds the
    // balance back. Setting it to -1 below lets the next step publish 149.9 as 149.
    First().SetCreditsDisplayTimer(0.5f);
    Step();
    EXPECT_EQ(Wide("player_score1[1]"), u"12 pts");
    EXPECT_EQ(Wide("player_score2[1]"), u"x2");
    EXPECT_TRUE(Find("player_status_main_invalidate[1]")->getBool());
    EXPECT_EQ(Wide("number_of_wasted_complete[1]"), u"0/0") << "a race of one";
    EXPECT_EQ(Find("credits_balance_complete[1]"), nullptr) << "not while a credits change is announced";
    First().SetCreditsDisplayTimer(-1.0f);
    Forget({"player_score1[1]"});
    Step();
    EXPECT_EQ(Find("credits_balance_complete[1]")->getS32(), 149);
    EXPECT_FALSE(Has("player_score1[1]")) << "an unchanged score is not written again";

    // A transient animation is shown once with its group's invalidation; half a request is left alone.
    const std::vector<std::string> transient = {"status_pane_item_set_transient_animation[1]", "bonus_group_invalidate[1]"};
    // A request needs both parts. The group's name also forms the key of its invalidation, so
    // "bonus_group" leads to "bonus_group_invalidate[1]".
    struct Request {
        const char* group;
        const char* animation;
        bool shown;
    } requests[] = {{"", "spin", false}, {"bonus_group", "", false}, {"bonus_group", "spin", true}};
    for (const Request& request : requests) {
        Forget(transient);
        First().SetStatusPanePendingAnimation(request.group, request.animation);
        Step();
        EXPECT_EQ(Written(transient).size(), request.shown ? 2u : 0u) << request.group << "/" << request.animation;
        // The request with a group but no animation stays pending, and the next one replaces it.
        // The one without a group already reads as empty.
        EXPECT_EQ(First().GetStatusPane().empty(), request.shown || !*request.group) << "cleared only when shown";
    }
    EXPECT_EQ(Text("status_pane_item_set_transient_animation[1]"), "spin");
    Forget(transient);
    Step();
    EXPECT_TRUE(Written(transient).empty()) << "each request is shown once";

    // Nine present less one excluded gives the total of 8, and the three marked give the first
    // number, so the text is "3/8". The key has no player index, since UpdateAll writes it for the
    // whole HUD.
    CPedCounter peds;
    for (int i = 0; i < 9; ++i) peds.AddPresent();
    peds.AddExcluded();
    for (int i = 0; i < 3; ++i) peds.AddMarked();
    hud->SetPedCounter(&peds);
    status->UpdateAll(*hud);
    EXPECT_EQ(Wide("number_of_peds_complete"), u"3/8");
}

}  // namespace
