// The camera set-up of a script module and its module-table handlers.
#include "game/cameras/setup/CLuaCameraSetup.h"

#include <strings.h>

#include <string>

#include "engine/scripting/stack/qv_LuaGuard.h"
#include "game/cameras/setup/CCameraSetupManager.h"

// Connects a script's module table to the presets held in C++. BindModuleTable moves the fields
// already in the table into this object and installs a metatable, after which reads and writes of
// those keys arrive at LuaIndex and LuaNewIndex. Both the initial fields and later assignments go
// through ReadField, which notifies the listeners. The object and its preset collection are marked
// live separately, as each is known to scripts by its own address.
CLuaCameraSetup::CLuaCameraSetup() {
    qv_CameraSetup_MarkLive(this);
    qv_CameraSetup_MarkLive(&presets);
}

CLuaCameraSetup::~CLuaCameraSetup() {
    // The marks go before the members are destroyed, so a script value used later resolves to null
    // instead of freed memory.
    qv_CameraSetup_MarkDead(&presets);
    qv_CameraSetup_MarkDead(this);
}

void CLuaCameraSetup::RegisterClasses(lua_State* L) {
    CLuaCameraSetupPreset::LuaRegister(L);
    CLuaCameraPlaneSetup::LuaRegister(L);
    CLuaCameraSetupPresets::LuaRegister(L);
    // Scripts construct the set-up classes through "__" + the class name.
    for (const char* name : {CLuaCameraSetupPreset::kLuaTypeName, CLuaCameraPlaneSetup::kLuaTypeName,
                             CLuaCameraSetupPresets::TypeName()}) {
        // Copies the global that LuaRegister has just set, so registration must come first; the
        // plane class becomes "__CLuaCameraPlaneSetup" as well.
        lua_getglobal(L, name);
        lua_setglobal(L, (std::string("__") + name).c_str());
    }
}

namespace {

// Values handed out by the handlers are found again through the set-up on every use.
void* ResolveDefaultPreset(void* owner, std::uint32_t) {
    // The liveness check uses the address alone and must precede the cast and member access, as
    // the owner may already be gone.
    return qv_CameraSetup_IsLive(owner) ? &static_cast<CLuaCameraSetup*>(owner)->default_preset : nullptr;
}
void* ResolvePresets(void* owner, std::uint32_t) {
    return qv_CameraSetup_IsLive(owner) ? &static_cast<CLuaCameraSetup*>(owner)->presets : nullptr;
}

constexpr const char* kQvPresetsKey = "presets";
constexpr const char* kQvDefaultPresetKey = "default_preset";

}  // namespace

// Expects the value at position 1 and ignores the case of the key. An unknown key returns false
// with the value still on the stack and no notification, so the caller has to remove it.
bool CLuaCameraSetup::ReadField(const std::string& key, QV::CLuaStack& stack) {
    if (strcasecmp(key.c_str(), kQvPresetsKey) == 0) {
        stack.get_CLuaCollection(presets);
    } else if (strcasecmp(key.c_str(), kQvDefaultPresetKey) == 0) {
        default_preset.ReadFromStack(stack);
    } else {
        return false;
    }
    qv_CameraSetup_NotifyChanged();
    return true;
}

int CLuaCameraSetup::LuaNewIndex(QV::CLuaStack& stack) {
    // Arguments arrive as table, key, value; the pops bring each in turn to position 1 and leave
    // the value there for ReadField. Nothing is stored in the table itself, so an assignment to an
    // unknown key is discarded.
    stack.popFront(1);  // the module table
    std::string key;
    if (stack.isString(1)) stack.toString(key, 1);
    stack.popFront(1);
    ReadField(key, stack);
    stack.popFront(stack.size());  // a value no rule took (an empty collection given a non-table)
    return 0;
}

int CLuaCameraSetup::LuaIndex(QV::CLuaStack& stack) {
    std::string key;
    if (stack.size() >= 2 && stack.isString(2)) stack.toString(key, 2);
    stack.popFront(stack.size());
    lua_State* L = stack.getState();
    // Hands out a reference that is resolved again on each use, not a copy, so script edits reach
    // the preset itself. The key must match exactly here.
    if (key == kQvDefaultPresetKey) {
        lua_pushnil(L);
        qv_LuaPushObjectElement(L, &ResolveDefaultPreset, this, 0, CLuaCameraSetupPreset::kLuaTypeName);
    } else if (key == kQvPresetsKey) {
        lua_pushnil(L);
        qv_LuaPushObjectElement(L, &ResolvePresets, this, 0, CLuaCameraSetupPresets::TypeName());
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaCameraSetup::LuaToString(QV::CLuaStack& stack) {
    stack.popFront(stack.size());
    stack.push_qvText(kToStringText);
    return 1;
}

// The manager owns the set-up: collecting the module table leaves it alone.
int CLuaCameraSetup::LuaCollect(QV::CLuaStack& stack) {
    stack.popFront(stack.size());
    return 0;
}

void CLuaCameraSetup::BindModuleTable(lua_State* L, int index) {
    // Made absolute because the pushes below would shift a negative index: with three values on
    // the stack, -1 becomes 3.
    const int table = index < 0 ? lua_gettop(L) + index + 1 : index;
    for (const char* key : {kQvPresetsKey, kQvDefaultPresetKey}) {
        lua_pushstring(L, key);
        lua_rawget(L, table);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        // The raw field must go, because Lua calls "__index" and "__newindex" only for absent
        // keys. Were "presets" left in the table, later assignments to it would bypass LuaNewIndex
        // and no listener would hear of them.
        lua_pushstring(L, key);
        lua_pushnil(L);
        lua_rawset(L, table);
        // The readers take position 1 of this frame; a value no rule took is dropped.
        const int top = lua_gettop(L);
        // Shifts the table up one slot until the value is gone. With the table at 1 and the value
        // at 2, they swap; once the value is consumed the height drops from 2 to 1 and the table
        // is back at 1. An unchanged height means it was not taken, and it is removed by hand.
        lua_insert(L, 1);
        QV::CLuaStack stack(L);
        ReadField(key, stack);
        if (lua_gettop(L) == top) lua_remove(L, 1);
    }
    using Thunktor = CCameraSetupThunktor<CLuaCameraSetup>;
    lua_newtable(L);
    const std::pair<const char*, Thunktor::Method> handlers[] = {{"__newindex", &CLuaCameraSetup::LuaNewIndex},
                                                                 {"__index", &CLuaCameraSetup::LuaIndex},
                                                                 {"__tostring", &CLuaCameraSetup::LuaToString},
                                                                 {"__gc", &CLuaCameraSetup::LuaCollect}};
    for (const auto& [name, method] : handlers) {
        qv_LuaPushThunktorClosure(L, new Thunktor(this, method));
        lua_setfield(L, -2, name);
    }
    // Installed last, and it replaces a metatable the module may have set on its table.
    lua_setmetatable(L, table);
}
