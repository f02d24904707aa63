// qv_LuaReference: counted engine references to Lua functions.
//
// Native code keeps a Lua function (a callback, a module function) by a positive reference number: the
// function is stored in the registry table of slot 5 with Lua's standard reference scheme (the free-list
// head at key 0, a new number is the table's length plus one) and each number has a count in the table of
// slot 6. A second owner raises the count; each owner drops it; at 0 the number goes back to the free
// list and the function can be collected. 0 means "no reference".
#pragma once

#include "engine/scripting/stack/qv_LuaTypes.h"

// Takes the function on the top into a new reference with count 1 and removes it; anything that is not
// a function is removed and 0 returned.
int qv_LuaCreateRef(lua_State* L);
// Pushes the referenced value (nil for an unknown number).
void qv_LuaPushRef(lua_State* L, int reference);
// Adds delta to the count and returns the new count. A count of 0 is not lowered (0 is returned and
// nothing changes). The count is read as a number or numeric string; anything else counts as 0.
int qv_LuaAddRefCount(lua_State* L, int reference, int delta);
// Raises the count by one (a second owner).
void qv_LuaAddRef(lua_State* L, int reference);
// Drops one count; releases the number when none remains.
void qv_LuaDropRef(lua_State* L, int reference);
// Returns the number to the free list and forgets its count. Only a live reference (one that holds a
// function) is released, so releasing a number twice cannot hand it to two owners later.
void qv_LuaReleaseRef(lua_State* L, int reference);
