/*
 * Lets Lua scripts use property sets as objects whose fields are properties, found by the CRC key
 * of the field's name. A Lua object holds just a pointer to its set; sets constructed by scripts
 * belong to the list given at registration, which must outlive their use. Field access first gets
 * the set through the metatable check in qv_Lua_ToZorvProperties, then leaves the value's
 * conversion to qv_Lua_PushZorvProperty or qv_Lua_GetZorvProperty.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/properties/qv_ZorvPropertyManager.h"

#include <cstring>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvPropertyLua.h"

namespace {

constexpr const char* kQvReadOnlyMessage = "Attempt to write to read only property table";

CZorvPropertyIndex ScriptKey(lua_State* L, int index) {
    std::size_t length = 0;
    const char* name = lua_tolstring(L, index, &length);
    return name ? qv_CrcKey_Continue(name, 0) : 0;
}

CZorvProperties* SelfOf(lua_State* L) { return qv_Lua_ToZorvProperties(L, 1); }

int PropertiesIndex(lua_State* L) {
    // Members of the class first ("___typename", "is_changed"), then properties by name.
    if (lua_type(L, 2) == LUA_TSTRING && lua_getmetatable(L, 1)) {
        // The raw lookup runs no metamethods. A hit hides a property of the same name: is_changed
        // reads as the method, although assigning to it writes a property.
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 2);
    }
    CZorvProperties* self = SelfOf(L);
    if (!self || lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    const CZorvProperty* property = self->findProperty(ScriptKey(L, 2));
    if (!property || property->getType() == kQvPropertyType_None) {
        lua_pushnil(L);
        return 1;
    }
    const int base = lua_gettop(L);
    QV::CLuaStack stack(L);
    // A pointer property pushes no value: the field reads as nil.
    if (qv_Lua_PushZorvProperty(stack, *property) == 0 || lua_gettop(L) == base) lua_pushnil(L);
    return 1;
}

int PropertiesNewIndex(lua_State* L) {
    CZorvProperties* self = SelfOf(L);
    if (!self) return 0;
    // Checked before the nil case, so a read-only set refuses to forget a value too.
    if (self->IsReadOnly()) {
        lua_settop(L, 0);
        lua_pushstring(L, kQvReadOnlyMessage);
        return lua_error(L);
    }
    const CZorvPropertyIndex key = ScriptKey(L, 2);
    if (lua_isnoneornil(L, 3)) {
        // Forgetting a value is not a change to report.
        if (CZorvProperty* property = self->findProperty(key)) property->setTypeNone();
        return 0;
    }
    CZorvProperty* property = self->createProperty(key);
    // With the object and the key removed, the value sits in slot 1, where qv_Lua_GetZorvProperty
    // takes it; the key therefore has to be computed earlier.
    lua_remove(L, 1);
    lua_remove(L, 1);
    QV::CLuaStack stack(L);
    qv_Lua_GetZorvProperty(stack, *property);
    return 0;
}

int PropertiesNothing(lua_State*) { return 0; }

int PropertiesLength(lua_State* L) {
    CZorvProperties* self = SelfOf(L);
    lua_pushinteger(L, self ? static_cast<lua_Integer>(static_cast<std::int32_t>(self->count())) : 0);
    return 1;
}

int PropertiesIsChanged(lua_State* L) {
    CZorvProperties* self = SelfOf(L);
    bool changed = false;
    if (self) {
        // With a name the answer is for that property alone, false if the set has none by that
        // name; without one it covers the whole set.
        if (lua_type(L, 2) == LUA_TSTRING) {
            const CZorvProperty* property = self->findProperty(ScriptKey(L, 2));
            changed = property && property->isChanged();
        } else {
            changed = self->anyChanged();
        }
    }
    lua_pushboolean(L, changed ? 1 : 0);
    return 1;
}

void PushClassMetatable(lua_State* L) {
    qv_LuaPushClassMetatable(L, kQvPropertyManagerClass);
    // The metatable is built once per Lua state; later calls find it and leave it on the stack.
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    qv_LuaNewClassMetatable(L, kQvPropertyManagerClass);
    qv_LuaSetFunctionField(L, "__index", PropertiesIndex);
    qv_LuaSetFunctionField(L, "__newindex", PropertiesNewIndex);
    qv_LuaSetFunctionField(L, "__tostring", PropertiesNothing);
    qv_LuaSetFunctionField(L, "__len", PropertiesLength);
    // Collecting a Lua object leaves its set alone, since other objects may point to the same set.
    qv_LuaSetFunctionField(L, "__gc", PropertiesNothing);
    qv_LuaSetFunctionField(L, "is_changed", PropertiesIsChanged);
}

int PropertiesConstruct(lua_State* L) {
    auto* owned = static_cast<CZorvOwnedProperties*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!owned) {
        lua_pushnil(L);
        return 1;
    }
    // The list holds pointers, so a set keeps its address as the list grows and Lua objects made
    // earlier still reach it.
    owned->push_back(std::make_unique<CZorvProperties>());
    qv_Lua_PushZorvProperties(L, owned->back().get());
    return 1;
}

}  // namespace

void qv_Lua_RegisterZorvProperties(lua_State* L, CZorvOwnedProperties* owned) {
    QV_ASSERT_MSG(L, "the property sets' class is registered in a Lua state");
    PushClassMetatable(L);
    lua_pop(L, 1);
    lua_pushlightuserdata(L, owned);
    lua_pushcclosure(L, PropertiesConstruct, 1);
    lua_setglobal(L, kQvPropertyManagerClass);
}

void qv_Lua_PushZorvProperties(lua_State* L, CZorvProperties* properties) {
    QV_ASSERT_MSG(L, "a property set is pushed on a Lua state");
    if (!properties) {
        lua_pushnil(L);
        return;
    }
    // Pushing one set twice gives two Lua objects that share its properties but count as different
    // table keys.
    auto** slot = static_cast<CZorvProperties**>(lua_newuserdata(L, sizeof(CZorvProperties*)));
    *slot = properties;
    PushClassMetatable(L);
    lua_setmetatable(L, -2);
}

CZorvProperties* qv_Lua_ToZorvProperties(lua_State* L, int index) {
    QV_ASSERT_MSG(L && index != 0, "a property set is read from a slot of a Lua stack (0 names none)");
    // lua_getmetatable pushes nothing when it fails, so this early return leaves the stack
    // balanced.
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    qv_LuaPushClassMetatable(L, kQvPropertyManagerClass);
    const bool ours = lua_rawequal(L, -1, -2) != 0;
    // Both metatables come off before index is used again; otherwise a negative index would name
    // the wrong slot.
    lua_pop(L, 2);
    if (!ours) return nullptr;
    return *static_cast<CZorvProperties**>(lua_touserdata(L, index));
}
