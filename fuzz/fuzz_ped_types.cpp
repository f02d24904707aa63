// Fuzzes the ped type modules, Lua data modules a content folder (or a mod) ships: the input is a module's
// source, loaded as the ped defaults ("peds.defaults", through the manager's whole type load), as a ped
// group ("peds.groups.fuzz") and as a ped type ("peds.types.fuzz"), each handing its table to the manager's
// script functions; then every definition read is built into its type, as a spawn builds it. The modules are
// bounded as any data script is here.
// Properties checked: no load crashes or hangs; every definition has a name and is found again by it; tables
// kept past the load refuse access once the manager has loaded afresh, instead of reaching freed records.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "fuzz/qv_FuzzLua.h"
#include "fuzz/qv_FuzzSupport.h"
#include "fuzz/qv_FuzzVehicleWorld.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedTypeCache.h"

namespace {

constexpr std::size_t kQvFuzzPedModuleBytes = 1 << 16;

const char* const kQvFuzzModules[] = {"peds.groups.fuzz", "peds.types.fuzz"};

std::vector<std::string> QvFuzzPedTypeSeeds() {
    std::vector<std::string> seeds = qv_fuzz::SampleFiles(
        {"Data_Core/Content/peds/defaults.lua", "Data_Core/Content/peds/types/sample_walker.lua",
         "Data_Core/Content/peds/types/sample_onlooker.lua", "Data_Core/Content/peds/types/driver_standard.lua"});
    seeds.push_back(
        "local define, group, give, G = pedestrian_definition, pedestrian_group, pedestrian_parameters, _G module(...)"
        " define(_M) G.kept = _M Parameters = { KillForce = 1/0, Radius = -1, BodyformName = 'nobody', Version = 'x',"
        " Category = { { group = 'town', weight = 0/0 }, 5 }, Attribute = { 'OAP', {} } }"
        " Bones = { Head = { 'Head', 7 }, Torso = 'x', [3] = {} } Driver = { 'bus', { } } Parameters.Radius = nil");
    seeds.push_back(
        "local group = pedestrian_group module(...) group(_M) Members = { { 'sample_walker', 2 }, 'x' }"
        " pedestrian_definition({}) pedestrian_definition({ _NAME = 5 }) pedestrian_parameters(7)");
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzPedTypeSeeds());
    qv_fuzz::VehicleWorldOf();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzPedModuleBytes) return 0;
    qv_fuzz::VehicleWorldOf();
    // The manager and the state it loads into are kept for the process (the manager's start is costly, and
    // it holds on to the state it last loaded into, as the game's manager holds the game's state).
    static QV::CLua& lua = [] () -> QV::CLua& {
        auto* made = new QV::CLua();
        qv_fuzz::TakeAwayUnsafeLibraries(made->GetLuaState());
        return *made;
    }();
    static CPedManager* manager = new CPedManager(nullptr, "");
    const std::string text(reinterpret_cast<const char*>(data), size);
    lua.parse("kept = nil");
    lua.cacheSet("peds.defaults", QV::CLuaChunk(text, "peds.defaults"));
    for (const char* module : kQvFuzzModules) lua.cacheSet(module, QV::CLuaChunk(text, module));
    {
        const qv_fuzz::LuaBudget budget(lua.GetLuaState());
        manager->LoadTypeDefinitions(lua);
        for (const char* module : kQvFuzzModules) lua.require(module);
    }
    PedTypeCache& cache = manager->GetTypeCache();
    std::vector<std::string> names;
    for (const auto& definition : cache.definitions) {
        if (!definition) qv_fuzz::Fail("an empty definition slot");
        if (definition->Name.empty()) qv_fuzz::Fail("a definition without a name");
        if (!PedTypeCache_FindDefinition(cache, definition->Name)) qv_fuzz::Fail("a definition not found by its name");
        names.push_back(definition->Name);
    }
    {
        const qv_fuzz::LuaBudget budget(lua.GetLuaState());
        for (const std::string& name : names) (void)PedTypeCache_Get(cache, name);
    }
    // A fresh load empties the cache: what the script kept must refuse, not reach the records that went.
    lua.cacheSet("peds.defaults", QV::CLuaChunk("", "peds.defaults"));
    manager->LoadTypeDefinitions(lua);
    const qv_fuzz::LuaBudget budget(lua.GetLuaState());
    lua.parse("if kept then pcall(function() return kept.Parameters end) pcall(function() kept.Parameters = {} end)"
              " pcall(function() return kept.Parameters.KillForce end) end");
    return 0;
}
