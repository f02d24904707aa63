// Parameter classes in scripts, each against the raw Lua C API doing the same work on the same library.
//   - ParamSetGet: a script calls obj:Set_F(i) and obj:Get_F() 1,000 times each (dispatch: object cell
//     check, argument count check, codec), against hand-written lua_CFunctions that use luaL_checkudata and
//     luaL_checknumber on a plain struct. Both check the final value and the sum of what Get_F returned.
//   - ParamChunk: a 100-line chunk of element text compiled and run against one object (RunText), against
//     luaL_loadbuffer and lua_pcall of the same text. Both check the value the last line set.
//   - GameParametersStartup (a budget, no peer): constructing the game parameters object with a 300-line
//     parameter script, as start-up does; checks the value the script's last line set.
//   - CarStructureParts (a budget, no peer): one car's 200 part objects built, each given a three-line PART
//     chunk and its wheel role, as a vehicle's structure loads; checks how many parts took a wheel role.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "game/tuning/CGameParameters.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/tuning/PropertyClass.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/tuning/PropertyDeclare.h"
#include "game/tuning/structure/CDamageParameters.h"
#include "qv_BenchCheck.h"

class CBenchParams : public CParameterObject {
public:
    CBenchParams() : CParameterObject(kClassInfo) { Construct(); }
    static const PropertyClassInfo kClassInfo;
    float F{};
};

