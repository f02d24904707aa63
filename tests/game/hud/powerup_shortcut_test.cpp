// The power-up shortcut cross: each slot's state from what the player holds and can pay, the animation
// handshake with the menu, the slot names from and to the profile, and the menu object's answers beside
// the power-up lists' object of the same class name.
#include <gtest/gtest.h>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/hud/HudLua.h"
#include "game/hud/elements/CPowerUpLuaHud.h"
#include "game/hud/elements/CPowerupShortcutLuaHud.h"
#include "game/players/CGamePlayer.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/profile/CPowerupShortcuts.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CSaveSlot.h"
#include "game/tuning/tuning_test_support.h"

#include <memory>
#include <string>

namespace {

class PowerupShortcut : public qv_tuningtest::TuningTest {
protected:
    void SetUp() override {
        application.settings = &settings;
        application.profileManager = &profiles;
        Hud_SetMenusLua(&menus);
        profiles.Fetch({0, u"", 1});
        qv_Time_SetMechanicsMs(1000);
    }
    void TearDown() override {
        Hud_SetMenusLua(nullptr);
        qv_Time_SetMechanicsMs(0);
    }
    CZorvProperty* Property(const std::string& name) {
        CZorvProperty* property = settings.findProperty(SettingKey_Compute(name.c_str(), name.size()));
        return property;
    }
    std::string Text(const std::string& name) {
        const CZorvProperty* property = Property(name);
        return property && property->getType() != 0 && property->getString() ? property->getString() : "(none)";
    }
    PlayerProfile::CSaveSlot* Save() { return profiles.FindActiveProfile(0)->GetActiveSlot(); }
    std::string RunMenus(const std::string& text) {
        QV::CStack stack(menus);
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        std::string error;
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, base);
        return error;
    }
    static std::unique_ptr<CGamePlayer> Local() {
        GameSetupSlot slot;
        slot.type = kQvHudLocalPlayerKind;
        slot.name = u"Ann";
        slot.playerNumber = 1;
        return std::make_unique<CGamePlayer>(slot);
    }

    CZorvProperties settings;
    core_test::TestApplication application;
    PlayerProfile::CPDManager profiles;
    QV::CLua menus;
};

// Available: held (with time left for timed and charged kinds, activations left for counted ones).
// Affordable: priced and paid for by the credits, or held at capacity.
TEST_F(PowerupShortcut, SlotStatesFollowWhatIsHeldAndWhatCanBePaid) {
    CPowerupType counted(nullptr, "MINES");
    counted.parameters.Kind = kPowerupActivated;
    counted.parameters.Cap = 2;
    CPowerupType timed(nullptr, "SHIELD");
    timed.parameters.Kind = kPowerupTimed;
    timed.parameters.Cap = -1;
    CPowerupTypeInstance mines(&counted, nullptr, QV::CDataObject());
    CPowerupTypeInstance shield(&timed, nullptr, QV::CDataObject());
    shield.endTime = 1000;  // no time left
    struct Case {
        const char* what;
        const CPowerupTypeInstance* held;
        std::int32_t activations, price, credits, state;
    } cases[] = {
        {"held and paid", &mines, 1, 100, 100, 1},
        {"held, short of credits", &mines, 1, 100, 99, 2},
        {"held at capacity pays for itself", &mines, 2, 500, 0, 1},
        {"held with nothing left", &mines, 0, 100, 500, 3},
        {"not held, paid", nullptr, 0, 100, 150, 3},
        {"not held, no price", nullptr, 0, -1, 100000, 4},
        {"timed with no time left", &shield, 0, 100, 0, 4},
    };
    for (const Case& c : cases) {
        mines.activations = c.activations;
        EXPECT_EQ(CPowerupShortcutLuaHud::SlotState(c.held, c.price, c.credits), c.state) << c.what;
    }
}

