// The front end's session browser over a network game whose list the test makes: the filters, the
// 140-session cap, fetching only after a refresh, and the references the listed values hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/netgame/qv_NetworkGame.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/frontend/network/ServerListManager.h"

namespace {

// A network game whose enumeration list is the test's chain; a search counts itself and changes nothing.
class ListedGame : public QV::NetworkGame {
public:
    // Hands out the head of the chain; the rest is reached through each session's next.
    QV::NetworkSession* GetSessionList() override { return list; }
    QV::NetworkSession* list = nullptr;
};

class ServerList : public ::testing::Test {
protected:
    // The manager goes first, so it no longer lists the sessions when the fixture gives up its own
    // reference to each.
    void TearDown() override {
        manager.reset();
        for (QV::NetworkSession* s : made) s->Release();
    }
    // Appends one session to the chain. A null text leaves the property unset, which the filters
    // treat differently from a value they do not know. The defaults, 1 player of 6, make a session
    // that is not full.
    QV::NetworkSession* Add(const char* environment, const char* gameType, int players = 1, int currentMax = 6) {
        auto* s = new QV::NetworkSession();
        CZorvProperty text;
        if (environment) {
            text.setString(environment);
            s->SetProperty("environment", text, false);
        }
        if (gameType) {
            text.setString(gameType);
            s->SetProperty("game_type", text, false);
        }
        s->players = static_cast<std::int16_t>(players);
        s->currentMaxPlayers = static_cast<std::int16_t>(currentMax);
        // Named before it is added to made, so the number equals its index there: the first is s0
        // and made[150] is s150.
        s->SetName(("s" + std::to_string(made.size())).c_str());
        // Links behind the last session, or starts the game's list with the first, so the chain
        // keeps the order of the calls.
        if (!made.empty()) made.back()->next = s;
        else game.list = s;
        made.push_back(s);
        return s;
    }
    // Gives "" on success. Either failure leaves one value on the stack, copied to a string before
    // it is popped.
    std::string Run(const std::string& chunk) {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return error;
        }
        return "";
    }
    // The names of the listed sessions, joined by ",".
    std::string Listed() {
        // The list comes back as separate results, which the braces gather into a table. The
        // joined names go through a global because Run returns only errors.
        EXPECT_EQ(Run("local n = {} for _, s in ipairs({server_manager:get_list()}) do n[#n + 1] = s:get_name() end "
                      "listed = table.concat(n, ',')"),
                  "");
        QV::CStack stack(lua);
        lua_getglobal(stack.getState(), "listed");
        std::string names = lua_tostring(stack.getState(), -1) ? lua_tostring(stack.getState(), -1) : "?";
        lua_pop(stack.getState(), 1);
        return names;
    }

    ListedGame game;
    QV::CLua lua;
    // Held by pointer so that a test can end it early. Declared after the game and the Lua state,
    // it is destroyed before both.
    std::unique_ptr<ServerListManager> manager = std::make_unique<ServerListManager>(&lua);
    std::vector<QV::NetworkSession*> made;
};

