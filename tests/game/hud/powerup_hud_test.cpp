// The power-up icons the HUD publishes: list entries, icon states, counts, fuses, selection and removal,
// as the menu reads them back from the property store; the player keys of the set-up; and the order of the
// names the menu asks for. Instances are made by hand (no vehicle), as the holders would leave them; the
// type blocks register in the tuning fixture's game script context.
#include <gtest/gtest.h>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/core_test_support.h"
#include "game/core/current_race_double.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/hud/HudLua.h"
#include "game/hud/elements/CPowerUpLuaHud.h"
#include "game/players/CGamePlayer.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/tuning/tuning_test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace {

class PowerupHud : public qv_tuningtest::TuningTest {
protected:
    void SetUp() override {
        application.settings = settings.get();
        qv_Time_SetMechanicsMs(1000);
    }
    void TearDown() override { qv_Time_SetMechanicsMs(0); }

    CZorvProperty* Find(const std::string& name) const {
        return settings->findProperty(SettingKey_Compute(name.c_str(), name.size()));
    }
    std::string Text(const std::string& name) const {
        const CZorvProperty* property = Find(name);
        return property && property->getType() != 0 && property->getString() ? property->getString() : "(none)";
    }
    bool True(const std::string& name) const {
        const CZorvProperty* property = Find(name);
        return property && property->getType() != 0 && property->getBool();
    }
    // A fresh store, so that the next update shows only what it wrote.
    void ForgetAll() {
        settings = std::make_unique<CZorvProperties>();
        application.settings = settings.get();
    }

    static std::unique_ptr<CGamePlayer> Local(std::int32_t number) {
        GameSetupSlot slot;
        slot.type = kQvHudLocalPlayerKind;
        slot.name = u"P" + std::u16string(1, char16_t(u'0' + number));
        slot.playerNumber = number;
        return std::make_unique<CGamePlayer>(slot);
    }
    CPowerupType* Type(const std::string& name, std::int32_t kind, std::int32_t cap = -1) {
        types.push_back(std::make_unique<CPowerupType>(nullptr, name));
        CPowerupType* type = types.back().get();
        type->parameters.Kind = kind;
        type->parameters.Cap = cap;
        type->parameters.Duration = kind == kPowerupTimed ? 10.0f : -1.0f;
        return type;
    }
    CPowerupTypeInstance* Held(CPowerupType* type, float startTime, std::int32_t activations = 0) {
        instances.push_back(std::make_unique<CPowerupTypeInstance>(type, nullptr, QV::CDataObject(), instances.size()));
        CPowerupTypeInstance* instance = instances.back().get();
        instance->active = true;
        instance->activations = activations;
        instance->realStartTime = startTime;
        return instance;
    }

    std::unique_ptr<CZorvProperties> settings = std::make_unique<CZorvProperties>();
    core_test::TestApplication application;
    std::vector<std::unique_ptr<CPowerupType>> types;
    std::vector<std::unique_ptr<CPowerupTypeInstance>> instances;
};

// The set-up makes one icon list per local player: keyed 1, 2, 3 in a network race (one machine's
// screens), by race number otherwise, each list emptied through its own key.
TEST_F(PowerupHud, TheSetUpKeysEachLocalPlayersLists) {
    const auto a = Local(4), b = Local(6), c = Local(7);
    for (const bool networked : {true, false}) {
        ForgetAll();
        core_test::CurrentRaceDouble race(7, networked);
        CInGameHud hud(nullptr);
        hud.CreateAnnouncers({a.get(), b.get(), c.get()});
        CPowerUpLuaHud element(hud);
        element.Initialise();
        const std::vector<std::int32_t> expected = networked ? std::vector<std::int32_t>{1, 2, 3}
                                                             : std::vector<std::int32_t>{4, 6, 7};
        std::vector<std::int32_t> keys;
        for (const auto& [key, icons] : element.GetPlayers()) keys.push_back(key);
        EXPECT_EQ(keys, expected) << networked;
        for (const std::int32_t key : expected) {
            const std::string k = "[" + std::to_string(key) + "]";
            EXPECT_TRUE(True("fixed_list_reset" + k)) << key;
            EXPECT_TRUE(True("scrollable_list_reset" + k)) << key;
            EXPECT_EQ(Text("fixed_list_invalidate_power_up" + k), "reset");
            EXPECT_EQ(Text("scrollable_list_invalidate_power_up" + k), "reset");
        }
        EXPECT_FALSE(True("fixed_list_reset[5]"));
    }
}

