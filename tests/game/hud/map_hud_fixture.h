// What the minimap and full map tests share: the menus' property store and Lua state, and a race seen
// the way the elements' passes see it (players, owners, checkpoints and special objects by address).
#pragma once

#include <gtest/gtest.h>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/hud/HudLua.h"
#include "game/hud/ILuaHudElement.h"
#include "game/hud/map/CLuaMapHeightIndicator.h"
#include "game/hud/map/MapLuaHudCommonTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace map_hud_test {

// Stand-ins for the addresses of players, lumps and objects (compared only, never read).
inline const void* Address(int n) {
    static char storage[256];
    return &storage[n];
}

class MapHudFixture : public ::testing::Test {
protected:
    // Before the elements of a derived fixture are made, so that they publish their Lua objects.
    MapHudFixture() {
        application.settings = settings.get();
        Hud_SetMenusLua(&lua);
    }
    ~MapHudFixture() override { Hud_SetMenusLua(nullptr); }

    CZorvProperty* Find(const std::string& name) const {
        return settings->findProperty(SettingKey_Compute(name.c_str(), name.size()));
    }
    // The property, made when absent.
    CZorvProperty* Make(const std::string& name) const {
        return Hud_PropertyByKey(SettingKey_Compute(name.c_str(), name.size()));
    }
    bool Has(const std::string& name) const {
        const CZorvProperty* property = Find(name);
        return property && property->getType() != 0;
    }
    float Float(const std::string& name) const { return Has(name) ? Find(name)->getFloat() : -12345.0f; }
    std::int32_t S32(const std::string& name) const { return Has(name) ? Find(name)->getS32() : -12345; }
    std::uint32_t U32(const std::string& name) const { return Has(name) ? Find(name)->getU32() : 12345u; }
    bool Bool(const std::string& name) const { return Has(name) && Find(name)->getBool(); }
    std::string Text(const std::string& name) const { return Has(name) ? Find(name)->getString() : "(none)"; }
    // A fresh store: what the next frame writes is all there is.
    void ForgetAll() {
        settings = std::make_unique<CZorvProperties>();
        application.settings = settings.get();
    }

    // Runs a chunk in the menus' state: "" or the error text.
    std::string Run(const std::string& text) {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        std::string error;
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, base);
        return error;
    }
    // Every result of a call, each through tostring, joined by ",".
    std::string Results(const std::string& call) {
        return Eval("(function(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end "
                    "return table.concat(t, ',') end)(" + call + ")");
    }
    std::string Eval(const std::string& expression) {
        EXPECT_EQ(Run("result = tostring(" + expression + ")"), "") << expression;
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        lua_getglobal(L, "result");
        std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
        lua_pop(L, 1);
        return value;
    }

    // A player with a vehicle at a point, facing +z.
    static MapHudPlayer Player(int n, qvV3 position, std::int32_t kind = 1) {
        MapHudPlayer player;
        player.id = Address(n);
        player.lump = Address(100 + n);
        player.token = n;
        player.kind = kind;
        player.position = position;
        return player;
    }
    static MapHudCheckpoint Checkpoint(int n, qvV3 position, bool planar = true) {
        MapHudCheckpoint checkpoint;
        checkpoint.lump = Address(20 + n);
        checkpoint.number = n;
        checkpoint.planar = planar;
        checkpoint.position = position;
        return checkpoint;
    }
    static MapHudObject Object(int n, std::int32_t kind, qvV3 position = {}) {
        return {Address(60 + n), kind, position, {0.0f, 0.0f, 1.0f}};
    }
    // The bands (-INF, -5), (-5, 5), (5, +INF).
    static std::shared_ptr<CLuaMapHeightIndicator> ThreeBands() {
        auto setup = std::make_shared<CLuaMapHeightIndicator>();
        const float big = 3.4028235e38f;
        for (const auto& [low, high] : std::vector<std::pair<float, float>>{{-big, -5.0f}, {-5.0f, 5.0f}, {5.0f, big}})
            setup->bands.push_back(std::make_shared<CLuaMapHeightPair>(CLuaMapHeightPair::Make(low, high)));
        return setup;
    }

    std::unique_ptr<CZorvProperties> settings = std::make_unique<CZorvProperties>();
    core_test::TestApplication application;
    QV::CLua lua;
    CInGameHud hud{nullptr};
};

}  // namespace map_hud_test
