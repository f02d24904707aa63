// The Lua layer against the raw Lua C API on the same library (Debian's C++ build of Lua 5.1), and the
// data-object tree against Boost.PropertyTree. Every pair does the same work and checks the same result;
// every Lua side runs on the engine heap (the engine state's allocator), so no side wins on its allocator.
//   - VectorCall: push a qvV3, call a bound native function that reads it and returns its length. The
//     engine side pushes a boxed value and reads it through QV::CLuaStack (type tag check, the accepted
//     forms, the mismatch messages); the raw side pushes a userdata made with lua_newuserdata and reads it
//     with luaL_checkudata.
//   - VectorMethod: a script calls v:Length() 1,000 times: the engine's "qvV3" (closure with its row
//     index, tag check, count check) against a raw userdata method and against a plain Lua table.
//   - ClassMethod: a script calls obj:Scaled(i) 1,000 times on a bound class wrapper, against a
//     hand-written binding: a userdata holding the object's address, methods found through its
//     metatable, self checked with luaL_checkudata (and for a null object), the argument with
//     luaL_checknumber.
//   - ClassCreate: a script makes 1,000 objects with the class's global constructor and drops them; a full
//     collection deletes them. The hand-written binding's constructor does the same: a new object, a
//     userdata holding its address, its metatable, and a "__gc" that deletes it.
//   - FindPath: dotted look-ups in a 10,000-node tree (CDataObject::FindPath against ptree::get_child).
//   - ModuleLoad: loading a cached module (engine bytecode, translated, then lua_load) against compiling
//     its source with luaL_loadbuffer; both leave the same function, which is called and checked.
//   - BytecodeTranslate: the translator alone (engine form to the library's form), per byte.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_LuaBytecode.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/binding/qv_LuaValueClasses.h"
#include "bench/qv_BenchCheck.h"

