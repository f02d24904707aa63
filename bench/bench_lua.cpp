// The Lua layer against the raw Lua C API on the same library (Debian's C++ build of Lua 5.1):
//   a vector crossing into Lua and back: push a qvV3, call a bound native function that reads it and
//   returns its length. The engine side pushes a boxed value and reads it through QV::CLuaStack (type tag
//   check, the accepted forms, the mismatch messages); the raw side pushes a userdata made with
//   lua_newuserdata and reads it with luaL_checkudata. Both compute the same length, which is checked.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "engine/scripting/qv_LuaState.h"
#include "engine/scripting/qv_LuaValueBox.h"

namespace {

int EngineLength(lua_State* L) {
    QV::CLuaStack stack(L);
    qvV3 v{};
    stack.get_qvV3(v);
    stack.push_qvScalar(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    return 1;
}

int RawLength(lua_State* L) {
    const auto* v = static_cast<const float*>(luaL_checkudata(L, 1, "raw_v3"));
    lua_pushnumber(L, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    return 1;
}

void RawPushV3(lua_State* L, const qvV3& v) {
    auto* block = static_cast<float*>(lua_newuserdata(L, sizeof(float) * 3));
    block[0] = v.x;
    block[1] = v.y;
    block[2] = v.z;
    luaL_getmetatable(L, "raw_v3");
    lua_setmetatable(L, -2);
}

constexpr qvV3 kVector = {3.0f, 4.0f, 12.0f};
constexpr double kLength = 13.0;

void BM_EngineVectorCall(benchmark::State& bench) {
    QV::CLuaState state;
    lua_State* L = state.getState();
    lua_register(L, "length", EngineLength);
    double total = 0.0;
    for (auto _ : bench) {
        lua_getglobal(L, "length");
        state.push_qvV3(kVector);
        lua_call(L, 1, 1);
        total += lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    if (total != kLength * static_cast<double>(bench.iterations())) bench.SkipWithError("wrong length");
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_EngineVectorCall);

void BM_RawVectorCall(benchmark::State& bench) {
    lua_State* L = luaL_newstate();
    luaL_newmetatable(L, "raw_v3");
    lua_pop(L, 1);
    lua_register(L, "length", RawLength);
    double total = 0.0;
    for (auto _ : bench) {
        lua_getglobal(L, "length");
        RawPushV3(L, kVector);
        lua_call(L, 1, 1);
        total += lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    if (total != kLength * static_cast<double>(bench.iterations())) bench.SkipWithError("wrong length");
    benchmark::DoNotOptimize(total);
    lua_close(L);
}
BENCHMARK(BM_RawVectorCall);

}  // namespace

BENCHMARK_MAIN();
