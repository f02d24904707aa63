// The environment configurations, their manager, "EnvironmentConfig" and the module option
// "environment_config" (CLuaEnvConfigManager.h).
#include "game/race/config/CLuaEnvConfigManager.h"

#include <strings.h>

#include <lua.hpp>

#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaWideString.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/state/qv_LuaState.h"

namespace {

constexpr const char* kQvNameField = "name";
constexpr const char* kQvPlaceholder = "placeholder";

// Matches "Name" and "NAME" alike; a null key matches nothing.
bool EnvConfigIsNameKey(const char* key) { return key && strcasecmp(key, kQvNameField) == 0; }

// The object behind a cell held as the closure's first upvalue; null once the object is gone.
template <class T>
T* EnvConfigUpvalueObject(lua_State* L) {
    // The cell is looked up by T's class tag before the cast, so an upvalue of another kind, such
    // as the nil pushed for a null manager, gives null.
    const qvLuaCell* cell = qv_LuaToCellOf(L, lua_upvalueindex(1), QV::CLuaClass<T>::Tag());
    return cell ? static_cast<T*>(cell->box) : nullptr;
}

// The module table's fields, closures over the configuration's cell.
// __index(table, key)
int EnvModuleIndex(lua_State* L) {
    CLuaEnvConfig* config = EnvConfigUpvalueObject<CLuaEnvConfig>(L);
    if (config && lua_type(L, 2) == LUA_TSTRING && EnvConfigIsNameKey(lua_tostring(L, 2))) {
        qv_LuaPushWideString(L, config->name);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

// __newindex(table, key, value)
int EnvModuleNewIndex(lua_State* L) {
    CLuaEnvConfig* config = EnvConfigUpvalueObject<CLuaEnvConfig>(L);
    if (!config || lua_type(L, 2) != LUA_TSTRING || !EnvConfigIsNameKey(lua_tostring(L, 2))) return 0;
    QV::CLuaStack stack(L);
    // The second removal also names position 1 because the first one shifted the key down; the
    // value is then in front, where get_qvString reads it. Nothing is stored in the table itself,
    // so a later assignment to the same field comes through here again.
    lua_remove(L, 1);
    lua_remove(L, 1);
    std::u16string name;
    stack.get_qvString(name);
    config->name = std::move(name);
    return 0;
}

int EnvModuleToString(lua_State* L) {
    lua_pushstring(L, kQvPlaceholder);
    return 1;
}

// Expects the metatable on top of the stack and leaves it there, so calls can follow one another.
// lua_pushcclosure takes the pushed copy of the cell as upvalue 1, the slot EnvConfigUpvalueObject
// reads.
void EnvModuleSetClosure(lua_State* L, int cell, const char* name, lua_CFunction function) {
    lua_pushvalue(L, cell);
    lua_pushcclosure(L, function, 1);
    lua_setfield(L, -2, name);
}

}  // namespace

// ---- One configuration -------------------------------------------------------------------------------------

const QV::LuaClassMethod<CLuaEnvConfig> CLuaEnvConfig::kLuaMethods[] = {
    {"__index", &CLuaEnvConfig::LuaIndex},
    {"__newindex", &CLuaEnvConfig::LuaNewIndex},
    {"__tostring", &CLuaEnvConfig::LuaToString},
    {nullptr, nullptr},
};

void CLuaEnvConfig::ReadFrom(IStack& stack, CLuaEnvConfig& target) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    lua_State* L = lua.getState();
    if (lua_gettop(L) == 0) return;
    if (lua.isClass(kLuaClassName, 1)) {
        const CLuaEnvConfig* source = Read(lua);
        // Having no source object, or target itself as the source, changes nothing.
        if (source && source != &target) {
            target.name = source->name;
            target.text = source->text;
        }
        return;
    }
    lua_remove(L, 1);
}

int CLuaEnvConfig::LuaIndex(IStack& stack) {
    // The object is not on the stack, so the key is at position 1. It is compared before clear(),
    // after which Lua may collect the string behind toText.
    const bool name = stack.type(1) == LUA_TSTRING && EnvConfigIsNameKey(stack.toText(1));
    stack.clear();
    if (name) {
        stack.push_widestr(this->name);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaEnvConfig::LuaNewIndex(IStack& stack) {
    if (stack.type(1) == LUA_TSTRING && EnvConfigIsNameKey(stack.toText(1))) {
        stack.popFront(1);
        std::u16string value;
        stack.get_qvString(value);
        name = std::move(value);
    }
    stack.clear();
    return 0;
}

int CLuaEnvConfig::LuaToString(IStack& stack) {
    stack.clear();
    stack.push_qvText(kQvPlaceholder);
    return 1;
}

// ---- The manager ---------------------------------------------------------------------------------------------

const QV::LuaClassMethod<CLuaEnvConfigManager> CLuaEnvConfigManager::kLuaMethods[] = {
    {"__index", &CLuaEnvConfigManager::LuaIndex},
    {"__newindex", &CLuaEnvConfigManager::LuaNewIndex},
    {"__len", &CLuaEnvConfigManager::LuaLength},
    {"__tostring", &CLuaEnvConfigManager::LuaToString},
    {nullptr, nullptr},
};

CLuaEnvConfig* CLuaEnvConfigManager::FindOrCreate(const std::string& name) {
    // operator[] stores a null pointer for a new name, which the next line fills. Each
    // configuration has its own allocation, so pointers handed out earlier stay good while others
    // are added.
    std::unique_ptr<CLuaEnvConfig>& config = m_configs[name];
    if (!config) config = std::make_unique<CLuaEnvConfig>();
    return config.get();
}

// Uses find rather than operator[], so a script that reads an unknown name does not raise the
// length.
CLuaEnvConfig* CLuaEnvConfigManager::Find(const std::string& name) const {
    const auto found = m_configs.find(name);
    return found == m_configs.end() ? nullptr : found->second.get();
}

void CLuaEnvConfigManager::Clear() {
    m_configs.clear();
    m_currentName.clear();
}

void CLuaEnvConfigManager::Publish(QV::ILuaStateProvider& host, CLuaEnvConfigManager* manager) {
    QV::CStack stack(host);
    lua_State* L = stack.getState();
    // Both classes are registered before the manager is pushed, since indexing the manager hands
    // out CLuaEnvConfig cells as well.
    RegisterClass(L);
    CLuaEnvConfig::RegisterClass(L);
    if (manager) {
        PushCell(L, manager);
    } else {
        lua_pushnil(L);
    }
    lua_setglobal(L, kGlobalName);
}

void CLuaEnvConfigManager::RegisterOption(QV::ILuaStateProvider& host, CLuaEnvConfigManager* manager) {
    QV::CStack stack(host);
    lua_State* L = stack.getState();
    // Either branch leaves one value for lua_pushcclosure to take as its upvalue; with nil the
    // option finds no manager and returns without touching the module table.
    if (manager) {
        PushCell(L, manager);
    } else {
        lua_pushnil(L);
    }
    lua_pushcclosure(L, qv_LuaGuard<EnvConfig_OnEnvironmentConfig>, 1);
    lua_setglobal(L, kOptionName);
}

int CLuaEnvConfigManager::LuaIndex(IStack& stack) {
    // A number key is looked up by its text, so EnvironmentConfig[1] asks for the name "1". Names
    // must match exactly, case included.
    const char* key = stack.type(1) == LUA_TSTRING || stack.type(1) == LUA_TNUMBER ? stack.toText(1) : nullptr;
    CLuaEnvConfig* config = key ? Find(key) : nullptr;
    stack.clear();
    if (config) {
        CLuaEnvConfig::PushCell(static_cast<QV::CLuaStack&>(stack).getState(), config);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaEnvConfigManager::LuaNewIndex(IStack& stack) {
    stack.clear();
    return 0;
}

int CLuaEnvConfigManager::LuaLength(IStack& stack) {
    stack.clear();
    stack.push_qvS32(static_cast<qvS32>(m_configs.size()));
    return 1;
}

int CLuaEnvConfigManager::LuaToString(IStack& stack) {
    stack.clear();
    stack.push_qvText(kGlobalName);
    return 1;
}

// ---- What the loader publishes ---------------------------------------------------------------------------------

void EnvConfig_RegisterLua(QV::ILuaStateProvider& host, CLuaEnvConfigManager* manager) {
    CLuaEnvConfigManager::Publish(host, manager);
}

// Gives the module table a metatable whose closures reach the configuration, so the module's later
// assignments land there. With the current name "town", the module's line name = "Town" sets the
// name of the configuration stored under "town" to "Town".
int EnvConfig_OnEnvironmentConfig(lua_State* L) {
    if (!lua_istable(L, 1)) QV::CLuaStack(L).error("expected table");
    CLuaEnvConfigManager* manager = EnvConfigUpvalueObject<CLuaEnvConfigManager>(L);
    if (!manager) return 0;
    // Made here even if the module never assigns a name, so it counts towards the length all the
    // same.
    CLuaEnvConfig* config = manager->FindOrCreate(manager->GetCurrentName());
    // Drops further arguments so that the cell lands at index 2, which the EnvModuleSetClosure
    // calls below rely on.
    lua_settop(L, 1);
    CLuaEnvConfig::PushCell(L, config);  // 2: the closures' upvalue
    lua_newtable(L);
    EnvModuleSetClosure(L, 2, "__newindex", qv_LuaGuard<EnvModuleNewIndex>);
    EnvModuleSetClosure(L, 2, "__index", qv_LuaGuard<EnvModuleIndex>);
    EnvModuleSetClosure(L, 2, "__tostring", qv_LuaGuard<EnvModuleToString>);
    lua_setmetatable(L, 1);
    lua_settop(L, 0);
    return 0;
}
