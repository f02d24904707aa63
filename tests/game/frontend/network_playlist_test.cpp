// The front end's shared events: a table written as the data tree's typed text into the network game's
// own networked property of the event's name, and read back into a table.
#include <gtest/gtest.h>

#include <string>

#include "engine/network/qv_DataDist.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/frontend/network/CLuaNetworkPlaylist.h"
#include "game/network/CNetworkGame.h"

namespace {

// Drives the network_playlist script object with Lua chunks and looks at what reaches the network
// game's properties. Writing an event turns its table into typed text and stores it under the key
// hashed from the event's name, which needs a running network game; reading takes such a text
// directly and needs none. The fixture sets the global properties before it registers the object,
// and a test that wants storage starts the game itself.
class NetworkPlaylist : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Properties_SetGlobal(&global);
        playlist.Register(lua);
    }
    // The game is destroyed while the provider, the data distribution and the global properties
    // are still in place. The global pointer is cleared last, before the member it points to goes
    // away.
    void TearDown() override {
        game.reset();
        UninstallLocalNetworkProvider();
        qv_DataDist_Shutdown();
        qv_Properties_SetGlobal(nullptr);
    }
    void StartNetworkGame() {
        game = std::make_unique<CNetworkGame>();
        ASSERT_EQ(game->Initialise(), 0);
    }
    // Runs the chunk; "" or its error.
    std::string Run(const std::string& chunk) {
        // Compiling and running both leave one error value on the stack when they fail, and
        // compiling failed means running is skipped. The message is copied before the pop, after
        // which Lua may collect it; an error value that is no string reads as "?".
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return error;
        }
        return "";
    }
    // The network game's own property of the key, as text ("<none>" when absent).
    std::string Stored(CZorvPropertyIndex key) {
        const CZorvProperty* p = game ? game->GetProperties()->GetProperties().findProperty(key) : nullptr;
        return p && p->getType() == kQvPropertyType_Text ? p->getString() : "<none>";
    }

    CZorvProperties global;
    QV::CLua lua;
    // Declared after the Lua state and so destroyed before it, as its end removes a global from
    // that state.
    CLuaNetworkPlaylist playlist;
    std::unique_ptr<CNetworkGame> game;
};

TEST_F(NetworkPlaylist, EventsAreStoredAsTypedTextUnderTheNamesKey) {
    StartNetworkGame();
    EXPECT_EQ(Run("assert(network_playlist:set_event('', {b = true}) == nil)"), "");
    EXPECT_EQ(Stored(0), "[b][B][1]") << "an empty name is key 0";
    // The count in S:3 covers all of "a]b", so the bracket inside the string does not end it.
    EXPECT_EQ(Run("network_playlist:set_event('next', {z = 'last', a = 'a]b', m = {inner = false}})"), "");
    EXPECT_EQ(Stored(qv_CrcKey_Continue("next", 0)), "[a][S:3][a]b][m]{[inner][B][0]}[z][S:4][last]")
        << "named children in name order, strings by their count";
    // 1.23456789 is rounded to 1.23457 on the way out, so a stored double does not come back
    // exactly.
    EXPECT_EQ(Run("network_playlist:set_event('d', {x = 1.23456789})"), "");
    EXPECT_EQ(Stored(qv_CrcKey_Continue("d", 0)), "[x][D][1.23457]") << "a double keeps six significant digits";
}

TEST_F(NetworkPlaylist, TextReadsBackIntoAnEqualTable) {
    // Reading keeps every digit of the text, so the loss of precision belongs to writing alone.
    // The damaged text promises 50 characters and holds 5; the result must still be a table,
    // whatever is in it.
    EXPECT_EQ(Run(R"(
        local t = network_playlist:get_event('[a][S:3][a]b][m]{[inner][B][0]}[n][D][1.23456789][z][S:4][last]')
        assert(t.a == 'a]b' and t.m.inner == false and t.z == 'last')
        assert(math.abs(t.n - 1.23456789) < 1e-12)
        local empty = network_playlist:get_event('')
        assert(type(empty) == 'table' and next(empty) == nil, 'an empty text is an empty table')
        local cut = network_playlist:get_event('[s][S:50][short]')
        assert(type(cut) == 'table', 'a count past the end is read leniently')
    )"), "");
}

TEST_F(NetworkPlaylist, AnEventThatIsNoTableIsRefusedAndWithoutANetworkGameNothingIsStored) {
    EXPECT_NE(Run("network_playlist:set_event('x', 5)").find("expected table"), std::string::npos);
    EXPECT_EQ(Run("network_playlist:set_event('x', {a = 1})"), "") << "no network game: converted and dropped";
    // Started only after the event was dropped: an event set without a game is not kept back for a
    // later one.
    StartNetworkGame();
    EXPECT_EQ(Stored(qv_CrcKey_Continue("x", 0)), "<none>");
}

TEST_F(NetworkPlaylist, TheGlobalGoesWithTheObject) {
    {
        // Registers a second object under the same global name. When it goes the name becomes nil,
        // although the fixture's own object is still alive; its registration is not restored.
        CLuaNetworkPlaylist other;
        other.Register(lua);
        EXPECT_EQ(Run("assert(network_playlist ~= nil)"), "");
    }
    EXPECT_EQ(Run("assert(network_playlist == nil)"), "");
}

}  // namespace