// An instant power-up shows up in the fixed list with "collect" now and "fire" to follow; a counted one
// goes to both lists, and its count falling fires it, rebuilds the list and shows the new count; its end
// postpones "exhaust" and takes it off the scrollable list by name.
TEST_F(PowerupHud, IconsFollowTheirPowerupsFromPickUpToTheEnd) {
    const auto a = Local(1);
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({a.get()});
    CPowerUpLuaHud element(hud);
    element.Initialise();
    ForgetAll();

    CPowerupTypeInstance* bomb = Held(Type("BOMB", kPowerupInstant), 1.0f);
    CPowerupTypeInstance* mines = Held(Type("MINES", kPowerupActivated, 3), 2.0f, 3);
    element.UpdateInstances(1, {bomb, mines});
    EXPECT_EQ(Text("set_power_up_icon_state[BOMB][1]"), "collect");
    EXPECT_EQ(Text("set_postponed_power_up_icon_state[BOMB][1]"), "fire");
    EXPECT_EQ(Text("scrollable_list_add_power_up[1]"), "MINES");
    EXPECT_EQ(Text("fixed_list_add_power_up[1]"), "MINES") << "the fixed list gets every power-up";
    EXPECT_EQ(Text("change_power_up_text[MINES][1]"), "3");
    EXPECT_EQ(Text("set_power_up_icon_state[MINES][1]"), "default");
    EXPECT_TRUE(True("powerup_picked_at_least_once[1][BOMB]"));
    ASSERT_EQ(element.GetPlayers().at(1)->size(), 2u);

    // A still frame writes nothing.
    ForgetAll();
    element.UpdateInstances(1, {bomb, mines});
    EXPECT_EQ(Text("change_power_up_text[MINES][1]"), "(none)");
    EXPECT_EQ(Text("set_power_up_icon_state[MINES][1]"), "(none)");

    mines->activations = 2;
    element.UpdateInstances(1, {bomb, mines});
    EXPECT_EQ(Text("change_power_up_text[MINES][1]"), "2");
    EXPECT_EQ(Text("set_power_up_icon_state[MINES][1]"), "default") << "fire, then back to the default";
    EXPECT_EQ(Text("set_postponed_power_up_icon_state[MINES][1]"), "");
    EXPECT_TRUE(True("scrollable_list_update_power_up[1]"));

    // Selected at capacity: the state that follows is "overCapacity".
    mines->activations = 3;
    mines->selected = true;
    element.UpdateInstances(1, {bomb, mines});
    EXPECT_EQ(Text("set_postponed_power_up_icon_state[MINES][1]"), "overCapacity");
    EXPECT_EQ(Text("scrollable_list_current_selected_power_up[1]"), "MINES");

    ForgetAll();
    mines->active = false;
    element.UpdateInstances(1, {bomb, mines});
    EXPECT_EQ(Text("set_postponed_power_up_icon_state[MINES][1]"), "exhaust");
    EXPECT_EQ(Text("scrollable_list_remove_power_up[1]"), "MINES");
    EXPECT_EQ(element.GetPlayers().at(1)->count("MINES"), 0u);

    // The instant one ends: "exhaust" at once (its duration is not set, so not 0), the fixed list
    // rebuilds, and the record goes at the end of the update.
    ForgetAll();
    bomb->active = false;
    element.UpdateInstances(1, {bomb, mines});
    EXPECT_EQ(Text("set_power_up_icon_state[BOMB][1]"), "exhaust");
    EXPECT_EQ(Text("fixed_list_remove_power_up[1]"), "(none)") << "the fixed list is rebuilt, not told a name";
    EXPECT_TRUE(True("fixed_list_update_power_up[1]"));
    EXPECT_TRUE(element.GetPlayers().at(1)->empty());
}

// A timed power-up shows its fuse only once its time falls below what it started with, and a new pick-up
// while it runs sets the icon up again; a charged one with no cap never shows a fuse.
TEST_F(PowerupHud, FusesFollowTheTimeLeft) {
    const auto a = Local(1);
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({a.get()});
    CPowerUpLuaHud element(hud);
    element.Initialise();
    ForgetAll();

    CPowerupTypeInstance* shield = Held(Type("SHIELD", kPowerupTimed), 1.0f);
    shield->endTime = 11000;  // 10 s from now
    shield->remainingAtStart = 10.0f;
    CPowerupTypeInstance* boost = Held(Type("BOOST", kPowerupMomentary, 0), 2.0f);
    boost->charge = 5000;
    element.UpdateInstances(1, {shield, boost});
    EXPECT_TRUE(True("set_power_up_icon_show_fuse[SHIELD][1]"));
    EXPECT_EQ(Find("change_power_up_state[SHIELD][1]"), nullptr);

    qv_Time_SetMechanicsMs(6000);
    boost->charge = 2000;
    element.UpdateInstances(1, {shield, boost});
    ASSERT_NE(Find("change_power_up_state[SHIELD][1]"), nullptr);
    EXPECT_FLOAT_EQ(Find("change_power_up_state[SHIELD][1]")->getFloat(), 0.5f);
    EXPECT_EQ(Find("change_power_up_state[BOOST][1]"), nullptr) << "no cap, no fuse";

    ForgetAll();
    shield->endTime = 20000;
    element.UpdateInstances(1, {shield, boost});
    EXPECT_EQ(Text("fixed_list_add_power_up[1]"), "SHIELD") << "picked up again";
    EXPECT_FLOAT_EQ(Find("change_power_up_state[SHIELD][1]")->getFloat(), 1.4f);
}

