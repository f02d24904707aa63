// The script face of a property container, class "QV_CZorvPropertyManager": to scripts a container looks
// like a table of its properties by name.
//
//   c.name            the property's value (nil when absent or of type none; a pointer property gives
//                     nil too); a container property gives that container's script object
//   c.name = v        the property of that key made when absent and set from v by its Lua type (see
//                     qv_ZorvPropertyLua.h); nil sets an existing property to type none without marking
//                     it changed; a read-only container raises "Attempt to write to read only property
//                     table" and stays as it was
//   #c                the number of properties
//   c:is_changed([name])  whether that property (or, without a name, any property) is changed
//   c.___typename     "QV_CZorvPropertyManager"
//
// Scripts never own a container: "__gc" does nothing, and every push makes a new wrapper holding the
// address. The global constructor "QV_CZorvPropertyManager()" makes a container for a script; the menu
// system owns every container made that way and frees them when it shuts down, so a script cannot grow
// memory that nobody frees, and a container property referring to one stays valid as long as the menus.
//
// Threads: under the Lua state's lock; the container and property locks guard the values.
#pragma once

#include <memory>
#include <vector>

#include "engine/scripting/stack/qv_LuaTypes.h"

class CZorvProperties;
using CZorvOwnedProperties = std::vector<std::unique_ptr<CZorvProperties>>;

inline constexpr const char* kQvPropertyManagerClass = "QV_CZorvPropertyManager";

// Pushes the container's script object (nil for null); registers the class in the state on first use.
void qv_Lua_PushZorvProperties(lua_State* L, CZorvProperties* properties);
// Registers the class and the global constructor "QV_CZorvPropertyManager" in the state's globals; the
// containers it makes go into owned (which must outlive the state's scripts).
void qv_Lua_RegisterZorvProperties(lua_State* L, CZorvOwnedProperties* owned);
// The container of the script object at the index, or null when it is no container object.
CZorvProperties* qv_Lua_ToZorvProperties(lua_State* L, int index);