namespace {

// A raw state on the engine heap, as the engine's states are.
lua_State* RawState() { return lua_newstate(qv_LuaAlloc, nullptr); }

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

void BM_VectorCall_Engine(benchmark::State& bench) {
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
BENCHMARK(BM_VectorCall_Engine);

void BM_VectorCall_LuaRaw(benchmark::State& bench) {
    lua_State* L = RawState();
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
BENCHMARK(BM_VectorCall_LuaRaw);

// ---- Method calls from scripts ----------------------------------------------------------------------

constexpr int kCallsPerRun = 1000;
const char kLoop[] = "function run(v, n) local s = 0 for i = 1, n do s = s + v:Length() end return s end";

// Runs run(value, kCallsPerRun) and checks the sum.
void RunLoop(benchmark::State& bench, lua_State* L, double expected) {
    double total = 0.0;
    for (auto _ : bench) {
        lua_getglobal(L, "run");
        lua_getglobal(L, "value");
        lua_pushnumber(L, kCallsPerRun);
        lua_call(L, 2, 1);
        total = lua_tonumber(L, -1);
        lua_pop(L, 1);
        if (total != expected) {
            bench.SkipWithError("wrong sum");
            break;
        }
    }
    bench.SetItemsProcessed(bench.iterations() * kCallsPerRun);
}

void BM_VectorMethod_Engine(benchmark::State& bench) {
    QV::CLuaState state;
    lua_State* L = state.getState();
    luaL_openlibs(L);
    qv_LuaRegisterValueClasses(L);
    luaL_dostring(L, kLoop);
    state.push_qvV3(kVector);
    lua_setglobal(L, "value");
    RunLoop(bench, L, kLength * kCallsPerRun);
}
BENCHMARK(BM_VectorMethod_Engine);

void BM_VectorMethod_LuaRaw(benchmark::State& bench) {
    lua_State* L = RawState();
    luaL_openlibs(L);
    luaL_newmetatable(L, "raw_v3");
    lua_newtable(L);
    lua_pushcfunction(L, RawLength);
    lua_setfield(L, -2, "Length");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    luaL_dostring(L, kLoop);
    RawPushV3(L, kVector);
    lua_setglobal(L, "value");
    RunLoop(bench, L, kLength * kCallsPerRun);
    lua_close(L);
}
BENCHMARK(BM_VectorMethod_LuaRaw);

void BM_VectorMethod_LuaTable(benchmark::State& bench) {
    lua_State* L = RawState();
    luaL_openlibs(L);
    luaL_dostring(L, "local mt = {__index = {Length = function(v) return math.sqrt(v[1]*v[1] + v[2]*v[2] + v[3]*v[3]) end}} "
                     "value = setmetatable({3, 4, 12}, mt)");
    luaL_dostring(L, kLoop);
    RunLoop(bench, L, kLength * kCallsPerRun);
    lua_close(L);
}
BENCHMARK(BM_VectorMethod_LuaTable);

const char kClassLoop[] = "function run(v, n) local s = 0 for i = 1, n do s = s + v:Scaled(i) end return s end";
constexpr double kClassSum = kLength * kCallsPerRun * (kCallsPerRun + 1) / 2;

class BenchThing : public QV::CLuaClass<BenchThing> {
public:
    static constexpr const char* kLuaClassName = "BenchThing";
    static const QV::LuaClassMethod<BenchThing> kLuaMethods[];
    static inline int s_made = 0;
    static inline int s_deleted = 0;
    BenchThing() { ++s_made; }
    ~BenchThing() override { ++s_deleted; }
    int Scaled(IStack& stack) {
        float factor = 0.0f;
        stack.get_qvScalar(factor);
        stack.push_qvScalar(static_cast<float>(kLength) * factor);
        return 1;
    }
};
const QV::LuaClassMethod<BenchThing> BenchThing::kLuaMethods[] = {{"Scaled", &BenchThing::Scaled}, {nullptr, nullptr}};

// The hand-written binding of the same class: a userdata holding the object's address.
constexpr const char* kRawThingMeta = "raw_thing";

BenchThing* RawSelf(lua_State* L) {
    auto* self = *static_cast<BenchThing**>(luaL_checkudata(L, 1, kRawThingMeta));
    if (!self) luaL_error(L, "null object");
    return self;
}

int RawScaled(lua_State* L) {
    RawSelf(L);
    const lua_Number factor = luaL_checknumber(L, 2);
    lua_pushnumber(L, static_cast<float>(kLength) * static_cast<float>(factor));
    return 1;
}

void RawPushThing(lua_State* L, BenchThing* thing) {
    *static_cast<BenchThing**>(lua_newuserdata(L, sizeof(BenchThing*))) = thing;
    luaL_getmetatable(L, kRawThingMeta);
    lua_setmetatable(L, -2);
}

int RawNewThing(lua_State* L) {
    // The userdata first: a memory error then leaves no object without an owner.
    auto** slot = static_cast<BenchThing**>(lua_newuserdata(L, sizeof(BenchThing*)));
    *slot = nullptr;
    luaL_getmetatable(L, kRawThingMeta);
    lua_setmetatable(L, -2);
    *slot = new BenchThing();
    return 1;
}

int RawDeleteThing(lua_State* L) {
    auto** slot = static_cast<BenchThing**>(luaL_checkudata(L, 1, kRawThingMeta));
    delete *slot;
    *slot = nullptr;
    return 0;
}

// The raw class: its metatable with the methods behind "__index", "__gc" and the global constructor.
lua_State* RawThingState() {
    lua_State* L = RawState();
    luaL_openlibs(L);
    luaL_newmetatable(L, kRawThingMeta);
    lua_newtable(L);
    lua_pushcfunction(L, RawScaled);
    lua_setfield(L, -2, "Scaled");
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, RawDeleteThing);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    lua_register(L, "BenchThing", RawNewThing);
    return L;
}

void BM_ClassMethod_Engine(benchmark::State& bench) {
    QV::CLuaState state;
    lua_State* L = state.getState();
    luaL_openlibs(L);
    BenchThing::RegisterClass(L);
    luaL_dostring(L, kClassLoop);
    BenchThing thing;
    BenchThing::Push(L, &thing);
    lua_setglobal(L, "value");
    RunLoop(bench, L, kClassSum);
}
BENCHMARK(BM_ClassMethod_Engine);

void BM_ClassMethod_LuaRaw(benchmark::State& bench) {
    lua_State* L = RawThingState();
    luaL_dostring(L, kClassLoop);
    // The state owns it: its "__gc" deletes it when the state closes.
    RawPushThing(L, new BenchThing());
    lua_setglobal(L, "value");
    RunLoop(bench, L, kClassSum);
    lua_close(L);
}
BENCHMARK(BM_ClassMethod_LuaRaw);

// Makes kCallsPerRun objects per pass and drops them; every object made must have been deleted once the
// state has collected its garbage.
const char kCreateLoop[] = "function make(n) for i = 1, n do local o = BenchThing() end end";

void RunCreate(benchmark::State& bench, lua_State* L) {
    BenchThing::s_made = BenchThing::s_deleted = 0;
    for (auto _ : bench) {
        lua_getglobal(L, "make");
        lua_pushnumber(L, kCallsPerRun);
        lua_call(L, 1, 0);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    QV_BENCH_CHECK_EQ(BenchThing::s_made, static_cast<int>(bench.iterations()) * kCallsPerRun, "objects made");
    QV_BENCH_CHECK_EQ(BenchThing::s_deleted, BenchThing::s_made, "objects deleted");
    bench.SetItemsProcessed(bench.iterations() * kCallsPerRun);
}

void BM_ClassCreate_Engine(benchmark::State& bench) {
    QV::CLuaState state;
    lua_State* L = state.getState();
    luaL_openlibs(L);
    BenchThing::RegisterClass(L);
    luaL_dostring(L, kCreateLoop);
    RunCreate(bench, L);
}
BENCHMARK(BM_ClassCreate_Engine);

void BM_ClassCreate_LuaRaw(benchmark::State& bench) {
    lua_State* L = RawThingState();
    luaL_dostring(L, kCreateLoop);
    RunCreate(bench, L);
    lua_close(L);
}
BENCHMARK(BM_ClassCreate_LuaRaw);

// ---- Data-object paths -------------------------------------------------------------------------------

// 10 groups x 10 sections x 100 keys; the value of a key is its number.
std::vector<std::string> TreePaths() {
    std::vector<std::string> paths;
    for (int g = 0; g < 10; ++g) {
        for (int s = 0; s < 10; ++s) {
            for (int k = 0; k < 100; ++k) {
                paths.push_back("g" + std::to_string(g) + ".s" + std::to_string(s) + ".k" + std::to_string(k));
            }
        }
    }
    return paths;
}

void BM_FindPath_Engine(benchmark::State& bench) {
    const std::vector<std::string> paths = TreePaths();
    QV::CDataObject root;
    for (std::size_t i = 0; i < paths.size(); ++i) root.FindPath(paths[i].c_str(), true)->SetInt(static_cast<int>(i));
    std::size_t i = 0;
    long long sum = 0;
    for (auto _ : bench) {
        const std::size_t at = (i++ * 7919) % paths.size();
        const QV::CDataObject* node = root.FindPath(paths[at].c_str());
        if (!node || node->GetInt() != static_cast<int>(at)) {
            bench.SkipWithError("wrong node");
            break;
        }
        sum += node->GetInt();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_FindPath_Engine);

void BM_FindPath_PropertyTree(benchmark::State& bench) {
    const std::vector<std::string> paths = TreePaths();
    boost::property_tree::ptree root;
    for (std::size_t i = 0; i < paths.size(); ++i) root.put(paths[i], static_cast<int>(i));
    std::size_t i = 0;
    long long sum = 0;
    for (auto _ : bench) {
        const std::size_t at = (i++ * 7919) % paths.size();
        const int value = root.get_child(paths[at]).get_value<int>();
        if (value != static_cast<int>(at)) {
            bench.SkipWithError("wrong node");
            break;
        }
        sum += value;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_FindPath_PropertyTree);

// ---- Module loading -----------------------------------------------------------------------------------

// A module of about 4 KB of source: tables, functions and strings, returning a checksum.
std::string ModuleSource() {
    std::string text = "local M = {}\n";
    for (int i = 0; i < 60; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "function M.f%d(x) local t = {'k%d', %d, x} return #t + x end\n", i, i, i);
        text += line;
    }
    text += "local s = 0 for i = 0, 59 do s = s + M['f' .. i](1) end return s\n";
    return text;
}

// Calls the function on the top and checks its result (4 per function: 240).
bool RunModule(lua_State* L) {
    lua_call(L, 0, 1);
    const bool ok = lua_tonumber(L, -1) == 240.0;
    lua_pop(L, 1);
    return ok;
}

void BM_ModuleLoad_Engine(benchmark::State& bench) {
    QV::CLuaState state;
    lua_State* L = state.getState();
    QV::CLuaChunk chunk(ModuleSource(), "bench");
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "bench") != 0 || !chunk.setBytecodeOf(L)) {
        bench.SkipWithError("no bytecode");
        return;
    }
    lua_pop(L, 1);
    for (auto _ : bench) {
        if (chunk.load(L) != 0 || !RunModule(L)) {
            bench.SkipWithError("load failed");
            break;
        }
    }
}
BENCHMARK(BM_ModuleLoad_Engine);

void BM_ModuleLoad_LuaSource(benchmark::State& bench) {
    QV::CLuaState state;
    lua_State* L = state.getState();
    const std::string source = ModuleSource();
    for (auto _ : bench) {
        if (luaL_loadbuffer(L, source.data(), source.size(), "bench") != 0 || !RunModule(L)) {
            bench.SkipWithError("load failed");
            break;
        }
    }
}
BENCHMARK(BM_ModuleLoad_LuaSource);

void BM_BytecodeTranslate_Engine(benchmark::State& bench) {
    QV::CLuaState state;
    lua_State* L = state.getState();
    QV::CLuaChunk chunk(ModuleSource(), "bench");
    luaL_loadbuffer(L, chunk.data(), chunk.size(), "bench");
    chunk.setBytecodeOf(L);
    std::string native;
    for (auto _ : bench) {
        if (!qv_LuaBytecode_ToNative(chunk.data(), chunk.size(), native)) {
            bench.SkipWithError("translation failed");
            break;
        }
        benchmark::DoNotOptimize(native.data());
    }
    bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(chunk.size()));
}
BENCHMARK(BM_BytecodeTranslate_Engine);

}  // namespace

BENCHMARK_MAIN();
