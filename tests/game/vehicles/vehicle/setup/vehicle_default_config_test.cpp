// The vehicles' default configuration: the module "vehicles.default_config" hands its table to
// "simple_config"; the lists (one name or a table of names), the forces (numbers or booleans), the decal and
// fire fields made where missing, the strict table's log, a second hand-over, a module that fails, and the
// unload that lets a later load read the module again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/lua_context_support.h"
#include "game/core/network/ScriptTable.h"
#include "game/vehicles/vehicle/setup/VehicleDefaultConfig.h"
#include "support/system/log_capture.h"

namespace {

using Names = std::vector<std::string>;

// Tests write the module's text first and load afterwards. The helpers below look straight into
// the Lua state the fixture shares with the config, so they see what a load or a destruction
// leaves behind.
class DefaultConfigTest : public qv_luacontext::ContextTest {
protected:
    void Module(const std::string& text) { Script("vehicles\\default_config.lua", text); }
    // The config comes back even when Load was expected to fail, so a test can ask its getters
    // afterwards. The caller owns it, and letting it go is what unloads the module.
    std::unique_ptr<VehicleDefaultConfig> LoadConfig(bool expected = true) {
        auto config = std::make_unique<VehicleDefaultConfig>();
        EXPECT_EQ(config->Load(&lua), expected);
        return config;
    }
    // The module has an entry among the loaded ones (its result, or true).
    bool IsLoaded() {
        // `require` keeps its results in the registry's "_LOADED" table, so looking there tells
        // whether the next `require` would run the module again.
        lua_State* L = lua.GetLuaState();
        lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
        lua_getfield(L, -1, "vehicles.default_config");
        const bool loaded = !lua_isnil(L, -1);
        // Two values were pushed, the table and its entry; both go, so the stack is left as it was
        // found.
        lua_pop(L, 2);
        return loaded;
    }
    bool IsGlobalNil(const char* name) {
        lua_State* L = lua.GetLuaState();
        lua_getglobal(L, name);
        const bool nil = lua_isnil(L, -1);
        lua_pop(L, 1);
        return nil;
    }
};

TEST_F(DefaultConfigTest, ListsTakeOneNameOrATablesNamesAndForcesTakeNumbersAndBooleans) {
    // Only one named entry stands in the mixed table: Lua gives no fixed order for several of
    // them, while 'c' after 'a' and 'b' can be relied on.
    Module("simple_config{_NAME = 'vehicles.default_config', explosions = 'boom',"
           " stolen_explosions = {'a', 'b', extra = 'c'}, default_world_collision_effect = {'sparks'},"
           " default_object_collision_effect = 7, world_collision_force = true, object_collision_force = 2.5}");
    const auto config = LoadConfig();
    EXPECT_EQ(config->GetExplosions(), Names{"boom"}) << "one string: a list of one";
    EXPECT_EQ(config->GetStolenExplosions(), (Names{"a", "b", "c"})) << "array entries, then the others";
    EXPECT_EQ(config->GetDefaultWorldCollisionEffects(), Names{"sparks"});
    EXPECT_TRUE(config->GetDefaultObjectCollisionEffects().empty()) << "a number is no name";
    EXPECT_EQ(config->GetWorldCollisionForce(), 1.0f) << "true";
    EXPECT_EQ(config->GetObjectCollisionForce(), 2.5f);
    CLuaSimpleScript* table = config->GetTable();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->IsStrict());
    // The decal and fire fields the module left out are there, empty.
    for (const char* field : {"fire_effect", "decal_images_tile_x", "decal_soot_colour", "default_collision_effect"}) {
        bool found = false;
        // The flag tells a field that is there but empty from one that is missing; the value
        // itself is not looked at.
        table->FindField(field, &found);
        EXPECT_TRUE(found) << field;
    }
}

TEST_F(DefaultConfigTest, MissingKeysReadAsNothingAndTheStrictTableLogsEachRead) {
    Module("simple_config{_NAME = 'vehicles.default_config', fire_effect = 'flames'}");
    // Capturing starts before the load, so the counts hold whether a field is read in Load or by a
    // getter.
    qv_test::LogCapture log;
    const auto config = LoadConfig();
    EXPECT_TRUE(config->GetExplosions().empty());
    EXPECT_EQ(config->GetWorldCollisionForce(), 0.0f);
    EXPECT_EQ(log.Count("Script access error 'vehicles.default_config' Invalid field 'explosions'"), 1);
    EXPECT_EQ(log.Count("Script access error 'vehicles.default_config' Invalid field 'world_collision_force'"), 1);
    EXPECT_EQ(log.Count("Invalid field 'fire_effect'"), 0) << "the module's own field";
    EXPECT_EQ(ScriptTable_GetField(config->GetTable(), "fire_effect")->GetString(), "flames") << "kept as given";
}

TEST_F(DefaultConfigTest, ASecondHandOverReplacesTheTableAndLaterAssignmentsAreCaptured) {
    // The force is set after its table was handed over and still counts as 4, so the values are
    // taken once the module has run, not at the call of simple_config.
    Module("local first = {explosions = 'old'} simple_config(first)"
           " local second = {explosions = 'new'} simple_config(second)"
           " second.world_collision_force = 4");
    const auto config = LoadConfig();
    EXPECT_EQ(config->GetExplosions(), Names{"new"});
    EXPECT_EQ(config->GetWorldCollisionForce(), 4.0f);
}

TEST_F(DefaultConfigTest, AModuleThatFailsLeavesEmptyListsWithTheLuaLayersMessage) {
    // The hand-over succeeds before the error is raised, so the table is already known when the
    // module fails and has to be dropped again.
    Module("simple_config{explosions = 'never'} error('the defaults are broken')");
    const auto failing = LoadConfig(false);
    EXPECT_NE(Printed().find("the defaults are broken"), std::string::npos) << Printed();
    EXPECT_TRUE(failing->GetExplosions().empty()) << "not taken half way";
    EXPECT_EQ(failing->GetTable(), nullptr);
    ClearPrinted();
    Script("vehicles\\missing_other.lua", "");
    // With its file gone the module cannot be found at all, a different failure from one that
    // breaks while running.
    std::remove(qv_luacontext::ToDisk("vehicles\\default_config.lua").c_str());
    const auto missing = LoadConfig(false);
    EXPECT_TRUE(missing->GetExplosions().empty());
    EXPECT_EQ(missing->GetTable(), nullptr);
    EXPECT_FALSE(Printed().empty()) << "the Lua layer reports the missing module";
}

TEST_F(DefaultConfigTest, DestructionUnloadsTheModuleByItsOwnNameSoALaterLoadRunsItAgain) {
    // `loads` is a global of the Lua state and outlives the unload, so each run of the text shows:
    // 'run1', then 'run2'. The table carries no _NAME, so the unload cannot depend on one.
    Module("loads = (loads or 0) + 1 simple_config{explosions = 'run' .. loads}");
    auto config = LoadConfig();
    EXPECT_EQ(config->GetExplosions(), Names{"run1"});
    EXPECT_TRUE(IsLoaded());
    config.reset();
    EXPECT_FALSE(IsLoaded());
    EXPECT_TRUE(IsGlobalNil("simple_config")) << "no handler left that names a freed object";
    config = LoadConfig();
    EXPECT_EQ(config->GetExplosions(), Names{"run2"}) << "required afresh";
}

}  // namespace
