// Script access to native objects: property tables, auto-object methods and collections, each against
// a hand-written binding on the raw Lua C API doing the same work on the same library and the same
// allocator (the engine heap, as the engine's states use). Every side checks the same result.
//   - PropertyGet: a script reads obj.radius 1,000 times: the auto object's "__index" (name read, CRC-32,
//     hash probe, getter) by name, the same by the CRC number (an engine variant), and the hand-written
//     binding: a userdata whose "__index" checks self with luaL_checkudata, reads the key and compares it
//     with the class's property names in turn.
//   - PropertySet: a script writes obj.radius = i 1,000 times, the same ways ("__newindex" also checks the
//     value with luaL_checknumber).
//   - AutoMethod: a script calls obj:twice() 1,000 times: slot thunk, slot look-up and invoker, against a
//     bound-class method (an engine variant) and the hand-written binding (the method found by its
//     "__index", self checked again by the method).
//   - CollectionIndex: a script sums c[i] over 1,000 items: a float collection against a Lua table.
//   - GlobalLookup (informational): the dotted look-up of a declared global property value (group look-up,
//     value look-up) against reading through the pointer a native holder keeps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/binding/qv_LuaAutoObject.h"
#include "engine/scripting/binding/qv_LuaGlobalPropertyGroups.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/binding/qv_LuaValueClasses.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "qv_BenchCheck.h"

namespace {

constexpr int kPerRun = 1000;

class BenchHaze : public QV::AutoLuaObject<BenchHaze> {
public:
    static constexpr const char* kLuaTypeName = "BenchHaze";
    static void RegisterLuaMembers() {
        Accessors().Property("count", &BenchHaze::GetCount, &BenchHaze::SetCount);
        Accessors().Property("radius", &BenchHaze::GetRadius, &BenchHaze::SetRadius);
        Accessors().Property("world", &BenchHaze::World);
        RegisterMethod("twice", &BenchHaze::twice);
    }
    std::uint32_t GetCount() const { return count; }
    void SetCount(std::uint32_t v) { count = v; }
    float GetRadius() const { return radius; }
    void SetRadius(float v) { radius = v; }
    qvV3& World() { return world; }
    float twice() const { return radius * 2; }

    std::uint32_t count = 0;
    float radius = 1.5f;
    qvV3 world{};
};

struct RawHaze {
    std::uint32_t count = 0;
    float radius = 1.5f;
};

// The hand-written binding of the same class: a userdata holding the object's address, its properties and
// method answered by "__index" and "__newindex".
constexpr const char* kRawHazeMeta = "raw_haze";

RawHaze* RawSelf(lua_State* L) {
    auto* haze = *static_cast<RawHaze**>(luaL_checkudata(L, 1, kRawHazeMeta));
    if (!haze) luaL_error(L, "null object");
    return haze;
}

int RawTwice(lua_State* L) {
    const RawHaze* haze = RawSelf(L);
    lua_pushnumber(L, haze->radius * 2);
    return 1;
}

// (object, key); the method "twice" is the closure's upvalue.
int RawGet(lua_State* L) {
    const RawHaze* haze = RawSelf(L);
    const char* key = luaL_checkstring(L, 2);
    if (std::strcmp(key, "count") == 0) {
        lua_pushnumber(L, haze->count);
    } else if (std::strcmp(key, "radius") == 0) {
        lua_pushnumber(L, haze->radius);
    } else if (std::strcmp(key, "twice") == 0) {
        lua_pushvalue(L, lua_upvalueindex(1));
    } else {
        lua_pushnil(L);
    }
    return 1;
}

// (object, key, value)
int RawSet(lua_State* L) {
    RawHaze* haze = RawSelf(L);
    const char* key = luaL_checkstring(L, 2);
    if (std::strcmp(key, "count") == 0) {
        haze->count = static_cast<std::uint32_t>(luaL_checknumber(L, 3));
    } else if (std::strcmp(key, "radius") == 0) {
        haze->radius = static_cast<float>(luaL_checknumber(L, 3));
    } else {
        luaL_error(L, "no property %s", key);
    }
    return 0;
}

void PushRawHaze(lua_State* L, RawHaze* haze) {
    *static_cast<RawHaze**>(lua_newuserdata(L, sizeof(RawHaze*))) = haze;
    if (luaL_newmetatable(L, kRawHazeMeta)) {
        lua_pushcfunction(L, RawTwice);
        lua_pushcclosure(L, RawGet, 1);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, RawSet);
        lua_setfield(L, -2, "__newindex");
    }
    lua_setmetatable(L, -2);
}