// Losing everything at once takes each icon off the list it was in.
TEST_F(PowerupHud, NoPowerupsLeftRemovesEveryIcon) {
    const auto a = Local(2);
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({a.get()});
    CPowerUpLuaHud element(hud);
    element.Initialise();
    element.UpdateInstances(2, {Held(Type("BOMB", kPowerupInstant), 1.0f), Held(Type("MINES", kPowerupActivated), 2.0f, 1)});
    ForgetAll();
    element.UpdateInstances(2, {});
    EXPECT_EQ(Text("fixed_list_remove_power_up[2]"), "BOMB");
    EXPECT_EQ(Text("scrollable_list_remove_power_up[2]"), "MINES");
    EXPECT_TRUE(True("scrollable_list_update_power_up[2]"));
    EXPECT_TRUE(element.GetPlayers().at(2)->empty());
    // Nothing at all before the set-up, and nothing for a key without lists.
    element.UpdateInstances(9, {Held(Type("NUKE", kPowerupInstant), 3.0f)});
    EXPECT_EQ(element.GetPlayers().count(9), 0u);
}

// The menu's list order: the selected name first, those after it, then those before it; the fixed list
// gets the others, without timed power-ups of no duration; a HUD index without a player gets nothing.
TEST_F(PowerupHud, TokensStartAtTheSelectedPowerup) {
    CPowerupTypeInstance* a = Held(Type("A", kPowerupActivated), 1.0f, 1);
    CPowerupTypeInstance* b = Held(Type("B", kPowerupActivated), 2.0f, 1);
    CPowerupTypeInstance* c = Held(Type("C", kPowerupMomentary), 3.0f);
    CPowerupTypeInstance* timed = Held(Type("T", kPowerupTimed), 4.0f);
    CPowerupType* flash = Type("F", kPowerupTimed);
    flash->parameters.Duration = 0.0f;
    CPowerupTypeInstance* zero = Held(flash, 5.0f);
    const std::vector<CPowerupTypeInstance*> held{a, b, c, timed, zero};
    EXPECT_EQ(CPowerUpLuaHud::OrderTokens(held, true), (std::vector<std::string>{"A", "B", "C"}));
    b->selected = true;
    EXPECT_EQ(CPowerUpLuaHud::OrderTokens(held, true), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(CPowerUpLuaHud::OrderTokens(held, false), (std::vector<std::string>{"T"}));
    c->active = false;
    EXPECT_EQ(CPowerUpLuaHud::OrderTokens(held, true), (std::vector<std::string>{"B", "A"}));

    const auto one = Local(1);
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({one.get()});
    CPowerUpLuaHud element(hud);
    EXPECT_TRUE(element.GetPowerupTokens(true, 2).empty());
    EXPECT_TRUE(element.GetPowerupTokens(false, 1).empty()) << "a player without a vehicle holds nothing";
}

// The menu's object: both arguments of the token call may be left out, `set_active` switches the pass
// off, and the global goes with the element; the power-up lists are the controller's first element.
TEST_F(PowerupHud, TheLuaObjectLivesWithTheElement) {
    QV::CLua menus;
    Hud_SetMenusLua(&menus);
    const auto run = [&menus](const std::string& text) {
        QV::CStack stack(menus);
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        std::string error;
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, base);
        return error;
    };
    const auto one = Local(1);
    {
        CInGameHud hud(nullptr);
        hud.CreateAnnouncers({one.get()});
        auto element = std::make_unique<CPowerUpLuaHud>(hud);
        element->Initialise();
        EXPECT_EQ(run("assert(#power_up_lua_hud:get_powerup_tokens() == 0) "
                      "assert(#power_up_lua_hud:get_powerup_tokens(true) == 0) "
                      "assert(#power_up_lua_hud:get_powerup_tokens(false, 3) == 0)"),
                  "");
        EXPECT_EQ(run("power_up_lua_hud:set_active(false)"), "");
        EXPECT_FALSE(element->IsActive());
        EXPECT_NE(run("power_up_lua_hud.set_active(true)").find("method set_active in class PowerupShortcutLuaHud"),
                  std::string::npos);
        element.reset();
        EXPECT_EQ(run("assert(power_up_lua_hud == nil)"), "");

        hud.CreateElements();
        ASSERT_FALSE(hud.GetElements().empty());
        EXPECT_NE(dynamic_cast<CPowerUpLuaHud*>(hud.GetElements().front().get()), nullptr);
        EXPECT_EQ(run("assert(power_up_lua_hud ~= nil)"), "");
    }
    Hud_SetMenusLua(nullptr);
}

}  // namespace
