// Script calls into menu parts: 1,000 calls of part:set_alpha(v) from one Lua loop, through the part
// class's method closure (its upvalue the row, the receiver's object looked up and checked, the result
// count checked) against a raw C closure that holds the part in its upvalue and does the same setter work
// with no checks. A third row runs 1,000 animation-data instructions through the part's opcode map (the
// operand on a Lua stack). Each side checks the alpha the last call left.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/qv_BenchCheck.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/services/qv_TransitionManager.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

namespace {

constexpr int kCalls = 1000;
// The last value the loop passes: (1000 - 1) % 200.
constexpr float kLastAlpha = 199.0f;
constexpr const char* kLoop = "for i = 0, 999 do part:set_alpha(i % 200) end";

int RawSetAlpha(lua_State* L) {
    auto* part = static_cast<CZorvMenuItemPart*>(lua_touserdata(L, lua_upvalueindex(1)));
    part->SetAlpha(static_cast<float>(lua_tonumber(L, 2)), 0, CTransitionManager::kNone);
    return 0;
}

// The loop compiled once; each iteration runs it.
int Compile(lua_State* L) {
    if (luaL_loadstring(L, kLoop) != 0) return LUA_NOREF;
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void RunLoop(lua_State* L, int ref) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 0, 0) != 0) qv_bench::Mismatch(__FILE__, __LINE__, lua_tostring(L, -1));
}

void BM_MenuDispatch_Engine(benchmark::State& state) {
    QV::CLuaState lua;
    lua_State* L = lua.GetOwnedState();
    luaL_openlibs(L);
    CZorvMIPGraphic::Register(L);
    CZorvMIPGraphic part;
    CZorvMIPGraphic::Push(L, &part);
    lua_setglobal(L, "part");
    const int loop = Compile(L);
    for (auto _ : state) {
        part.SetAlpha(255, 0, CTransitionManager::kNone);
        RunLoop(L, loop);
        QV_BENCH_CHECK_EQ(part.GetAlpha(), kLastAlpha, "alpha");
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_MenuDispatch_Engine);

void BM_MenuDispatch_RawClosure(benchmark::State& state) {
    QV::CLuaState lua;
    lua_State* L = lua.GetOwnedState();
    luaL_openlibs(L);
    CZorvMIPGraphic part;
    lua_newtable(L);
    lua_pushlightuserdata(L, static_cast<CZorvMenuItemPart*>(&part));
    lua_pushcclosure(L, &RawSetAlpha, 1);
    lua_setfield(L, -2, "set_alpha");
    lua_setglobal(L, "part");
    const int loop = Compile(L);
    for (auto _ : state) {
        part.SetAlpha(255, 0, CTransitionManager::kNone);
        RunLoop(L, loop);
        QV_BENCH_CHECK_EQ(part.GetAlpha(), kLastAlpha, "alpha");
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_MenuDispatch_RawClosure);

// The opcode of "set_alpha" in the shared opcode table.
constexpr std::uint32_t kSetAlphaOpcode = 46;

void BM_MenuOpcodes_Engine(benchmark::State& state) {
    QV::CLuaState lua;
    lua_State* L = lua.GetOwnedState();
    CZorvMIPGraphic::Register(L);
    CZorvMIPGraphic part;
    QV::CLuaStack stack(L);
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            stack.push_qvScalar(static_cast<float>(i % 200));
            part.InvokeMethod(kSetAlphaOpcode, stack);
        }
        QV_BENCH_CHECK_EQ(part.GetAlpha(), kLastAlpha, "alpha");
        QV_BENCH_CHECK_EQ(stack.size(), 0, "operands taken");
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_MenuOpcodes_Engine);

}  // namespace

BENCHMARK_MAIN();
