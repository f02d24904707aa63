/*
 * Binds a level module's Lua table to the live manager through closures. An option function
 * carries its kind as an upvalue; called on a module table, it starts a new set-up and attaches a
 * metatable whose handlers carry that kind and the set-up's generation. A write to "accessories"
 * then goes through Resolve into ReadSetup, and a read goes through Resolve to the current list.
 * The one atomic pointer is the shared state: publishing sets it, withdrawing clears it, and while
 * it is null the handlers leave the level alone.
 */
#include "game/frontend/levelsetup/LevelSetupScripts.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/frontend/levelsetup/CLevelSetupManager.h"
#include "game/levels/lua/LuaAccessoryFields.h"

#include <lua.hpp>

namespace {

constexpr const char* kQvAccessoriesKey = "accessories";
constexpr const char* kQvModuleToString = "CLuaLevelSetup::lua_module_op__tostring";

// Borrowed, not owned: the closures hold numbers instead of a manager pointer, so none of them is
// left dangling when the manager goes.
std::atomic<CLevelSetupManager*> g_liveManager{nullptr};

// The live manager when the module table's set-up is still its latest of that kind.
CLevelSetupManager* Resolve(lua_State* L) {
    CLevelSetupManager* manager = g_liveManager.load();
    if (!manager) return nullptr;
    // Upvalue 1 is the kind and upvalue 2 the generation, in the order OptionFunction pushes them;
    // both places must change together.
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
    const auto generation = static_cast<std::uint32_t>(lua_tointeger(L, lua_upvalueindex(2)));
    return manager->IsCurrentSetup(kind, generation) ? manager : nullptr;
}

// Lua passes the table, the key and the value as arguments 1 to 3, and calls this only for a key
// the table lacks. Since nothing is stored raw here, a second write to "accessories" arrives again
// and replaces the list.
int ModuleNewIndex(lua_State* L) {
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    CLevelSetupManager* manager = Resolve(L);
    if (manager && key && strcasecmp(key, kQvAccessoriesKey) == 0 && lua_istable(L, 3)) {
        manager->ReadSetup(static_cast<int>(lua_tointeger(L, lua_upvalueindex(1))), L, 3);
    }
    // Any other field is dropped: the module table keeps nothing of its own.
    return 0;
}

// "accessories": the set-up's entries as a collection of handles that share the level's records, so a
// script's field writes reach the level (and the live accessories); the collection itself is the script's.
int ModuleIndex(lua_State* L) {
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    CLevelSetupManager* manager = Resolve(L);
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
    std::vector<AccessorySetupEntry>* list = manager && key && strcasecmp(key, kQvAccessoriesKey) == 0
                                                 ? manager->GetSetupList(kind)
                                                 : nullptr;
    if (!list) {
        lua_pushnil(L);
        return 1;
    }
    auto collection = std::make_unique<LuaAccessoryCollection>();
    for (const AccessorySetupEntry& entry : *list) {
        collection->Append(CLuaAccessory{entry.placement, entry.name});
        // The name maps to the position just appended, counted from 0: after the third Append it
        // is 2.
        if (!entry.name.empty()) collection->SetName(entry.name, collection->count() - 1);
    }
    qv_LuaPushObject(L, collection.release(), LuaAccessoryCollection::TypeName(), kQvLuaCellOwned);
    return 1;
}

int ModuleToString(lua_State* L) {
    lua_pushstring(L, kQvModuleToString);
    return 1;
}

// The set-up is the manager's: a collected module table leaves it alone.
int ModuleCollect(lua_State*) { return 0; }

// The option function: argument 1 is the new module table.
int OptionFunction(lua_State* L) {
    if (!lua_istable(L, 1)) return luaL_error(L, "level set-up: expected the module table, got %s", luaL_typename(L, 1));
    CLevelSetupManager* manager = g_liveManager.load();
    if (!manager) return 0;
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
    // This also empties the list and outdates earlier module tables of the kind: if one call gave
    // generation 1, the next gives 2, and the table holding 1 no longer resolves.
    const std::uint32_t generation = manager->BeginSetup(kind);
    const std::pair<const char*, lua_CFunction> rows[] = {{"__newindex", &ModuleNewIndex},
                                                          {"__index", &ModuleIndex},
                                                          {"__tostring", &ModuleToString},
                                                          {"__gc", &ModuleCollect}};
    // Drops any further arguments, so that the module table is at index 1 and the new metatable on
    // top of it.
    lua_settop(L, 1);
    lua_newtable(L);
    for (const auto& [name, function] : rows) {
        lua_pushinteger(L, kind);
        lua_pushinteger(L, static_cast<lua_Integer>(generation));
        lua_pushcclosure(L, function, 2);
        lua_setfield(L, -2, name);
    }
    lua_setmetatable(L, 1);
    return 0;
}

}  // namespace

void LevelSetupScripts_Publish(QV::CLua& lua, CLevelSetupManager* manager) {
    g_liveManager.store(manager);
    std::lock_guard<QV::CLuaLock> lock(*lua.GetLuaLock());
    lua_State* L = lua.GetLuaState();
    lua_newtable(L);
    lua_setglobal(L, "sm");
    // The classes a script meets through "accessories".
    LuaAccessory_Register(L);
    LuaAccessoryCollection::LuaRegister(L);
    LuaAccessoryPointerCollection::LuaRegister(L);
    // Two names share the accessory kind, so a module declared with either supersedes the set-up
    // made through the other.
    const std::pair<const char*, int> options[] = {{"level_setup", ILevelSetup::kAccessoryList},
                                                   {"level_accessory_setup", ILevelSetup::kAccessoryList},
                                                   {"level_powerup_setup", ILevelSetup::kPowerupList}};
    for (const auto& [name, kind] : options) {
        lua_pushinteger(L, kind);
        lua_pushcclosure(L, &OptionFunction, 1);
        lua_setglobal(L, name);
    }
}

void LevelSetupScripts_Withdraw(CLevelSetupManager* manager) {
    // A failed exchange overwrites expected, hence the local copy. If a newer manager has been
    // published meanwhile, the exchange fails and that one stays live.
    CLevelSetupManager* expected = manager;
    g_liveManager.compare_exchange_strong(expected, nullptr);
}

void LevelSetup_ReadPlacement(lua_State* L, int index, CAccessoryPlacement& record) {
    LuaAccessory_ReadFields(L, index, record);
}
