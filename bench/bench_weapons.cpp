// The weapons' vehicle hit: CWeaponAttachmentSet::HitVehicle with two Lua weapons over 10,000 hits (the
// impact registered on the target, both weapons called with the attacker, the weapon lump, the target, the
// impact location, the factor and no parameters, the results multiplied), against the same two functions
// called through the raw Lua C API with the arguments pushed directly.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "game/powerups/weapons/CWeaponAttachment.h"
#include "game/powerups/weapons/CWeaponManager.h"
#include "qv_BenchCheck.h"
#include "qv_BenchVehicles.h"

namespace {

constexpr int kHits = 10000;
constexpr const char* kSawBody = "return 1.0 + pFactor * 0.5";
constexpr const char* kSpikeBody = "return pImpact_location.x >= 0 and 1.5 or 1.0";
// Only the raw side uses these names. They must match the names the two bodies read, and their
// order must match the order of the pushes in the hit loop.
constexpr const char* kParameters = "pVehicle, pWeapon_lump, pTarget, pImpact_location, pFactor, pAdditional_params";

// A weapon file of the body in a folder of the name under root.
std::string WriteWeapon(const std::filesystem::path& root, const std::string& name, const char* body) {
    const std::filesystem::path folder = root / name;
    std::filesystem::create_directories(folder);
    // The body goes into the XML unescaped, so it must not contain a less-than sign or an
    // ampersand; the greater-than sign in the spike body is allowed in text. The stream is a
    // temporary, so the file is closed before the folder's path is returned.
    std::ofstream(folder / (name + ".xml")) << "<WEAPON version='1'><EFFECT>" << body << "</EFFECT></WEAPON>";
    return folder.string();
}

WeaponEntry Entry(const char* weapon) {
    WeaponEntry entry;
    entry.weapon = weapon;
    entry.driver = "CONSTANT";
    entry.values[0] = 1.0f;
    entry.values[1] = 0.0f;
    entry.values[2] = 2.0f;
    return entry;
}

void BM_WeaponVehicleHits_Engine(benchmark::State& state) {
    // Declared outside the inner block, so the script context outlives the manager, the vehicles
    // and the attachment set that are made within it.
    BenchVehicleModule module(BenchVehicleScripts::kGameContext);
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "qv_bench_weapons";
    {
        CWeaponManager weapons;
        CWeaponManager::SetCurrent(&weapons);
        QV_BENCH_CHECK(weapons.LoadWeapon("SAW", WriteWeapon(root, "SAW", kSawBody)) != nullptr, "no SAW");
        QV_BENCH_CHECK(weapons.LoadWeapon("SPIKE", WriteWeapon(root, "SPIKE", kSpikeBody)) != nullptr, "no SPIKE");
        CVehicle::RegisterClass(*module.context->GetLua());
        // The lumps come before the vehicles that are given their addresses, so they are destroyed
        // after them.
        QV::Lump attackerModel("attacker");
        QV::Lump targetModel("target");
        std::unique_ptr<CVehicle> attacker = BenchVehicle_Make(&attackerModel);
        std::unique_ptr<CVehicle> target = BenchVehicle_Make(&targetModel);
        auto set = CWeaponAttachmentSet::Build(&attacker->structure, attacker->GetVehicleLump(), {}, {},
                                               {Entry("SAW"), Entry("SPIKE")}, {});
        WeaponHitRecord hit;
        hit.target = target.get();
        hit.targetLump = target->GetVehicleLump();
        // An x of 1 takes the spike body's first branch, which returns 1.5.
        hit.location = {1.0f, 0.0f, 0.0f};
        float product = 0.0f;
        for (auto _ : state) {
            for (int i = 0; i < kHits; ++i) product = set->HitVehicle(attacker.get(), hit, nullptr);
            benchmark::DoNotOptimize(product);
        }
        QV_BENCH_CHECK(product > 1.0f, "the weapons were not called");
        state.counters["multiplier"] = product;
        state.SetItemsProcessed(state.iterations() * kHits);
        // The set was built with the address of the attacker's structure, so it goes before the
        // attacker. The current manager is cleared last, while the local object it points to still
        // exists.
        set.reset();
        target.reset();
        attacker.reset();
        CWeaponManager::SetCurrent(nullptr);
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_WeaponVehicleHits_Engine)->Unit(benchmark::kMillisecond);

void BM_WeaponVehicleHits_RawLua(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    int functions[2] = {};
    const char* bodies[2] = {kSawBody, kSpikeBody};
    for (int w = 0; w < 2; ++w) {
        // A loaded chunk is a variadic function, so this first line gives its arguments the names
        // that the body uses.
        const std::string text = std::string("local ") + kParameters + " = ...\n" + bodies[w];
        QV_BENCH_CHECK(luaL_loadstring(L, text.c_str()) == 0, "a chunk did not compile");
        // luaL_ref pops the compiled chunk and returns an integer key, by which the loop fetches
        // it without compiling again.
        functions[w] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    // These two only lend distinct addresses for the light userdata; the bodies never look at
    // them.
    int attacker = 0;
    int target = 0;
    float product = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < kHits; ++i) {
            product = 1.0f;
            for (const int function : functions) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, function);
                lua_pushlightuserdata(L, &attacker);
                lua_pushlightuserdata(L, nullptr);
                lua_pushlightuserdata(L, &target);
                // A new location table is made for each call, so its allocation and collection are
                // part of the measured time.
                lua_createtable(L, 0, 3);
                lua_pushnumber(L, 1.0), lua_setfield(L, -2, "x");
                lua_pushnumber(L, 0.0), lua_setfield(L, -2, "y");
                lua_pushnumber(L, 0.0), lua_setfield(L, -2, "z");
                // With a factor of 1 the saw body returns 1.0 + 1 * 0.5 = 1.5 and the spike body
                // 1.5, so each hit ends with a product of 2.25.
                lua_pushnumber(L, 1.0);
                lua_pushnil(L);
                // The six arguments are consumed and one value is left: the result, or an error
                // message if the call failed. A failed call or a result that is not a number
                // leaves the product as it was.
                if (lua_pcall(L, 6, 1, 0) == 0 && lua_isnumber(L, -1)) product *= static_cast<float>(lua_tonumber(L, -1));
                // Drops that remaining value, so the stack does not grow over the hits.
                lua_settop(L, 0);
            }
        }
        benchmark::DoNotOptimize(product);
    }
    QV_BENCH_CHECK(product > 1.0f, "the functions were not called");
    state.counters["multiplier"] = product;
    state.SetItemsProcessed(state.iterations() * kHits);
    for (const int function : functions) luaL_unref(L, LUA_REGISTRYINDEX, function);
    lua_close(L);
}
BENCHMARK(BM_WeaponVehicleHits_RawLua)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
