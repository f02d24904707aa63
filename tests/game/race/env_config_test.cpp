// The environment configuration: the module option and the module table's closures, "EnvironmentConfig"
// and its configurations, copies from script values, and Lua values that outlive the manager.
#include "game/race/config/CLuaEnvConfigManager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include <lua.hpp>

#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/stack/qv_LuaStack.h"

namespace {

// Publishes one manager to the script context of the base fixture. The manager is a member of this
// class, so at the end of a test it is destroyed before the base's members, and Lua values that
// refer to it may live a little longer.
class EnvConfig : public qv_luacontext::ContextTest {
protected:
    // Both steps are needed: the first makes the global "EnvironmentConfig", the second makes
    // "environment_config", which modules pass to module() as an option.
    EnvConfig() {
        manager = std::make_unique<CLuaEnvConfigManager>();
        CLuaEnvConfigManager::Publish(lua, manager.get());
        CLuaEnvConfigManager::RegisterOption(lua, manager.get());
    }

    // The environment module of a level: declares itself with the option and names its environment.
    void Module(const std::string& level, const std::string& body) {
        // For the level "town" the script is stored under levels\town\environment.lua and declares
        // itself as levels.town.environment, the dotted name that require is given. The two
        // spellings have to match, or require would not find it.
        Script("levels\\" + level + "\\environment.lua",
               "module('levels." + level + ".environment', environment_config)\n" + body);
    }
    // "return <expression>" through tostring, or "error: <text>".
    std::string Eval(const std::string& expression) {
        std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
        return qv_luatest::EvalIn(lua.GetLuaState(), expression);
    }