namespace {

constexpr PropertyRow kBenchRows[] = {QV_PROPERTY_FLOAT(CBenchParams, F, 0)};

constexpr int kCalls = 1000;
constexpr int kChunkLines = 100;

const char kLoop[] =
    "function bench_loop() local s = 0 for i = 1, 1000 do obj:Set_F(i) s = s + obj:Get_F() end return s end";

// Sum of the floats 1..1000, as both sides read them back.
constexpr double kLoopSum = 500500.0;

std::string ChunkText() {
    std::string text;
    for (int i = 1; i <= kChunkLines; ++i) text += "CBenchParams:Set_F( " + std::to_string(i) + " )\n";
    return text;
}

// The engine's side: a game script context with one object bound to "obj".
struct EngineSide {
    EngineSide() {
        qv_File_Init();
        PropertyClassRegistry_Reset();
        context = std::make_unique<QV::CXMLScriptContext>(&lua);
        qv_Lua_SetGameScriptContext(context.get());
        params = std::make_unique<CBenchParams>();
        QV::CStack stack(*context->GetLua());
        PropertyClass_PushObject(stack.getState(), params.get());
        lua_setglobal(stack.getState(), "obj");
    }
    ~EngineSide() {
        params.reset();
        qv_Lua_SetGameScriptContext(nullptr);
        context.reset();
    }
    QV::CLua lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
    std::unique_ptr<CBenchParams> params;
};

struct RawParams {
    float F = 0.0f;
};

constexpr const char kRawClass[] = "RawParams";

int RawSetF(lua_State* L) {
    auto* params = static_cast<RawParams*>(luaL_checkudata(L, 1, kRawClass));
    params->F = static_cast<float>(luaL_checknumber(L, 2));
    if (lua_gettop(L) != 2) return luaL_error(L, "too many arguments");
    return 0;
}
int RawGetF(lua_State* L) {
    auto* params = static_cast<RawParams*>(luaL_checkudata(L, 1, kRawClass));
    if (lua_gettop(L) != 1) return luaL_error(L, "too many arguments");
    lua_pushnumber(L, params->F);
    return 1;
}

// The raw side: a plain state with a RawParams userdata whose metatable holds the two functions.
struct RawSide {
    RawSide() : L(luaL_newstate()) {
        luaL_openlibs(L);
        luaL_newmetatable(L, kRawClass);
        lua_newtable(L);
        lua_pushcfunction(L, RawSetF);
        lua_setfield(L, -2, "Set_F");
        lua_pushcfunction(L, RawGetF);
        lua_setfield(L, -2, "Get_F");
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
        PushObject();
        lua_setglobal(L, "obj");
    }
    ~RawSide() { lua_close(L); }
    RawParams* PushObject() {
        auto* params = static_cast<RawParams*>(lua_newuserdata(L, sizeof(RawParams)));
        *params = RawParams{};
        luaL_getmetatable(L, kRawClass);
        lua_setmetatable(L, -2);
        object = params;
        return params;
    }
    lua_State* L;
    RawParams* object = nullptr;
};

double CallLoop(lua_State* L) {
    lua_getglobal(L, "bench_loop");
    if (lua_pcall(L, 0, 1, 0) != 0) qv_bench::Mismatch("bench_loop", __LINE__, lua_tostring(L, -1));
    const double sum = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return sum;
}

void BM_ParamSetGet_Engine(benchmark::State& bench) {
    EngineSide engine;
    QV::CStack stack(*engine.context->GetLua());
    lua_State* L = stack.getState();
    luaL_dostring(L, kLoop);
    double sum = 0.0;
    for (auto _ : bench) sum = CallLoop(L);
    if (sum != kLoopSum || engine.params->F != 1000.0f) qv_bench::Mismatch(__func__, __LINE__, std::to_string(sum));
    bench.SetItemsProcessed(bench.iterations() * 2 * kCalls);
}
BENCHMARK(BM_ParamSetGet_Engine);

void BM_ParamSetGet_RawCFunction(benchmark::State& bench) {
    RawSide raw;
    luaL_dostring(raw.L, kLoop);
    double sum = 0.0;
    for (auto _ : bench) sum = CallLoop(raw.L);
    if (sum != kLoopSum || raw.object->F != 1000.0f) qv_bench::Mismatch(__func__, __LINE__, std::to_string(sum));
    bench.SetItemsProcessed(bench.iterations() * 2 * kCalls);
}
BENCHMARK(BM_ParamSetGet_RawCFunction);

void BM_ParamChunk_Engine(benchmark::State& bench) {
    EngineSide engine;
    const std::string text = ChunkText();
    ParameterChunkRunner runner("CBenchParams");
    for (auto _ : bench) {
        engine.params->F = 0.0f;
        if (runner.RunText(text, engine.params.get()) != 0) qv_bench::Mismatch(__func__, __LINE__, "no chunk");
    }
    if (engine.params->F != static_cast<float>(kChunkLines)) qv_bench::Mismatch(__func__, __LINE__, "F");
}
BENCHMARK(BM_ParamChunk_Engine);

void BM_ParamChunk_LoadBuffer(benchmark::State& bench) {
    RawSide raw;
    lua_State* L = raw.L;
    // The same chunk as the engine compiles: the object arrives as the chunk's argument.
    const std::string text = "local CBenchParams= ...\n" + ChunkText();
    for (auto _ : bench) {
        raw.object->F = 0.0f;
        if (luaL_loadbuffer(L, text.data(), text.size(), "chunk") != 0) qv_bench::Mismatch(__func__, __LINE__, "load");
        lua_getglobal(L, "obj");
        if (lua_pcall(L, 1, 0, 0) != 0) qv_bench::Mismatch(__func__, __LINE__, lua_tostring(L, -1));
    }
    if (raw.object->F != static_cast<float>(kChunkLines)) qv_bench::Mismatch(__func__, __LINE__, "F");
}
BENCHMARK(BM_ParamChunk_LoadBuffer);

// The parameter script of the start-up budget: a file in the temporary folder, found by the script
// file hooks under the class name.
std::string& StartupScriptPath() {
    static std::string path;
    return path;
}
bool FindStartupScript(const char*, const char* const*, const std::string& name, std::string& out) {
    if (name != "CGameParameters") return false;
    out = StartupScriptPath();
    return true;
}
void ListNothing(const char*, std::vector<qvLuaFolderEntry>&) {}
const qvLuaScriptFileHooks kStartupHooks = {FindStartupScript, ListNothing, nullptr};

void BM_GameParametersStartup_Engine(benchmark::State& bench) {
    EngineSide engine;
    std::string text;
    for (int i = 1; i <= 300; ++i) text += "CGameParameters:Set_RepairRate( " + std::to_string(i) + " )\n";
    StartupScriptPath() = (std::filesystem::temp_directory_path() / "qv_bench_CGameParameters.lua").string();
    std::ofstream(StartupScriptPath()) << text;
    qv_LuaScript_SetFileHooks(&kStartupHooks);
    float last = 0.0f;
    for (auto _ : bench) {
        CGameParameters parameters;
        last = parameters.RepairRate;
    }
    qv_LuaScript_SetFileHooks(nullptr);
    std::filesystem::remove(StartupScriptPath());
    if (last != 300.0f) qv_bench::Mismatch(__func__, __LINE__, std::to_string(last));
}
BENCHMARK(BM_GameParametersStartup_Engine);

void BM_CarStructureParts_Engine(benchmark::State& bench) {
    constexpr int kParts = 200;
    constexpr int kWheelParts = 4;
    EngineSide engine;
    const std::string wheel_text = "CDamageParameters:Set_Mass( 20 )\n"
                                   "CDamageParameters:Add_PhysicsProperty( 'FRONT_LEFT_WHEEL' )\n"
                                   "CDamageParameters:Set_PostIK_RotateInY( 'STEERING', 0.5 )\n";
    const std::string body_text = "CDamageParameters:Set_Mass( 40 )\n"
                                  "CDamageParameters:Set_Crushability( 0.5 )\n"
                                  "CDamageParameters:Add_LumpRenderLevel( 'badge', 1 )\n";
    int wheels = 0;
    for (auto _ : bench) {
        std::vector<std::unique_ptr<ParameterChunkRunner>> runners;
        std::vector<std::unique_ptr<CDamageParameters>> parts;
        wheels = 0;
        for (int i = 0; i < kParts; ++i) {
            runners.push_back(std::make_unique<ParameterChunkRunner>("CDamageParameters"));
            parts.push_back(std::make_unique<CDamageParameters>());
            runners.back()->RunText(i < kWheelParts ? wheel_text : body_text, parts.back().get());
            parts.back()->UpdateWheelRole();
            wheels += parts.back()->HasWheelRole ? 1 : 0;
        }
    }
    if (wheels != kWheelParts) qv_bench::Mismatch(__func__, __LINE__, std::to_string(wheels));
}
BENCHMARK(BM_CarStructureParts_Engine)->Unit(benchmark::kMillisecond);

}  // namespace

const PropertyClassInfo CBenchParams::kClassInfo = QV_PARAMETER_CLASS_INFO(CBenchParams, false, kBenchRows);

BENCHMARK_MAIN();
