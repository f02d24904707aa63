#include "game/frontend/levelsetup/LevelSetupScripts.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/frontend/levelsetup/CLevelSetupManager.h"

#include <lua.hpp>

namespace {

constexpr const char* kQvAccessoriesKey = "accessories";
constexpr const char* kQvModuleToString = "CLuaLevelSetup::lua_module_op__tostring";
constexpr std::uint32_t kQvOpaque = 0xFF000000u;

std::atomic<CLevelSetupManager*> g_liveManager{nullptr};

// A boolean as set-up tables write it: a boolean, a number (non-zero is true) or a text (a number's text
// counts as that number, "false" in any case is false, any other text true).
bool ReadFlag(lua_State* L, int index, bool* out) {
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: *out = lua_toboolean(L, index) != 0; return true;
        case LUA_TNUMBER: *out = lua_tonumber(L, index) != 0.0; return true;
        case LUA_TSTRING: {
            const char* text = lua_tostring(L, index);
            char* end = nullptr;
            const double number = std::strtod(text, &end);
            if (end != text && *end == '\0') {
                *out = number != 0.0;
            } else {
                *out = strcasecmp(text, "false") != 0;
            }
            return true;
        }
        default: return false;
    }
}

bool ReadNumber(lua_State* L, int index, double* out) {
    if (!lua_isnumber(L, index)) return false;
    *out = lua_tonumber(L, index);
    return true;
}

// {r, g, b}: exactly three entries, each an unsigned byte.
void ReadColour(lua_State* L, int index, std::uint32_t* colour) {
    if (!lua_istable(L, index) || lua_objlen(L, index) != 3) return;
    std::uint32_t rgb = 0;
    for (int i = 1; i <= 3; ++i) {
        lua_rawgeti(L, index, i);
        const auto byte = static_cast<std::uint32_t>(static_cast<std::uint8_t>(lua_tointeger(L, -1)));
        lua_pop(L, 1);
        rgb = (rgb << 8) | byte;
    }
    *colour = kQvOpaque + rgb;
}

// Four rows of three numbers; anything else changes nothing.
void ReadTransform(lua_State* L, int index, qvM34* transform) {
    if (!lua_istable(L, index) || lua_objlen(L, index) != 4) return;
    qvM34 read{};
    for (int row = 0; row < 4; ++row) {
        lua_rawgeti(L, index, row + 1);
        const bool ok = lua_istable(L, -1) && lua_objlen(L, -1) == 3;
        for (int col = 0; ok && col < 3; ++col) {
            lua_rawgeti(L, -1, col + 1);
            read.m[row][col] = static_cast<float>(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        if (!ok) return;
    }
    *transform = read;
}

void ApplyField(lua_State* L, const char* key, int value, CAccessoryPlacement& record) {
    double number = 0.0;
    if (strcasecmp(key, "type") == 0 || strcasecmp(key, "name") == 0 || strcasecmp(key, "layer") == 0) {
        if (!lua_isstring(L, value)) return;
        std::string& field = strcasecmp(key, "type") == 0 ? record.TypeName
                             : strcasecmp(key, "name") == 0 ? record.Name
                                                            : record.Layer;
        field = lua_tostring(L, value);
    } else if (strcasecmp(key, "race_index") == 0) {
        if (ReadNumber(L, value, &number)) record.RaceIndex = static_cast<std::int32_t>(number) - 1;
    } else if (strcasecmp(key, "animation_speed") == 0) {
        if (ReadNumber(L, value, &number)) record.AnimationSpeed = static_cast<float>(number);
    } else if (strcasecmp(key, "animation_offset") == 0) {
        if (ReadNumber(L, value, &number)) record.AnimationPhase = static_cast<float>(number);
    } else if (strcasecmp(key, "is_physiced") == 0) {
        ReadFlag(L, value, &record.Active);
    } else if (strcasecmp(key, "deployed") == 0) {
        ReadFlag(L, value, &record.Deployed);
    } else if (strcasecmp(key, "colour") == 0) {
        ReadColour(L, value, &record.Colour);
    } else if (strcasecmp(key, "transform") == 0) {
        ReadTransform(L, value, &record.Placement);
    }
}

// The live manager when the module table's set-up is still its latest of that kind.
CLevelSetupManager* Resolve(lua_State* L) {
    CLevelSetupManager* manager = g_liveManager.load();
    if (!manager) return nullptr;
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
    const auto generation = static_cast<std::uint32_t>(lua_tointeger(L, lua_upvalueindex(2)));
    return manager->IsCurrentSetup(kind, generation) ? manager : nullptr;
}

int ModuleNewIndex(lua_State* L) {
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    CLevelSetupManager* manager = Resolve(L);
    if (manager && key && strcasecmp(key, kQvAccessoriesKey) == 0 && lua_istable(L, 3)) {
        manager->ReadSetup(static_cast<int>(lua_tointeger(L, lua_upvalueindex(1))), L, 3);
    }
    // Any other field is dropped: the module table keeps nothing of its own.
    return 0;
}

int ModuleIndex(lua_State* L) {
    // left out(game/frontend): the set-up's accessory collection handed back to a script that reads
    // "accessories" (the collections' script classes are not built); the script gets nil.
    lua_pushnil(L);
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
    const std::uint32_t generation = manager->BeginSetup(kind);
    const std::pair<const char*, lua_CFunction> rows[] = {{"__newindex", &ModuleNewIndex},
                                                          {"__index", &ModuleIndex},
                                                          {"__tostring", &ModuleToString},
                                                          {"__gc", &ModuleCollect}};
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
    CLevelSetupManager* expected = manager;
    g_liveManager.compare_exchange_strong(expected, nullptr);
}

void LevelSetup_ReadPlacement(lua_State* L, int index, CAccessoryPlacement& record) {
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (lua_type(L, -2) != LUA_TSTRING) {
            lua_pop(L, 2);
            break;
        }
        ApplyField(L, lua_tostring(L, -2), lua_gettop(L), record);
        lua_pop(L, 1);
    }
}