    std::unique_ptr<CLuaEnvConfigManager> manager;
};

TEST_F(EnvConfig, AModuleNamesTheConfigurationOfTheCurrentNameThroughItsTable) {
    Module("town", "name = 'Town Centre'\nother = 5\n");
    // The name has to be set before require runs, because the option files the configuration under
    // the current name and not under the level's: the town module ends up as "urban".
    manager->SetCurrentName("urban");
    ASSERT_EQ(lua.require("levels.town.environment"), 0) << Printed();
    // Stops the test here if nothing was made, since the next line dereferences the result.
    ASSERT_NE(manager->Find("urban"), nullptr);
    EXPECT_EQ(manager->Find("urban")->name, u"Town Centre");
    EXPECT_EQ(manager->GetCount(), 1u);
    // The module's own fields are the configuration's: "name" in any case, nothing else.
    EXPECT_EQ(Eval("package.loaded['levels.town.environment'].name"), "Town Centre");
    EXPECT_EQ(Eval("type(package.loaded['levels.town.environment'].NAME)"), "userdata") << "a widestr";
    EXPECT_EQ(Eval("package.loaded['levels.town.environment'].other"), "nil");
    EXPECT_EQ(Eval("package.loaded['levels.town.environment']"), "placeholder");

    // "EnvironmentConfig" looks configurations up by name and counts them; an unknown name makes none.
    EXPECT_EQ(Eval("EnvironmentConfig.urban.name"), "Town Centre");
    EXPECT_EQ(Eval("#EnvironmentConfig"), "1");
    EXPECT_EQ(Eval("EnvironmentConfig.desert"), "nil");
    EXPECT_EQ(Eval("#EnvironmentConfig"), "1");
    EXPECT_EQ(Eval("EnvironmentConfig"), "EnvironmentConfig");
    EXPECT_EQ(Eval("EnvironmentConfig.urban"), "placeholder");
    EXPECT_EQ(Eval("EnvironmentConfig.urban.colour"), "nil");
    // Assignments to the global are ignored; a configuration takes its name.
    EXPECT_EQ(Eval("(function() EnvironmentConfig.desert = 1 return EnvironmentConfig.desert end)()"), "nil");
    // Eval puts "return" in front of its text, so an assignment has to be wrapped in a function
    // that is called on the spot.
    EXPECT_EQ(Eval("(function() EnvironmentConfig.urban.Name = 'Old Town' return EnvironmentConfig.urban.name end)()"),
              "Old Town");
    EXPECT_EQ(manager->Find("urban")->name, u"Old Town");
}

// Both modules load under the current name "desert", so the second finds the first one's
// configuration and writes over its name: the count stays 1 and "Quarry" remains.
TEST_F(EnvConfig, TwoModulesUnderOneNameShareItsConfigurationAndTheLaterNameWins) {
    Module("dunes", "name = 'Dunes'\n");
    Module("quarry", "name = 'Quarry'\n");
    manager->SetCurrentName("desert");
    ASSERT_EQ(lua.require("levels.dunes.environment"), 0) << Printed();
    ASSERT_EQ(lua.require("levels.quarry.environment"), 0) << Printed();
    EXPECT_EQ(manager->GetCount(), 1u);
    EXPECT_EQ(manager->Find("desert")->name, u"Quarry");
}

TEST_F(EnvConfig, TheOptionTakesATableAndScriptsMakeEmptyObjects) {
    EXPECT_NE(Eval("environment_config(5)").find("expected table"), std::string::npos);
    EXPECT_EQ(Eval("CLuaEnvConfig().name"), "");
    EXPECT_EQ(Eval("#CLuaEnvConfigManager()"), "0");
}

// ReadFrom always takes the value off the stack here, whether it can use it or not, so a caller
// never has to pop it. The target is written only when the value is a configuration, and then with
// all that is checked, name and text.
TEST_F(EnvConfig, AConfigurationIsCopiedFromAScriptValueAndAnythingElseLeavesTheTarget) {
    CLuaEnvConfig* source = manager->FindOrCreate("urban");
    source->name = u"Urban";
    source->text = "kept";
    // The test works on the Lua stack directly instead of through Eval, so it has to hold the lock
    // itself.
    std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
    QV::CLuaStack stack(lua.GetLuaState());
    CLuaEnvConfig target;
    target.name = u"Before";
    // Tries nil, a number and an empty table in turn. The table matters most: it could pass for an
    // object, but it is not a configuration and must not blank the target.
    for (int kind = 0; kind < 3; ++kind) {
        if (kind == 0) lua_pushnil(stack.getState());
        if (kind == 1) lua_pushnumber(stack.getState(), 3);
        if (kind == 2) lua_newtable(stack.getState());
        CLuaEnvConfig::ReadFrom(stack, target);
        EXPECT_EQ(stack.size(), 0) << "the value is taken, kind " << kind;
        EXPECT_EQ(target.name, u"Before") << kind;
    }
    CLuaEnvConfig::PushCell(stack.getState(), source);
    CLuaEnvConfig::ReadFrom(stack, target);
    EXPECT_EQ(target.name, u"Urban");
    EXPECT_EQ(target.text, "kept");
    EXPECT_EQ(stack.size(), 0);
}

TEST_F(EnvConfig, ValuesThatOutliveTheManagerTakeAndGiveNothing) {
    Module("town", "name = 'Town'\n");
    manager->SetCurrentName("urban");
    ASSERT_EQ(lua.require("levels.town.environment"), 0) << Printed();
    // Stores the configuration and the module table in Lua globals while the manager is alive, so
    // both can still be reached after it is gone.
    ASSERT_EQ(Eval("(function() kept = EnvironmentConfig.urban module_table = package.loaded['levels.town.environment'] "
                   "return true end)()"),
              "true");
    manager.reset();
    // Two kinds of survivors behave differently: objects handed to scripts raise an error when
    // used, while the module table quietly reads as nil and drops what is assigned to it.
    EXPECT_NE(Eval("kept.name").find("Attempt to call null object"), std::string::npos);
    EXPECT_NE(Eval("#EnvironmentConfig").find("Attempt to call null object"), std::string::npos);
    EXPECT_EQ(Eval("module_table.name"), "nil");
    EXPECT_EQ(Eval("(function() module_table.name = 'x' return module_table.name end)()"), "nil");
    EXPECT_EQ(Eval("(function() environment_config({}) return 1 end)()"), "1") << "the option does nothing";
}

}  // namespace
