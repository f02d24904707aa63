// Static volume definition files: Lua modules that declare their zones as globals.
//
// A definition file names the global function "static_volumes" as a module option:
//
//     module("zones.docks", static_volumes)
//     DOCK_GATES = { gate = { type = "sphere", position = qvV3(0, 0, 0), radius = 4, userdata = "g" } }
//
// The function gives the module table a metatable whose "__newindex" turns every assignment of a table
// to a string (or number) name into the group of that name, filled from the table; nothing is stored in
// the module. "__index" reads nil for every name and "__tostring" gives "<Placeholder>". A name that
// already has a group (from this file or another) is ignored: the first definition stays.
//
// Volume definitions ("type" compared without regard to case; every listed field is required):
//   sphere  position (qvV3), radius, userdata (text)
//   cube    corners = { min = qvV3, max = qvV3 }, transform (qvM34), userdata
//   tictac  ends = { qvV3, qvV3 }, radius, userdata
//   meta    userdata, children = { name = definition, ... } (at most 8 are kept)
// A definition without a type, with an unknown type or missing a field builds nothing. A field of the
// wrong Lua type raises the stack's mismatch error (" parameter mismatch or too few parameters
// [expected qvV3]") as a Lua error; the volume being built is freed on the way out.
//
// Everything here runs under the lock of the Lua state it works on.
#pragma once

#include <string>

#include "engine/scripting/stack/qv_LuaTypes.h"

class IStack;

namespace QV {

class CLuaTable;
class CStaticVolume;
class CStaticVolumeGroupImpl;

// The metatable functions of a definition module.
class CStatVolDefinition {
public:
    int NewIndex(IStack& stack);
    int Index(IStack& stack);
    int ToString(IStack& stack);
};

}  // namespace QV

// A new volume built from a definition table and named name; null when the definition is incomplete.
QV::CStaticVolume* qv_StaticVolume_CreateFromTable(QV::CLuaTable& definition, const std::string& name);
// Adds a volume to the group for each definition of the table, keyed by the volume's name (number keys
// by their text; other keys are skipped), then the children of each meta volume that was added.
void qv_StaticVolumes_ReadGroupTable(QV::CStaticVolumeGroupImpl* group, QV::CLuaTable& table);
// The global function "static_volumes" (module table in, nothing out).
int qv_StaticVolumes_ScriptFunction(lua_State* L);
// Sets the global "static_volumes" of the state L is a thread of.
void qv_StaticVolumes_RegisterScriptFunction(lua_State* L);