class BenchClassHaze : public QV::CLuaClass<BenchClassHaze> {
public:
    static constexpr const char* kLuaClassName = "BenchClassHaze";
    static const QV::LuaClassMethod<BenchClassHaze> kLuaMethods[];
    int twice(IStack& stack) {
        stack.push_qvScalar(radius * 2);
        return 1;
    }
    float radius = 1.5f;
};
const QV::LuaClassMethod<BenchClassHaze> BenchClassHaze::kLuaMethods[] = {{"twice", &BenchClassHaze::twice},
                                                                         {nullptr, nullptr}};

// Runs run(n) and checks its result.
void RunScript(benchmark::State& bench, lua_State* L, double expected) {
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

struct EngineSide {
    QV::CLuaState state;
    BenchHaze haze;
    lua_State* L() { return state.getState(); }
    EngineSide(const char* script) {
        luaL_openlibs(L());
        qv_LuaRegisterValueClasses(L());
        BenchHaze::LuaRegister(L());
        BenchHaze::Push(state, &haze);
        lua_setglobal(L(), "obj");
        luaL_dostring(L(), script);
    }
};

struct RawSide {
    lua_State* L = lua_newstate(qv_LuaAlloc, nullptr);
    RawHaze haze;
    RawSide(const char* script) {
        luaL_openlibs(L);
        PushRawHaze(L, &haze);
        lua_setglobal(L, "obj");
        luaL_dostring(L, script);
    }
    ~RawSide() { lua_close(L); }
};

const char kGetByName[] = "function run(n) local s = 0 for i = 1, n do s = s + obj.radius end return s end";
const char kSetByName[] = "function run(n) for i = 1, n do obj.radius = i end return obj.radius end";

std::string ByNumber(const char* script) {
    const std::string key = "obj[" + std::to_string(qv_CRC32(0, "radius", 6)) + "]";
    std::string text = script;
    for (std::size_t at = text.find("obj.radius"); at != std::string::npos; at = text.find("obj.radius")) {
        text.replace(at, std::strlen("obj.radius"), key);
    }
    return text;
}

void BM_PropertyGet_Engine(benchmark::State& bench) {
    EngineSide side(kGetByName);
    RunScript(bench, side.L(), 1.5 * kPerRun);
}
BENCHMARK(BM_PropertyGet_Engine);

void BM_PropertyGet_EngineNumberKey(benchmark::State& bench) {
    EngineSide side(ByNumber(kGetByName).c_str());
    RunScript(bench, side.L(), 1.5 * kPerRun);
}
BENCHMARK(BM_PropertyGet_EngineNumberKey);

void BM_PropertyGet_LuaRaw(benchmark::State& bench) {
    RawSide side(kGetByName);
    RunScript(bench, side.L, 1.5 * kPerRun);
}
BENCHMARK(BM_PropertyGet_LuaRaw);

void BM_PropertySet_Engine(benchmark::State& bench) {
    EngineSide side(kSetByName);
    RunScript(bench, side.L(), kPerRun);
    QV_BENCH_CHECK_EQ(side.haze.radius, static_cast<float>(kPerRun), "radius");
}
BENCHMARK(BM_PropertySet_Engine);

void BM_PropertySet_EngineNumberKey(benchmark::State& bench) {
    EngineSide side(ByNumber(kSetByName).c_str());
    RunScript(bench, side.L(), kPerRun);
    QV_BENCH_CHECK_EQ(side.haze.radius, static_cast<float>(kPerRun), "radius");
}
BENCHMARK(BM_PropertySet_EngineNumberKey);

void BM_PropertySet_LuaRaw(benchmark::State& bench) {
    RawSide side(kSetByName);
    RunScript(bench, side.L, kPerRun);
    QV_BENCH_CHECK_EQ(side.haze.radius, static_cast<float>(kPerRun), "radius");
}
BENCHMARK(BM_PropertySet_LuaRaw);

const char kTwice[] = "function run(n) local s = 0 for i = 1, n do s = s + obj:twice() end return s end";

void BM_AutoMethod_Engine(benchmark::State& bench) {
    EngineSide side(kTwice);
    RunScript(bench, side.L(), 3.0 * kPerRun);
}
BENCHMARK(BM_AutoMethod_Engine);

void BM_AutoMethod_EngineClass(benchmark::State& bench) {
    QV::CLuaState state;
    lua_State* L = state.getState();
    luaL_openlibs(L);
    BenchClassHaze::RegisterClass(L);
    BenchClassHaze haze;
    BenchClassHaze::Push(L, &haze);
    lua_setglobal(L, "obj");
    luaL_dostring(L, kTwice);
    RunScript(bench, L, 3.0 * kPerRun);
}
BENCHMARK(BM_AutoMethod_EngineClass);

void BM_AutoMethod_LuaRaw(benchmark::State& bench) {
    RawSide side(kTwice);
    RunScript(bench, side.L, 3.0 * kPerRun);
}
BENCHMARK(BM_AutoMethod_LuaRaw);

const char kSum[] = "function run(n) local s = 0 for i = 1, n do s = s + c[i] end return s end";
constexpr double kItemSum = kPerRun * (kPerRun + 1) / 2.0;

void BM_CollectionIndex_Engine(benchmark::State& bench) {
    QV::CLuaState state;
    lua_State* L = state.getState();
    luaL_openlibs(L);
    QV::CLuaCollection<float>::LuaRegister(L);
    QV::CLuaCollection<float> items;
    for (int i = 1; i <= kPerRun; ++i) items.Append(static_cast<float>(i));
    QV::qv_Lua_PushCollection(state, &items);
    lua_setglobal(L, "c");
    luaL_dostring(L, kSum);
    RunScript(bench, L, kItemSum);
}
BENCHMARK(BM_CollectionIndex_Engine);

void BM_CollectionIndex_LuaTable(benchmark::State& bench) {
    lua_State* L = lua_newstate(qv_LuaAlloc, nullptr);
    luaL_openlibs(L);
    luaL_dostring(L, "c = {} for i = 1, 1000 do c[i] = i end");
    luaL_dostring(L, kSum);
    RunScript(bench, L, kItemSum);
    lua_close(L);
}
BENCHMARK(BM_CollectionIndex_LuaTable);

// The shared script state with a declared "v3" group holding colour.red.
struct GlobalGroupSide {
    GlobalGroupSide() {
        qv_Lua_InstallActiveDataHooks();
        qv_Service_CreateActiveData();
        qv_LuaGlobalProperties_Init();
        QV::CGlobalPropertyCreator<qvV3>::Register("v3");
        qvServiceUseGuard<QV::ActiveDataService> guard(QV::ActiveDataService::Instance());
        static_cast<QV::CLua*>(guard->GetScriptState())
            ->parseStream("local t = {_NAME = 'effects.globals.colour', _USERTYPE = 'v3'} vfx_global(t) "
                          "t.red = qvV3(1, 0, 0)");
    }
    ~GlobalGroupSide() {
        qv_LuaGlobalProperties_Shutdown();
        qv_Service_DeleteActiveData();
        qv_ActiveData_SetScriptHooks(nullptr);
    }
};

void BM_GlobalLookup_Engine(benchmark::State& bench) {
    GlobalGroupSide side;
    std::int64_t sum = 0;
    for (auto _ : bench) {
        const qvV3* red = QV::qv_GlobalProperty_FindValueOf<qvV3>("effects.globals.colour.red");
        sum += red && red->x == 1.0f ? 1 : 0;
    }
    QV_BENCH_CHECK_EQ(sum, static_cast<std::int64_t>(bench.iterations()), "looked-up values");
}
BENCHMARK(BM_GlobalLookup_Engine);

void BM_GlobalLookup_CachedPointer(benchmark::State& bench) {
    GlobalGroupSide side;
    const qvV3* red = QV::qv_GlobalProperty_FindValueOf<qvV3>("effects.globals.colour.red");
    std::int64_t sum = 0;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(red);
        sum += red && red->x == 1.0f ? 1 : 0;
    }
    QV_BENCH_CHECK_EQ(sum, static_cast<std::int64_t>(bench.iterations()), "read values");
}
BENCHMARK(BM_GlobalLookup_CachedPointer);

}  // namespace

BENCHMARK_MAIN();
