// For information: a property of an effects module read by a script, through the module table's
// metamethod (the CRC-32 of the name looked up in the definition's accessor table, the field read from the
// definition) against the same field of a plain Lua table. Both sides run the same Lua loop of one
// million reads and check its count.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/qv_BenchCheck.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/services/qv_ServiceActiveData.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

constexpr int kReads = 1000000;

lua_State* SharedState() {
    static lua_State* state = [] {
        qv_File_Init();
        qv_Lua_InstallActiveDataHooks();
        qv_Service_CreateActiveData();
        QV::VFXManagerServer* server = QV::VFXManagerServer::GetInstance();
        QV::VFXManagerServer::Register(server);
        server->GetManager().Initialise();
        lua_State* L = static_cast<QV::CLua*>(QV::ActiveDataService::Instance()->GetScriptState())->GetLuaState();
        luaL_dostring(L,
                      "local G = _G\nmodule('effects.attractors.pull', vfx_attractor)\nG.M = _M\nblack_hole = true\n");
        luaL_dostring(L, "T = { black_hole = true }\n");
        return L;
    }();
    return state;
}

void ReadLoop(benchmark::State& state, const char* table) {
    lua_State* L = SharedState();
    const std::string chunk = std::string("local t, n = ") + table +
                              ", 0\nfor i = 1, " + std::to_string(kReads) +
                              " do if t.black_hole then n = n + 1 end end\nreturn n";
    lua_Integer counted = 0;
    for (auto _ : state) {
        luaL_loadstring(L, chunk.c_str());
        lua_pcall(L, 0, 1, 0);
        counted = lua_tointeger(L, -1);
        lua_pop(L, 1);
    }
    QV_BENCH_CHECK_EQ(counted, lua_Integer{kReads}, "reads that found the flag");
}

void BM_ModuleProperty_Engine(benchmark::State& state) { ReadLoop(state, "M"); }
BENCHMARK(BM_ModuleProperty_Engine)->Unit(benchmark::kMillisecond);

void BM_ModuleProperty_LuaTable(benchmark::State& state) { ReadLoop(state, "T"); }
BENCHMARK(BM_ModuleProperty_LuaTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
