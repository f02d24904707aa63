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
#include "game/hud/CInGameHud.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/hud/ILuaHudElement.h"
#include "game/hud/elements/CSpeedoLuaHud.h"
#include "game/hud/elements/CTriadDamageLuaHud.h"
#include "game/players/CGamePlayer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

class HudElements : public ::testing::Test {
protected:
    void SetUp() override { application.settings = &settings; }

    CZorvProperty* Find(const std::string& name) const {
        return settings.findProperty(SettingKey_Compute(name.c_str(), name.size()));
    }
    std::string Text(const std::string& name) const {
        const CZorvProperty* property = Find(name);
        return property && property->getString() ? property->getString() : "(none)";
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
    const int indices[] = {1, 10, -3, 0, 2147483647};
    for (const char* prefix : prefixes)
        for (const int n : indices) {
            const std::string one = std::string(prefix) + std::to_string(n) + "]";
            EXPECT_EQ(HudKey(prefix, n), SettingKey_Compute(one.c_str(), one.size())) << one;
            const std::string two = std::string(prefix) + std::to_string(n) + "][" + std::to_string(n + 1) + "]";
            EXPECT_EQ(HudKey(prefix, n, n + 1), SettingKey_Compute(two.c_str(), two.size())) << two;
        }
    // A piece of length 0 leaves the key as it was.
    SettingKey key = SettingKey_Compute("abc", 3);
    const SettingKey before = key;
    EXPECT_EQ(PropKey_AppendText(key, ""), before);
}

// Stands in for one of the twelve elements and logs every call it gets, with its slot's name.
struct CallLog {
    std::vector<std::string> calls;
    int destroyed = 0;
};
class LoggingElement : public ILuaHudElement {
public:
    LoggingElement(std::string name, CallLog& log) : m_name(std::move(name)), m_log(log) {}
    ~LoggingElement() override { ++m_log.destroyed; }
    void Initialise() override { m_log.calls.push_back("init " + m_name); }
    void Update(CGamePlayer&, CPlayerAnnouncer& announcer) override {
        m_log.calls.push_back("update " + m_name + " " + std::to_string(announcer.GetIndex()));
    }
    void UpdateAll(CInGameHud&) override { m_log.calls.push_back("all " + m_name); }
    void Reset() override {}

private:
    std::string m_name;
    CallLog& m_log;
};

void InstallLoggingFactories(CInGameHud& hud, CallLog& log) {
    for (std::size_t slot = 0; slot < kQvHudElementCount; ++slot) {
        const std::string name = kQvHudElementNames[slot];
        hud.SetElementFactory(slot, [name, &log](CInGameHud&) { return std::make_unique<LoggingElement>(name, log); });
    }
}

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
    hud.CreateAnnouncers({ann.get(), bea.get()});
    InstallLoggingFactories(hud, log);
    hud.SetHiddenTest([](const char* name) { return std::string(name) != "speedo_hud" &&
                                                    std::string(name) != "triad_damage" &&
                                                    std::string(name) != "action_replay_control_panel"; });
    hud.CreateElements();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"init speedo_hud", "init triad_damage",
                                                   "init action_replay_control_panel"}));
    log.calls.clear();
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
    EXPECT_EQ(log.destroyed, 6);
    EXPECT_TRUE(hud.GetElements().empty());
    EXPECT_TRUE(hud.GetReplayElements().empty());
}

// Without a factory a slot makes its built element: a race's HUD has the speedometer and the upgrade
// levels, which write through the frame.
TEST_F(HudElements, TheBuiltElementsRunInTheFrame) {
    const auto ann = Local(u"Ann");
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({ann.get()});
    hud.CreateElements();
    EXPECT_EQ(hud.GetElements().size(), 2u);
    hud.SetDrivingValues(ann.get(), 42.7f, 3000.0f, 2);
    hud.Update();
    EXPECT_EQ(Text("speed_value[1]"), "42");
    EXPECT_FLOAT_EQ(Find("revs_value[1]")->getFloat(), 3000.0f);
    ASSERT_NE(Find("gear_value[1]"), nullptr);
    EXPECT_EQ(std::u16string(Find("gear_value[1]")->getWideString()), u"2");
    EXPECT_EQ(Text("speedo_invalidated[1]"), "gear");
}

TEST_F(HudElements, TheSpeedometerWritesOnlyWhatChanged) {
    QV::StringTable table;
    table.SetString(u"REVERSE", u"UI_IG_REVERSE_GEAR_UCASE");
    table.SetString(u"N", u"UI_IG_NEUTRAL_GEAR_UCASE");
    const auto ann = Local(u"Ann");
    CPlayerAnnouncer announcer(1);
    const std::vector<std::string> names = {"speed_value[1]", "revs_value[1]", "gear_value[1]", "speedo_invalidated[1]"};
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
            EXPECT_EQ(Text("speedo_invalidated[1]"), step.last) << "step " << row;
        }
        ++row;
    }
    // An announcer outside the entries is ignored.
    CPlayerAnnouncer second(2);
    second.SetDrivingValues(99.0f, 1.0f, 3);
    Forget(names);
    speedo.Update(*ann, second);
    EXPECT_EQ(Find("speed_value[2]"), nullptr);
}

TEST_F(HudElements, AGearTextIsCutToThirtyOneCharacters) {
    QV::StringTable table;
    table.SetString(u"0123456789012345678901234567890123456789", u"UI_IG_REVERSE_GEAR_UCASE");
    EXPECT_EQ(CSpeedoLuaHud::GearText(-1), u"0123456789012345678901234567890");
    EXPECT_EQ(CSpeedoLuaHud::GearText(12), u"12");
}

TEST_F(HudElements, UpgradeLevelsAreWrittenOnChangesPerPlayer) {
    CTriadDamageLuaHud triad(2);
    const std::vector<std::string> names = {
        "player_armour_level[1]",    "player_power_level[1]",      "player_offensive_level[1]",
        "player_armour_invalidate[1]", "player_power_invalidate[1]", "player_offensive_invalidate[1]",
        "player_armour_level[2]",    "player_power_level[2]",      "player_offensive_level[2]",
        "player_armour_invalidate[2]", "player_power_invalidate[2]", "player_offensive_invalidate[2]"};
    triad.Publish(1, {0, 0, 0});
    EXPECT_TRUE(Written(names).empty()) << "level 0 never writes";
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
    EXPECT_EQ(Written(names), (std::set<std::string>{"player_armour_level[2]", "player_armour_invalidate[2]",
                                                     "player_offensive_level[2]", "player_offensive_invalidate[2]"}));
    EXPECT_EQ(Find("player_armour_level[3]"), nullptr);
}

}  // namespace
