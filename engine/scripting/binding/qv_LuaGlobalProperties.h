// Lua global properties: named, typed values that native code reads every frame and scripts declare and
// tune (effect parameters above all).
//
// A script module declares a property group by calling "vfx_global" with its module table, which names
// the group ("_NAME") and its type ("_USERTYPE", usually set with strict_type). The first declaration of a
// name creates the native group with the creator registered for the type and keeps it in a process-wide
// map keyed by the CRC-32 of the name; the module table gets a metatable bound to the group, so reading and
// writing its fields reads and writes the native values. A declaration whose type has no creator leaves an
// entry without a group (later declarations of the name stay unbound). Native code finds a group with
// qv_LoadLuaGlobalProperty, which requires the declaring module ("effects.globals.<name>") on first use.
//
// Threads: the map is guarded by a reader/writer lock (look-ups from any thread, declarations under the
// Lua lock); the creators are registered at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/scripting/stack/qv_LuaTypes.h"

class IStack;

namespace QV {

// The address a group's metatable functions carry to find their group.
template <class T>
class LuaModuleHandler {
public:
    virtual ~LuaModuleHandler() = default;
};

// A property group: Lua reads (Get: the field name; one result), writes (Set: the field name and the
// value; none) and describes (ToString) it; the module table has already been removed from the stack.
class ILuaGlobalProperty : public LuaModuleHandler<ILuaGlobalProperty> {
public:
    ~ILuaGlobalProperty() override = default;
    virtual int ToString(IStack& stack) = 0;
    virtual int Set(IStack& stack) = 0;
    virtual int Get(IStack& stack) = 0;
};

// Makes the groups of one type.
class IGlobalPropertyCreator {
public:
    virtual ~IGlobalPropertyCreator() = default;
    virtual ILuaGlobalProperty* Create(const char* name) = 0;
};

}  // namespace QV

// Makes the creator registry and registers "vfx_global" on the shared context (in its use bracket).
void qv_LuaGlobalProperties_Init();
// Deletes every group and empties the map.
void qv_LuaGlobalProperties_Clear();
// Clears, then forgets the creators.
void qv_LuaGlobalProperties_Shutdown();
// Registers a creator under a type name unless the name has one; false when it had one (the creator is
// not owned).
bool qv_LuaGlobalProperties_RegisterCreator(const char* type_name, QV::IGlobalPropertyCreator* creator);
// A new group of the type (null when the type has no creator): QV::CreateGlobalProperty.
QV::ILuaGlobalProperty* qv_LuaGlobalProperties_Create(const char* type_name, const char* name);
// The declaration function itself ("vfx_global"), for contexts other than the shared one.
int qv_LuaGlobalProperties_Declare(lua_State* L);
// The group of a property module (name or file name), loading its module on first use; null when it
// cannot be found or declared ("Error loading global property: %s" logged for a missing one).
QV::ILuaGlobalProperty* qv_LoadLuaGlobalProperty(const char* name);
// The same for an optional group: its module is required only when its source exists, and a group that
// cannot be found is null without a message.
QV::ILuaGlobalProperty* qv_LoadOptionalLuaGlobalProperty(const char* name);
// The module name a property name stands for.
void qv_LuaGlobalPropertyModuleName(const char* name, char* out, std::size_t size);
// Sets "__newindex", "__index" and "__tostring" of the table on the top to closures calling the group's
// Set, Get and ToString: QV::BindGlobalPropertyMetatable.
void qv_LuaBindGlobalProperty(lua_State* L, QV::ILuaGlobalProperty* property);
