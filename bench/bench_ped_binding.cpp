// Field access on a pedestrian record from a script (pedestrian type scripts make thousands of these at
// every race load): a weight entry's "Weight" read and assigned 1,000 times through the record binding
// (the index handler and the "__newindex" closure answering a plain field from the class's field table,
// after the metatable's own entries), against a hand-written binding on the raw Lua C API over the
// same record (a userdata holding its address, "__index"/"__newindex" comparing the key without regard to
// case, as the record does) and against a plain Lua table. Same library, same allocator, same result.
#include <benchmark/benchmark.h>

#include <strings.h>

#include "engine/scripting/state/qv_LuaState.h"
#include "game/pedtypes/CLuaTypeWeightDef.h"
#include "qv_BenchCheck.h"

namespace {

constexpr int kPerRun = 1000;

constexpr const char* kRawMeta = "raw_weight";

CLuaTypeWeightDef* RawSelf(lua_State* L) {
    auto* entry = *static_cast<CLuaTypeWeightDef**>(luaL_checkudata(L, 1, kRawMeta));
    if (!entry) luaL_error(L, "null object");
    return entry;
}

int RawGet(lua_State* L) {
    const CLuaTypeWeightDef* entry = RawSelf(L);
    const char* key = luaL_checkstring(L, 2);
    if (::strcasecmp(key, "Weight") == 0) {
        lua_pushnumber(L, entry->Weight);
    } else if (::strcasecmp(key, "Type") == 0 || ::strcasecmp(key, "Group") == 0) {
        lua_pushlstring(L, entry->Name.data(), entry->Name.size());
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int RawSet(lua_State* L) {
    CLuaTypeWeightDef* entry = RawSelf(L);
    const char* key = luaL_checkstring(L, 2);
    if (::strcasecmp(key, "Weight") == 0) entry->Weight = static_cast<float>(luaL_checknumber(L, 3));
    return 0;
}

void PushRaw(lua_State* L, CLuaTypeWeightDef* entry) {
    *static_cast<CLuaTypeWeightDef**>(lua_newuserdata(L, sizeof entry)) = entry;
    if (luaL_newmetatable(L, kRawMeta)) {
        lua_pushcfunction(L, RawGet);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, RawSet);
        lua_setfield(L, -2, "__newindex");
    }
    lua_setmetatable(L, -2);
}

const char kGet[] = "function run(n) local s = 0 for i = 1, n do s = s + obj.Weight end return s end";
const char kSet[] = "function run(n) for i = 1, n do obj.Weight = i end return obj.Weight end";

struct Side {
    QV::CLuaState state;
    lua_State* L = state.getState();
    CLuaTypeWeightDef entry;
    Side() { luaL_openlibs(L); }
    void Script(const char* text) {
        lua_setglobal(L, "obj");
        luaL_dostring(L, text);
    }
    void Run(benchmark::State& bench, double expected) {
        double result = 0;
        for (auto _ : bench) {
            lua_getglobal(L, "run");
            lua_pushnumber(L, kPerRun);
            lua_call(L, 1, 1);
            result = lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
        QV_BENCH_CHECK_EQ(result, expected, "script result");
        bench.SetItemsProcessed(bench.iterations() * kPerRun);
    }
};

struct EngineSide : Side {
    explicit EngineSide(const char* text) {
        entry.Weight = 1.5f;
        CLuaTypeBinding<CLuaTypeWeightDef>::Register(L);
        CLuaTypeBinding<CLuaTypeWeightDef>::Push(L, &entry);
        Script(text);
    }
};
struct RawSide : Side {
    explicit RawSide(const char* text) {
        entry.Weight = 1.5f;
        PushRaw(L, &entry);
        Script(text);
    }
};
struct TableSide : Side {
    explicit TableSide(const char* text) {
        lua_newtable(L);
        lua_pushnumber(L, 1.5);
        lua_setfield(L, -2, "Weight");
        Script(text);
    }
};

void BM_PedFieldGet_Engine(benchmark::State& bench) {
    EngineSide side(kGet);
    side.Run(bench, 1.5 * kPerRun);
}
BENCHMARK(BM_PedFieldGet_Engine);
void BM_PedFieldGet_LuaRaw(benchmark::State& bench) {
    RawSide side(kGet);
    side.Run(bench, 1.5 * kPerRun);
}
BENCHMARK(BM_PedFieldGet_LuaRaw);
void BM_PedFieldGet_LuaTable(benchmark::State& bench) {
    TableSide side(kGet);
    side.Run(bench, 1.5 * kPerRun);
}
BENCHMARK(BM_PedFieldGet_LuaTable);

void BM_PedFieldSet_Engine(benchmark::State& bench) {
    EngineSide side(kSet);
    side.Run(bench, kPerRun);
}
BENCHMARK(BM_PedFieldSet_Engine);
void BM_PedFieldSet_LuaRaw(benchmark::State& bench) {
    RawSide side(kSet);
    side.Run(bench, kPerRun);
}
BENCHMARK(BM_PedFieldSet_LuaRaw);
void BM_PedFieldSet_LuaTable(benchmark::State& bench) {
    TableSide side(kSet);
    side.Run(bench, kPerRun);
}
BENCHMARK(BM_PedFieldSet_LuaTable);

}  // namespace

BENCHMARK_MAIN();
