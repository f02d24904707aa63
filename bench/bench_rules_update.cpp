// The game rules' per-step update with a rules module of about 300 lines: the engine's CGameRules::Update
// (its Lua context held through a CStack, "process_frame" called through CLuaStack::callModuleFunction,
// the events cleared and the step's checksum stored) against the same "process_frame" call made with the
// raw Lua C API (lua_getfield down the module path, then lua_pcall) on a state holding the same module.
// The aim is a binding overhead below twice the raw cost. Each side checks that the module saw exactly the
// calls it made (its call counter).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdint>
#include <string>

#include "bench/qv_BenchCheck.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/race/rules/CGameRules.h"

namespace {

constexpr int kBenchHelpers = 60;
constexpr std::int32_t kBenchStepMs = 40;

// A module of about 300 lines: 60 helpers that fold the time into a score table, and a "process_frame"
// that runs them all and counts its calls.
std::string ModuleText() {
    std::string text =
        "game_rules = game_rules or {}\n"
        "local rules = {}\n"
        "game_rules.bench = rules\n"
        "local scores = {}\n"
        "calls = 0\n";
    for (int k = 1; k <= kBenchHelpers; ++k) {
        const std::string n = std::to_string(k);
        text += "local function helper_" + n + "(t, s)\n"
                "    local v = (t * " + n + " + s) % 1000\n"
                "    scores[" + n + "] = v\n"
                "    return v\n"
                "end\n";
    }
    text += "function rules.process_frame(t)\n"
            "    local total = 0\n";
    for (int k = 1; k <= kBenchHelpers; ++k) text += "    total = total + helper_" + std::to_string(k) + "(t, total)\n";
    text += "    calls = calls + 1\n"
            "    return total\n"
            "end\n";
    return text;
}

std::int32_t ReadCalls(lua_State* L) {
    const int top = lua_gettop(L);
    qv_LuaGetGlobalPath(L, "calls");
    const std::int32_t calls = static_cast<std::int32_t>(lua_tonumber(L, -1));
    lua_settop(L, top);
    return calls;
}

void BM_RulesUpdate_Engine(benchmark::State& state) {
    // The module comes from the script cache (a context's end empties it, so the loader outlives the load).
    QV::CLua loader;
    loader.cacheSet("game_rules.bench", QV::CLuaChunk(ModuleText(), "bench"));
    CGameRules rules(nullptr, nullptr, "bench");
    std::int32_t now = 1000;
    std::int64_t made = 0;
    for (auto _ : state) {
        qv_Time_SetMechanicsMs(now += kBenchStepMs);
        rules.Update();
        ++made;
    }
    QV::CStack stack(*rules.GetLua());
    QV_BENCH_CHECK_EQ(static_cast<std::int64_t>(ReadCalls(stack.getState())), made, "the module's calls");
    state.SetItemsProcessed(state.iterations());
    qv_Time_ResetMechanicsState();
}
BENCHMARK(BM_RulesUpdate_Engine)->Unit(benchmark::kMicrosecond);

void BM_RulesUpdate_RawLua(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string text = ModuleText();
    QV_BENCH_CHECK(luaL_loadbuffer(L, text.data(), text.size(), "bench") == 0 && lua_pcall(L, 0, 0, 0) == 0,
                   "the module loads");
    std::int32_t now = 1000;
    std::int64_t made = 0;
    for (auto _ : state) {
        now += kBenchStepMs;
        lua_getglobal(L, "game_rules");
        lua_getfield(L, -1, "bench");
        lua_getfield(L, -1, "process_frame");
        lua_pushinteger(L, now);
        if (lua_pcall(L, 1, LUA_MULTRET, 0) != 0) QV_BENCH_CHECK(false, "process_frame runs");
        lua_settop(L, 0);
        ++made;
    }
    QV_BENCH_CHECK_EQ(static_cast<std::int64_t>(ReadCalls(L)), made, "the module's calls");
    state.SetItemsProcessed(state.iterations());
    lua_close(L);
}
BENCHMARK(BM_RulesUpdate_RawLua)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
