// The vehicle's script class: registering its 503 methods in a fresh Lua state and a million calls of
// GetPowerMultiplier through the class binding (wrapper, method row, object check, result-count check, the
// handling accessor reading the vehicle's parameter block), against the raw Lua C API: luaL_register of
// 503 C functions into a table and a million direct method calls of one that pushes the same number.
//
// Both sides sum what the million calls return and check it against a million times the value.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/VehicleCreateInfo.h"
#include "game/vehicles/vehicle/scripting/VehicleLuaInterface.h"
#include "game/vehicles/car/VehicleShared.h"
#include "qv_BenchCheck.h"
#include "qv_BenchVehicles.h"

namespace {

constexpr int kCalls = 1000000;
// The power multiplier's parameter kind and the value both sides return.
constexpr int kPowerMultiplierKind = 95;
constexpr float kPower = 1.25f;

const char* const kLoop =
    "local v = car local s = 0 for i = 1, " "1000000" " do s = s + v:GetPowerMultiplier() end return s";

// The vehicles' start-up, and the wheels attachment class the cars' parameter blocks hang on.
struct GameModule {
    GameModule() { QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels"); }
    BenchVehicleModule vehicles;
};

// One vehicle with a parameter block (a dynamics wheels attachment on its rig).
struct BenchCar {
    std::unique_ptr<QV::Lump> lump = std::make_unique<QV::Lump>("car body");
    std::unique_ptr<CVehicle> car;
    BenchCar() {
        VehicleCreateInfo info;
        info.name = "Bench";
        car = std::make_unique<CVehicle>(info);
        car->GetRig().SetUp(lump.get(), nullptr);
        car->GetRig().SetDelegate(car.get());
        qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
        car->AdoptAttachment(car->GetRig().CreateAttachment("DynamicsWheels", &args));
        QV_BENCH_CHECK(car->GetWheelsAttachment() != nullptr, "the car has its parameter block");
        car->GetWheelsAttachment()->GetVehicle()->setup->Set(kPowerMultiplierKind, kPower);
    }
    ~BenchCar() {
        car.reset();
        lump.reset();
    }
};

// Runs the million calls and checks their sum.
void RunLoop(lua_State* L) {
    QV_BENCH_CHECK(luaL_loadstring(L, kLoop) == 0 && lua_pcall(L, 0, 1, 0) == 0, "the call loop runs");
    const double sum = lua_tonumber(L, -1);
    lua_pop(L, 1);
    QV_BENCH_CHECK_EQ(sum, static_cast<double>(kCalls) * kPower, "the sum of the calls");
    benchmark::DoNotOptimize(sum);
}

// The raw sides' 503 distinct names, the first the method called.
std::vector<std::string> RawNames() {
    std::vector<std::string> names;
    for (int i = 0; i < kVehicleLuaMethodCount; ++i) names.push_back(i == 0 ? "GetPowerMultiplier" : "M" + std::to_string(i));
    return names;
}

void BM_VehicleLua_Engine(benchmark::State& state) {
    GameModule module;
    BenchCar bench;
    for (auto _ : state) {
        QV::CLuaState lua;
        lua_State* L = lua.getState();
        CVehicle::RegisterClass(L);
        CVehicle::Push(L, bench.car.get());
        lua_setglobal(L, "car");
        RunLoop(L);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_VehicleLua_Engine)->Unit(benchmark::kMillisecond)->Iterations(5);

int RawPower(lua_State* L) {
    lua_pushnumber(L, kPower);
    return 1;
}

void BM_VehicleLua_RawCApi(benchmark::State& state) {
    const std::vector<std::string> names = RawNames();
    std::vector<luaL_Reg> rows;
    for (const std::string& name : names) rows.push_back({name.c_str(), &RawPower});
    rows.push_back({nullptr, nullptr});
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        luaL_register(L, "car", rows.data());
        lua_pop(L, 1);
        RunLoop(L);
        lua_close(L);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_VehicleLua_RawCApi)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor of a method call with the class binding's checks, written by hand on the raw C API: the
// object is a wrapper table whose field 0 is a userdata holding it, found through a metatable whose
// "__index" is a table of the 503 closures, each with its row as upvalue. The call reads the row, checks
// it, takes self from field 0 (a full userdata of the right size and tag, else an error), removes it,
// pushes the number and checks the result count; no engine code runs. The engine does this and its
// own layers (the method row, the stack object, the handling accessor).
struct RawCell {
    float* power;
    const void* tag;
};
const char kRawTag = 0;

int RawBoundPower(lua_State* L) {
    const lua_Number row = lua_tonumber(L, lua_upvalueindex(1));
    if (!(row > -1.0 && row < kVehicleLuaMethodCount)) return luaL_error(L, "bad row");
    const RawCell* cell = nullptr;
    if (lua_type(L, 1) == LUA_TTABLE) {
        lua_rawgeti(L, 1, 0);
        if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) >= sizeof(RawCell)) {
            cell = static_cast<const RawCell*>(lua_touserdata(L, -1));
            if (cell->tag != &kRawTag) cell = nullptr;
        }
        lua_pop(L, 1);
    }
    if (!cell || !cell->power) return luaL_error(L, "null object");
    lua_remove(L, 1);
    lua_pushnumber(L, *cell->power);
    if (lua_gettop(L) != 1) return luaL_error(L, "count");
    return 1;
}

void BM_VehicleLua_RawBoundCApi(benchmark::State& state) {
    const std::vector<std::string> names = RawNames();
    float power = kPower;
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        lua_newtable(L);  // the metatable
        lua_newtable(L);  // its "__index"
        for (int i = 0; i < kVehicleLuaMethodCount; ++i) {
            lua_pushnumber(L, i);
            lua_pushcclosure(L, &RawBoundPower, 1);
            lua_setfield(L, -2, names[static_cast<std::size_t>(i)].c_str());
        }
        lua_setfield(L, -2, "__index");
        lua_newtable(L);  // the wrapper
        auto* cell = static_cast<RawCell*>(lua_newuserdata(L, sizeof(RawCell)));
        *cell = {&power, &kRawTag};
        lua_rawseti(L, -2, 0);
        lua_pushvalue(L, -2);
        lua_setmetatable(L, -2);
        lua_setglobal(L, "car");
        lua_pop(L, 1);
        RunLoop(L);
        lua_close(L);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_VehicleLua_RawBoundCApi)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
