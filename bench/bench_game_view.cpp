// The game view's property binding as a race's scripts use it: View.FogStart written and read back a
// million times in one script run, through the view's class binding (the key hashed with CRC-32 and looked
// up in the property map, the accessor wrapper's read and push, the view's fog block written and applied),
// against a hand-written binding on the raw Lua 5.1 C API over the same view (a userdata holding its
// address, "__index"/"__newindex" comparing the key with the property's name and calling the same fog
// operations). Same library, same allocator, same result: the sum of the values read back.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/scripting/state/qv_LuaState.h"
#include "game/levels/view/CGameTrackView.h"
#include "game/view/env/CGameViewImp.h"
#include "qv_BenchCheck.h"

namespace {

constexpr int kPerRun = 1000000;
constexpr const char* kRawMeta = "raw_view";

CGameViewImp* RawSelf(lua_State* L) {
    auto* view = *static_cast<CGameViewImp**>(luaL_checkudata(L, 1, kRawMeta));
    if (!view) luaL_error(L, "null object");
    return view;
}

int RawGet(lua_State* L) {
    const CGameViewImp* view = RawSelf(L);
    if (std::strcmp(luaL_checkstring(L, 2), "FogStart") == 0) {
        lua_pushnumber(L, view->GetFogStart(CGameViewImp::FogBlock::Normal));
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int RawSet(lua_State* L) {
    CGameViewImp* view = RawSelf(L);
    if (std::strcmp(luaL_checkstring(L, 2), "FogStart") == 0)
        view->SetFogStart(CGameViewImp::FogBlock::Normal, static_cast<float>(luaL_checknumber(L, 3)));
    return 0;
}

void PushRaw(lua_State* L, CGameViewImp* view) {
    *static_cast<CGameViewImp**>(lua_newuserdata(L, sizeof view)) = view;
    if (luaL_newmetatable(L, kRawMeta)) {
        lua_pushcfunction(L, RawGet);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, RawSet);
        lua_setfield(L, -2, "__newindex");
    }
    lua_setmetatable(L, -2);
    lua_setglobal(L, "View");
}

const char kScript[] =
    "function run(n) local s = 0 for i = 1, n do View.FogStart = i s = s + View.FogStart end return s end";
// Every value written is a whole number below 2^24, so the float property holds it exactly.
constexpr double kExpected = 0.5 * kPerRun * (kPerRun + 1.0);

struct Side {
    QV::CLuaState state;
    lua_State* L = state.getState();
    CGameTrackView environment;
    CGameViewImp view{&environment, nullptr};
    Side() { luaL_openlibs(L); }
    void Run(benchmark::State& bench) {
        luaL_dostring(L, kScript);
        double result = 0;
        for (auto _ : bench) {
            lua_getglobal(L, "run");
            lua_pushnumber(L, kPerRun);
            lua_call(L, 1, 1);
            result = lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
        QV_BENCH_CHECK_EQ(result, kExpected, "sum of the values read back");
        QV_BENCH_CHECK_EQ(view.GetFogStart(CGameViewImp::FogBlock::Normal), static_cast<float>(kPerRun),
                          "the last value written");
        bench.SetItemsProcessed(bench.iterations() * kPerRun);
    }
};

void BM_ViewFogStart_Engine(benchmark::State& bench) {
    Side side;
    side.view.PublishScriptGlobal(side.state, "View");
    side.Run(bench);
}
BENCHMARK(BM_ViewFogStart_Engine)->Unit(benchmark::kMillisecond);

void BM_ViewFogStart_LuaRaw(benchmark::State& bench) {
    Side side;
    PushRaw(side.L, &side.view);
    side.Run(bench);
}
BENCHMARK(BM_ViewFogStart_LuaRaw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
