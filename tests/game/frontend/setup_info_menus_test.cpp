// The setup info with the real menu library: the first load makes it the listener of the UI host, the
// menu pass delivers the loaded values and later changes, the nag setting shows the saving indicator, and
// the safe border reaches the menus' margins.
#include "game/core/core_test_support.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <mutex>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/ui/qv_Zorv.h"
#include "game/core/CGameUI.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/tuning/tuning_test_support.h"

namespace {

CZorvPropertyIndex MenusKey(const char* name) { return qv_CrcKey_Continue(name, 0); }

// The game's script context is there: the first load builds the script-filled parameter objects.
class SetupInfoWithMenus : public qv_tuningtest::TuningTest {
protected:
    SetupInfoWithMenus() {
        ui.Start();
        ui.GetWrapper()->MarkStarted();
        application.gameUI = &ui;
        application.settings = ui.GetProperties();
        application.profiles[0] = {&options, &slot};
        ProfileSlot_SetLeaveMeAlone(slot, true);
        ProfileSlot_SetSafeBorderX(slot, 0.0f);
        ProfileSlot_SetSafeBorderY(slot, 20.0f);
        setup = std::make_unique<CGameSetupInfo>();
        setup->LoadFromProfile(true, false);
        ui.PostUpdate();  // every loaded value reaches the handler
    }
    CZorvProperty* Property(const char* name) { return ui.GetProperty(MenusKey(name)); }
    std::string MenusRun(const char* chunk) { return core_test::MenusRun(ui, chunk); }
    int SavingCalls() {
        QV::CLua* lua = ui.GetLuaContext();
        std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
        lua_State* L = lua->GetLuaState();
        lua_getglobal(L, "saving_calls");
        const int calls = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return calls;
    }

    CConfig config;
    core_test::TestApplication application{&config};
    CGameUI ui;
    QV::CDataObject options;
    QV::CDataObject slot;
    std::unique_ptr<CGameSetupInfo> setup;
};

TEST_F(SetupInfoWithMenus, TheMenuPassDeliversTheLoadAndEveryLaterChange) {
    EXPECT_EQ(Property("number_ai_cars")->getS32(), 5) << "\"ai_cars\" starts on and sets the count";
    EXPECT_TRUE(setup->raceOptions.cops);
    Property("number_ai_cars")->setS32(3);
    ui.PostUpdate();
    EXPECT_EQ(Property("number_ai_cars")->getS32(), 5);
    Property("ai_cars")->setBool(false);
    ui.PostUpdate();
    EXPECT_EQ(Property("number_ai_cars")->getS32(), 0);
    EXPECT_FALSE(Property("cops")->getBool());
    EXPECT_FALSE(setup->raceOptions.cops);
}

TEST_F(SetupInfoWithMenus, FlippingTheNagShowsTheSavingIndicatorAndSavesOnce) {
    ASSERT_EQ(ui.GetLuaContext()->parseStream(
                  "call_backs = { saving_start = function() saving_calls = (saving_calls or 0) + 1 end }"),
              0);
    const int savesAfterLoad = application.saves;
    Property("car_nag")->setBool(false);  // what the slot already says: nothing happens
    ui.PostUpdate();
    EXPECT_EQ(SavingCalls(), 0);
    EXPECT_EQ(application.saves, savesAfterLoad);
    Property("car_nag")->setBool(true);
    ui.PostUpdate();
    EXPECT_EQ(SavingCalls(), 1);
    EXPECT_EQ(application.saves, savesAfterLoad + 1);
    EXPECT_FALSE(ProfileSlot_GetLeaveMeAlone(slot));
}

TEST_F(SetupInfoWithMenus, TheSafeBorderGivesTheMenusHalfOfEachSide) {
    Property("safe_border_x")->setFloat(40.0f);
    ui.PostUpdate();
    const float* margins = ui.GetCore()->GetSafeBorder();
    EXPECT_EQ(margins[0], 20.0f);
    EXPECT_EQ(margins[1], 10.0f);
    EXPECT_EQ(margins[2], 20.0f);
    EXPECT_EQ(margins[3], 10.0f);
    EXPECT_FLOAT_EQ(ProfileSlot_GetSafeBorderX(slot), 40.0f);
}

TEST_F(SetupInfoWithMenus, AnEmergencyExitDisablesTheMenusUnlessItHoldsFalse) {
    const struct {
        const char* what;
        void (*write)(CZorvProperty&);
        bool enabled;
    } cases[] = {
        {"true", [](CZorvProperty& p) { p.setBool(true); }, false},
        {"false", [](CZorvProperty& p) { p.setBool(false); }, true},
        {"a number", [](CZorvProperty& p) { p.setS32(0); }, false},
        {"false again", [](CZorvProperty& p) { p.setBool(false); }, true},
        {"a text", [](CZorvProperty& p) { p.setString("no"); }, false},
    };
    for (const auto& c : cases) {
        c.write(*Property("emergency_exit"));
        ui.PostUpdate();
        EXPECT_EQ(ui.GetCore()->GetEnableFlag(), c.enabled) << c.what;
    }
}

// The menus read and write the game rules' parameters through the module the first load publishes; the
// starting credit the settings set is there, as the unsigned number it is.
TEST_F(SetupInfoWithMenus, TheRulesParametersAreAModuleOfTheMenus) {
    Property("starting_credit")->setU32(2500);
    ui.PostUpdate();
    EXPECT_EQ(MenusRun("local p = require('game_rules_parameters')\n"
                       "assert(p.starting_credit == 2500, tostring(p.starting_credit))\n"
                       "assert(p.unknown == nil)\n"
                       "p.starting_credit = 4000 p.rounds = 3 p.label = 'cup' p.on = true p.ratio = 0.5\n"
                       "kept = p"),
              "");
    CGameSetupInfo::RulesParameters& map = *setup->GetRulesParameters();
    EXPECT_EQ(map["starting_credit"]->getType(), kQvPropertyType_U32);
    EXPECT_EQ(map["starting_credit"]->getU32(), 4000u);
    EXPECT_EQ(map["rounds"]->getType(), kQvPropertyType_S32);
    EXPECT_EQ(std::string(map["label"]->getText()), "cup");
    EXPECT_TRUE(map["on"]->getBool());
    EXPECT_FLOAT_EQ(map["ratio"]->getFloat(), 0.5f);
    EXPECT_NE(MenusRun("kept.rounds = {}"), "") << "a table is no parameter";
    EXPECT_EQ(MenusRun("kept.rounds = nil"), "");
    EXPECT_EQ(map.count("rounds"), 0u);
    // The module is the global of its name too: an automated run's game settings are written through it.
    EXPECT_EQ(MenusRun("assert(game_rules_parameters == kept) game_rules_parameters.laps = 1"), "");
    ASSERT_EQ(map.count("laps"), 1u);
    EXPECT_EQ(map["laps"]->getS32(), 1);

    // Once the setup info is gone the module is unloaded and a kept table reaches nothing.
    setup.reset();
    EXPECT_EQ(MenusRun("assert(package.loaded.game_rules_parameters == nil and game_rules_parameters == nil)\n"
                       "assert(kept.starting_credit == nil) kept.starting_credit = 1"),
              "");
}

TEST_F(SetupInfoWithMenus, AGoneSetupInfoIsNoLongerTold) {
    setup.reset();
    Property("ai_cars")->setBool(false);
    ui.PostUpdate();  // under the address sanitizer a stale listener would fail here
    EXPECT_EQ(Property("number_ai_cars")->getS32(), 5) << "nobody follows the switch any more";
}

}  // namespace