// The set-up reads the profile's slots into the slot properties; a state is published with its
// animations and the invalidate; the same state again writes nothing once the menu consumed it, and is
// written again while it has not. Slots are saved to the profile, 1 to 4 only.
TEST_F(PowerupShortcut, SlotsComeFromTheProfileAndHandTheirStateToTheMenu) {
    ASSERT_NE(Save(), nullptr);
    Save()->GetShortcuts().SetDirection(1, "NITRO");
    const auto ann = Local();
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({ann.get()});
    CPowerupShortcutLuaHud cross(hud);
    cross.Initialise();
    EXPECT_EQ(Text("powerup_shortcut[2][1]"), "NITRO");
    EXPECT_EQ(Text("powerup_shortcut[1][1]"), "(none)") << "an empty slot writes nothing";
    ASSERT_EQ(cross.GetPlayerSlots().size(), 1u);
    ASSERT_EQ(cross.GetPlayerSlots()[0].size(), 4u);

    cross.PublishHighlight(1, 2, 1);
    cross.PublishState(1, 2, 1);
    EXPECT_EQ(Text("pup_shortcut_cross_icon_set_highlight_animation[1][2]"), "highlight_available_affordable");
    EXPECT_EQ(Text("pup_shortcut_cross_icon_set_animation[1][2]"), "available_affordable");
    EXPECT_TRUE(Property("pup_shortcut_cross_icon_invalidate[1][2]")->getBool());

    // The menu consumed it: the same state writes nothing.
    Property("pup_shortcut_cross_icon_invalidate[1][2]")->setBool(false);
    Property("pup_shortcut_cross_icon_set_animation[1][2]")->setString("seen");
    cross.PublishHighlight(1, 2, 1);
    cross.PublishState(1, 2, 1);
    EXPECT_EQ(Text("pup_shortcut_cross_icon_set_animation[1][2]"), "seen");
    EXPECT_FALSE(Property("pup_shortcut_cross_icon_invalidate[1][2]")->getBool());
    // Not consumed: written again, the invalidate raised afresh.
    Property("pup_shortcut_cross_icon_invalidate[1][2]")->setBool(true);
    cross.PublishState(1, 2, 1);
    EXPECT_EQ(Text("pup_shortcut_cross_icon_set_animation[1][2]"), "available_affordable");
    EXPECT_TRUE(Property("pup_shortcut_cross_icon_invalidate[1][2]")->getBool());
    // Outside the player's slots nothing is written.
    cross.PublishState(1, 5, 2);
    cross.PublishState(2, 1, 2);
    EXPECT_EQ(Text("pup_shortcut_cross_icon_set_animation[1][5]"), "(none)");
    EXPECT_EQ(Text("pup_shortcut_cross_icon_set_animation[2][1]"), "(none)");

    // A slot name without a definition leaves the slot alone.
    hud.CreateElements();
    Property("pup_shortcut_cross_icon_set_animation[1][2]")->setString("seen");
    hud.Update();
    EXPECT_EQ(Text("pup_shortcut_cross_icon_set_animation[1][2]"), "seen");

    EXPECT_TRUE(CPowerupShortcutLuaHud::CommitToProfile(1, 3, "nitro"));
    EXPECT_EQ(Save()->GetShortcuts().GetDirection(2), "nitro");
    EXPECT_FALSE(CPowerupShortcutLuaHud::CommitToProfile(1, 5, "nuke"));
    EXPECT_FALSE(CPowerupShortcutLuaHud::CommitToProfile(1, 0, "nuke"));
    EXPECT_FALSE(CPowerupShortcutLuaHud::CommitToProfile(2, 1, "nuke")) << "no profile of a second local player";
}

// Both elements register the same class name; each object keeps its own methods. A player index outside
// the local players buys nothing; a name without a definition has empty details.
TEST_F(PowerupShortcut, BothObjectsOfTheSharedClassNameKeepTheirOwnMethods) {
    const auto ann = Local();
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({ann.get()});
    CPowerUpLuaHud lists(hud);
    CPowerupShortcutLuaHud cross(hud);
    lists.Initialise();
    cross.Initialise();
    EXPECT_EQ(RunMenus("assert(#power_up_lua_hud:get_powerup_tokens() == 0) "
                       "assert(power_up_shortcut_lua_hud:get_force_hand_brake() == false) "
                       "assert(power_up_shortcut_lua_hud:get_force_hand_brake(2) == false) "
                       "assert(power_up_shortcut_lua_hud:activate_powerup_shortcut(2, 'NITRO', false, false) == false) "
                       "assert(power_up_shortcut_lua_hud:activate_powerup_shortcut(1, 'NITRO', false, false) == false) "
                       "local text, price, amount, kind = power_up_shortcut_lua_hud:get_powerup_details('NOTHING') "
                       "assert(text == '' and price == 0 and amount == 0 and kind == 0) "
                       "assert(power_up_shortcut_lua_hud:get_substitue_powerup('NITRO') == nil) "
                       "power_up_shortcut_lua_hud:show_message(9, 'UI_X')"),
              "");
    EXPECT_NE(RunMenus("power_up_lua_hud:get_force_hand_brake()"), "") << "the lists' object has no shortcut methods";
    EXPECT_NE(RunMenus("power_up_shortcut_lua_hud:get_powerup_tokens()"), "");
    EXPECT_EQ(RunMenus("power_up_lua_hud:set_active(false) power_up_shortcut_lua_hud:set_active(false)"), "");
    EXPECT_FALSE(lists.IsActive());
    EXPECT_FALSE(cross.IsActive());
}

}  // namespace
