// Fuzzes the TRIAD definition files: the input is a vehicle's definition module (or item definition
// module) as a content folder holds it, run as the game runs it, after the default definitions. Whatever
// it assigns, the manager must resolve the vehicle, copy its items, work out the impact of every level and
// write the text forms without fault, and no level count may reach the resolution below 0.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/profile/CTriadManager.h"

namespace {

// Enough instructions for any real definition file; a module that loops is cut off with an error.
constexpr int kQvFuzzInstructionBudget = 1000000;

std::vector<std::string> QvFuzzTriadSeeds() {
    return {
        "local m = {_NAME = 'Vehicles.fuzz.triad_vehicle'} triad_car_definition(m) m.car_id = 'fuzz' "
        "m.number_of_levels = 3 m.ARMOR = {{index = 1, Grip = 2}, {index = 2, Grip = 'x'}, {Grip = 1}} "
        "m.power = {{index = 3, on = true, w = T'wide'}} local a = m.armor kept = a[1] local g = kept and kept.Grip",
        "local m = {_NAME = 'Vehicles.fuzz.triad_item_definition'} triad_item_definition(m) "
        "m.Grip = {FrontGrip = 1.5, Mass = '2', Bogus = true} m.Grip = {RearGrip = 3} local i = m.Grip",
        "local m = {_NAME = 'Vehicles.fuzz.triad_vehicle'} triad_car_definition(m) m.number_of_levels = -5 "
        "m.armor = 7",
        "triad_car_definition({}) triad_item_definition(3)",
        "local v = __CLuaTriadValues() v.x = {a = 1} local d = __CLuaTriadData() local q = d[1] "
        "local i = __CLuaTriadItemDefinition() i[{Mass = 1}] = 0 local l = __CLuaTriadItemListDefinition() l.a = {}",
        "while true do end",
    };
}

void QvFuzzBudgetSpent(lua_State* L, lua_Debug*) { luaL_error(L, "instruction budget spent"); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzTriadSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QV::CLua lua;
    lua.cacheSet("vehicles.default_triad_vehicle",
                 QV::CLuaChunk("local m = {_NAME = 'vehicles.default_triad_vehicle'} triad_car_definition(m) "
                               "m.car_id = 'default_triad_vehicle' m.number_of_levels = 2 "
                               "m.armor = {{index = 1, Grip = 1}}"));
    lua.cacheSet("vehicles.default_triad_item_definition",
                 QV::CLuaChunk("local m = {_NAME = 'vehicles.default_triad_item_definition'} "
                               "triad_item_definition(m) m.Grip = {FrontGrip = 2}"));
    lua.cacheSet("fuzz_module", QV::CLuaChunk(std::string(reinterpret_cast<const char*>(data), size), "fuzz_module"));
    {
        CTriadManager manager;
        manager.InitialiseScripts(&lua);
        lua_sethook(lua.GetLuaState(), &QvFuzzBudgetSpent, LUA_MASKCOUNT, kQvFuzzInstructionBudget);
        lua.require("fuzz_module");
        lua_sethook(lua.GetLuaState(), nullptr, 0, 0);
        if (manager.GetNumberOfLevels() < 0) qv_fuzz::Fail("a level count below 0 was kept");
        for (const char* car : {"fuzz", "default_triad_vehicle", "other"}) {
            CTriadCarData resolved(car);
            manager.GetCarTriadData(car, &resolved);
            CTriadItemSet items(car);
            manager.GetItemDefinitions(car, &items);
            for (TriadLevelMap* levels : {&resolved.armor, &resolved.power, &resolved.offensive}) {
                for (const auto& [number, level] : *levels) {
                    if (!level) qv_fuzz::Fail("a resolved level without its values");
                    TriadParameterMap impact;
                    manager.ComputeParameterImpact(level->values, items, &impact);
                    manager.ShowDebugValues(impact, number, number, number);
                }
            }
            if (const CLuaTriad* definition = manager.FindCarDefinition(car)) (void)Triad_DefinitionText(*definition);
            if (const CLuaTriadItemListDefinition* list = manager.FindItemList(car)) (void)Triad_ItemListText(*list);
        }
    }
    // Scripts that kept views of the manager's records reach them after it has gone: refused, not freed.
    lua.parse("if kept then pcall(function() return kept.Grip end) end");
    return 0;
}
