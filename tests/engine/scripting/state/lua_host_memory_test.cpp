// The memory figures of the live Lua states: one per live host, in registration order, growing with what a
// script allocates; a host that is shutting down or closed is left out.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/scripting/state/qv_LuaHosts.h"
#include "lua_test_support.h"

namespace lua_host_memory_test {

using qv_luatest::LuaTest;

int FigureOf(lua_State* main) {
    const std::vector<qvLuaHostMemory> figures = qv_Lua_HostMemoryUse();
    const auto it = std::find_if(figures.begin(), figures.end(), [main](const qvLuaHostMemory& f) { return f.main == main; });
    return it == figures.end() ? -1 : it->bytes;
}

TEST_F(LuaTest, EachLiveStateReportsItsMemoryInUse) {
    lua_State* main = state.GetOwnedState();
    const int before = FigureOf(main);
    ASSERT_GT(before, 0);
    EXPECT_EQ(before, lua_gc(main, LUA_GCCOUNT, 0) * 1024 + lua_gc(main, LUA_GCCOUNTB, 0));
    ASSERT_EQ(luaL_dostring(L(), "kept = {} for i = 1, 2000 do kept[i] = tostring(i) end"), 0);
    EXPECT_GT(FigureOf(main), before + 2000);

    lua_State* other_main = nullptr;
    {
        QV::CLuaState other;
        other_main = other.GetOwnedState();
        const std::vector<qvLuaHostMemory> figures = qv_Lua_HostMemoryUse();
        const auto at = [&](lua_State* s) {
            return std::find_if(figures.begin(), figures.end(), [s](const qvLuaHostMemory& f) { return f.main == s; }) -
                   figures.begin();
        };
        EXPECT_LT(at(main), at(other_main));  // registration order
        EXPECT_LT(at(other_main), static_cast<long>(figures.size()));
        qv_Lua_SetHostShuttingDown(other_main, true);
        EXPECT_EQ(FigureOf(other_main), -1);
        qv_Lua_SetHostShuttingDown(other_main, false);
    }
    EXPECT_EQ(FigureOf(other_main), -1);
}

}  // namespace lua_host_memory_test
