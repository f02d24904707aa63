// The tags over the other players' vehicles: which are shown (distance, depth, player kind), where (the
// projected point's offset from the view's centre), the invalidation that follows every write, and the
// display names the menu fetches, shortened by the game parameters.
#include <gtest/gtest.h>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/hud/HudLua.h"
#include "game/hud/elements/CPlayerIdentifierLuaHud.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"

#include <memory>
#include <string>

namespace {

class PlayerIdentifier : public ::testing::Test {
protected:
    void SetUp() override {
        application.settings = settings.get();
        Hud_SetMenusLua(&lua);
    }
    void TearDown() override {
        Hud_SetMenusLua(nullptr);
        application.gameSetup = nullptr;
    }
    CZorvProperty* Find(const std::string& name) const {
        return settings->findProperty(SettingKey_Compute(name.c_str(), name.size()));
    }
    bool Has(const std::string& name) const {
        const CZorvProperty* property = Find(name);
        return property && property->getType() != 0;
    }
    void ForgetAll() {
        settings = std::make_unique<CZorvProperties>();
        application.settings = settings.get();
    }
    std::string Run(const std::string& text) {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        std::string error;
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, base);
        return error;
    }

    std::unique_ptr<CZorvProperties> settings = std::make_unique<CZorvProperties>();
    core_test::TestApplication application;
    QV::CLua lua;
};

// A tag is shown up to 100 units away in front of the camera, never for a hidden player; a shown tag's
// position is its offset from the view's centre (the halves of the view's whole pixels), and every
// write is followed by the invalidation.
TEST_F(PlayerIdentifier, TagsShowCloseVisiblePlayersAtTheirOffsetFromTheCentre) {
    CInGameHud hud(nullptr);
    CPlayerIdentifierLuaHud element(hud);
    element.Initialise();
    struct Case {
        const char* what;
        bool hidden;
        float distance;
        HudProjection projected;
        bool shown;
        float x, y;
    } cases[] = {
        {"at the centre", false, 10.0f, {640.0f, 360.0f, 5.0f, 1280, 720}, true, 0.0f, 0.0f},
        {"exactly 100 away", false, 100.0f, {700.0f, 300.0f, 5.0f, 1280, 720}, true, 60.0f, -60.0f},
        {"an odd width halves to 640", false, 1.0f, {641.0f, 361.0f, 1.0f, 1281, 721}, true, 1.0f, 1.0f},
        {"100.01 away", false, 100.01f, {640.0f, 360.0f, 5.0f, 1280, 720}, false, 0.0f, 0.0f},
        {"on the camera plane", false, 10.0f, {640.0f, 360.0f, 0.0f, 1280, 720}, false, 0.0f, 0.0f},
        {"behind the camera", false, 10.0f, {640.0f, 360.0f, -3.0f, 1280, 720}, false, 0.0f, 0.0f},
        {"a computer player or cop", true, 10.0f, {640.0f, 360.0f, 5.0f, 1280, 720}, false, 0.0f, 0.0f},
        {"no view (zeros)", false, 10.0f, {}, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ForgetAll();
        element.PlaceTag(1, 3, c.hidden, c.distance, c.projected);
        ASSERT_TRUE(Has("player_identifier_item_visibility[1][3]")) << c.what;
        EXPECT_EQ(Find("player_identifier_item_visibility[1][3]")->getBool(), c.shown) << c.what;
        EXPECT_TRUE(Find("player_identifier_item_invalidate[1][3]")->getBool()) << c.what;
        EXPECT_EQ(Has("player_identifier_item_position_x[1][3]"), c.shown) << c.what;
        if (!c.shown) continue;
        EXPECT_FLOAT_EQ(Find("player_identifier_item_position_x[1][3]")->getFloat(), c.x) << c.what;
        EXPECT_FLOAT_EQ(Find("player_identifier_item_position_y[1][3]")->getFloat(), c.y) << c.what;
    }
}

// The frame tags every other player for each HUD player (a player without a vehicle stays hidden); the
// menu's names are the display names, shortened by the player when they are too long.
TEST_F(PlayerIdentifier, TheFrameAndTheNames) {
    GameSetupData setup;
    const char16_t* names[] = {u"Ann", u"Abcdefghijklmnopqrstuvwxy", u"Abcdefghijklmnopqrs", u"Dee"};
    const std::int32_t kinds[] = {kQvSlotHuman, 2, 3, 4};
    for (int n = 0; n < 4; ++n) {
        GameSetupSlot slot;
        slot.type = kinds[n];
        slot.name = names[n];
        slot.shortName = slot.name;
        slot.localOrder = n == 0 ? 0 : -1;
        slot.playerNumber = n + 1;
        setup.participants.push_back(slot);
    }
    application.gameSetup = &setup;
    CGamePlayerManager players;
    players.CreatePlayers();
    CInGameHud hud(&players);
    hud.CreateAnnouncers(players.GetAllPlayers());
    hud.CreateElements();
    hud.Update();
    for (const int n : {2, 3, 4}) {
        const std::string k = "[1][" + std::to_string(n) + "]";
        ASSERT_TRUE(Has("player_identifier_item_visibility" + k)) << n;
        EXPECT_FALSE(Find("player_identifier_item_visibility" + k)->getBool()) << "no vehicles in this race";
    }
    EXPECT_FALSE(Has("player_identifier_item_visibility[1][1]")) << "the HUD player's own tag";

    // The names are wide strings (userdata with a text form).
    EXPECT_EQ(Run("local t = player_identifier_lua_hud:get_player_identifier_tokens() "
                  "local function s(n) return tostring(t[n]) end "
                  "assert(#t == 4, #t) assert(type(t[1]) == 'userdata') assert(s(1) == 'Ann', s(1)) "
                  "assert(s(4) == 'Dee') assert(s(2) == 'Abcdefghijklmnop...', s(2)) "
                  "assert(s(3) == 'Abcdefghijklmnopqrs', s(3))"),
              "");
    hud.DestroyElements();
    EXPECT_EQ(Run("assert(player_identifier_lua_hud == nil)"), "");
}

}  // namespace
