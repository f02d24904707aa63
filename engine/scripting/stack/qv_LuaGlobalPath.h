// qv_LuaGlobalPath: globals named by dotted paths ("package.loaded", "scripts.camera_setup").
//
// Each step indexes the value reached so far, starting from the globals table of the thread (a child
// context's thread sees its own environment). Reads and writes honour metamethods; a step that lands on
// a value that cannot be indexed (not a table, and no metatable) ends the walk as a missing value
// instead of raising. Writing creates a table for every missing step before the last. The walks run
// protected: a metamethod that raises is reported (qv_LuaReportError) and the path counts as missing.
#pragma once

#include "engine/scripting/stack/qv_LuaTypes.h"

// Pushes the value at the path; true when it is not nil. Exactly one value is pushed, except for a null
// state or path, which push nothing and give false.
bool qv_LuaGetGlobalPath(lua_State* L, const char* path);
// Assigns the value on the top to the path and removes it. False (the value still removed) for a null
// path, or when a step cannot be indexed.
bool qv_LuaSetGlobalPath(lua_State* L, const char* path);
// Pushes the table holding the path's last name (raw lookups) and returns that last name inside path;
// a missing step leaves nil pushed and returns null.
const char* qv_LuaResolvePathParent(lua_State* L, const char* path);