TEST_F(ServerList, FiltersNeedTheEnvironmentAndGameTypeSwitchedOnByName) {
    // The five differ in one respect each: s1 in game type, s2 in environment, s3 has no
    // environment, and s4 is full with 6 of 6.
    Add("docks", "race");
    Add("docks", "derby");
    Add("quarry", "race");
    Add(nullptr, "race");
    QV::NetworkSession* full = Add("docks", "race", 6, 6);
    CZorvProperty mode;
    // Only s0 and s4 carry the attribute, in mixed case, so that the step asking for "RANKED"
    // shows the comparison ignores case.
    mode.setString("Ranked");
    full->SetProperty("mode", mode, false);
    made[0]->SetProperty("mode", mode, false);

    EXPECT_EQ(Listed(), "s0,s1,s2,s3,s4") << "filtering off: everything";
    // Switches filtering on and returns the state from before, which the last chunk of this test
    // uses again to read true.
    EXPECT_EQ(Run("assert(server_manager:get_set_filter(true) == false)"), "") << "a fresh list does not filter";
    EXPECT_EQ(Listed(), "") << "empty maps reject every session";

    // Each step builds on the filters the earlier ones left. Switching on docks and race keeps s0
    // and s4; hiding full servers then drops s4. Clearing switches the known names back on instead
    // of forgetting them, so quarry and derby pass too, but s3 stays out as it names no
    // environment. The last step adds "Docks" as a name of its own and leaves "docks" on.
    const struct {
        const char* chunk;
        const char* listed;
    } steps[] = {
        {"server_manager:set_env_filter('docks', true) server_manager:set_mode_filter('race', true)", "s0,s4"},
        {"server_manager:set_filter_option('hide_full_servers', true)", "s0"},
        {"server_manager:set_filter_option('hide_full_servers', false) server_manager:set_filter('mode', 'RANKED')",
         "s0,s4"},
        {"server_manager:set_filter('mode', 'casual')", ""},
        {"server_manager:set_filter('mode', 'any')", "s0,s4"},
        {"server_manager:set_env_filter('quarry', false) server_manager:set_mode_filter('derby', false) "
         "server_manager:clear_all_filters()",
         "s0,s1,s2,s4"},
        {"server_manager:set_env_filter('Docks', false)", "s0,s1,s2,s4"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(Run(step.chunk), "") << step.chunk;
        EXPECT_EQ(Listed(), step.listed) << step.chunk;
    }
    // "ANY" in capitals is kept as an ordinary value to match, while "any" took the mode filter
    // away before. The tables show clearing left docks and derby at true.
    EXPECT_EQ(Run(R"(
        server_manager:set_filter('k', 'ANY')
        local f = server_manager:get_all_filters()
        assert(f.attribute.k == 'ANY', 'only the exact text any removes')
        assert(f.environment.docks == true and f.environment.Docks == false and f.game_type.derby == true)
        assert(f.option.hide_full_servers == false)
        assert(server_manager:get_set_filter(false) == true)
    )"), "");
    EXPECT_NE(Run("server_manager:set_filter_option('x', 1)").find("parameter"), std::string::npos)
        << "a flag that is no boolean is left unread";
}

TEST_F(ServerList, AtMost140AreListedAndTheListIsTakenOnlyAfterARefresh) {
    for (int i = 0; i < 200; ++i) Add("docks", "race");
    // The cap holds without filtering and, in the next chunk, with filters that all 200 sessions
    // pass.
    EXPECT_EQ(Run("assert(select('#', server_manager:get_list()) == 140)"), "");
    EXPECT_EQ(Run("server_manager:get_set_filter(true) server_manager:set_env_filter('docks', true) "
                  "server_manager:set_mode_filter('race', true) assert(select('#', server_manager:get_list()) == 140)"),
              "");
    EXPECT_EQ(made[0]->GetLuaReferences(), 2) << "each call adds its references";
    // A full collection finalises the values both calls returned, and each gives its reference
    // back.
    EXPECT_EQ(Run("collectgarbage('collect')"), "");
    EXPECT_EQ(made[0]->GetLuaReferences(), 0);

    // The network game's list changes: without a refresh the held sessions are listed again.
    QV::NetworkSession* kept = game.list;
    // The game's list now starts at s150, but the manager goes on with the sessions it took before
    // until a refresh is asked for.
    game.list = made[150];
    EXPECT_EQ(Run("local first = server_manager:get_list() assert(first:get_name() == 's0')"), "");
    EXPECT_EQ(Run("server_manager:refresh_servers(3) local first = server_manager:get_list() "
                  "assert(first:get_name() == 's150', first:get_name())"),
              "");
    // Drops the script values now, while the sessions they refer to still exist.
    EXPECT_EQ(Run("collectgarbage('collect')"), "");
    game.list = kept;
}

TEST_F(ServerList, TheGlobalGoesWithTheManager) {
    // Listing first makes the manager hold sessions when it is destroyed.
    Add("docks", "race");
    EXPECT_EQ(Run("assert(server_manager ~= nil) server_manager:get_list()"), "");
    manager.reset();
    EXPECT_EQ(Run("assert(server_manager == nil)"), "");
}

}  // namespace
