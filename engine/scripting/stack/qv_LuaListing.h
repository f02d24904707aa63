// qv_LuaListing: descriptions of running scripts and their values.
//
// Call-stack listings go to the silent debug print (qv_DebugPrintf) or into a string for error reports;
// one line per frame: "%4s " with what the frame is, its name parts, its source (not for native frames)
// and "line %d". Values are described by their text or their address; bound objects by their class name.
#pragma once

#include <cstddef>
#include <string>

#include "engine/scripting/stack/qv_LuaTypes.h"

// Formats one frame of a debug record filled with "Slun".
void qv_LuaFormatStackFrame(const lua_Debug& frame, char* buffer, std::size_t size);
// One line per call level (1 outwards) to the debug print.
void qv_LuaPrintTraceback(lua_State* L);
void qv_LuaPrintStackFrame(const lua_Debug& frame);
// out = every level's line followed by "\r\n".
void qv_LuaTracebackText(lua_State* L, std::string& out);
// The level's source and current line; false when the level does not exist.
bool qv_LuaGetSourceLine(lua_State* L, int level, std::string& source, int& line);
// The text of the value at position: a number ("%.14g") or string (cut to size - 1 characters), else
// "0x%08X" of its address (0 for nil and booleans). The stack is unchanged. Returns buffer.
const char* qv_LuaValueText(lua_State* L, int position, char* buffer, std::size_t size);
// Pushes the "___typename" of the metatable of the userdata on the top (nil when it has none).
void qv_LuaPushTypeName(lua_State* L);
// Pushes the class name of the instance wrapper on the top (its field 0's type name), else nil.
void qv_LuaPushInstanceTypeName(lua_State* L);
// Pushes on target a new table with the entries of the table on source's top (one level), or nil.
void qv_LuaCopyTable(lua_State* source, lua_State* target);
// Pushes the table on source's top onto target (the same table), or nil.
void qv_LuaCopyTableRef(lua_State* source, lua_State* target);
// Walk the values (or the table on the top) forming their texts, and emit nothing.
void qv_LuaDumpStack(lua_State* L);
void qv_LuaDumpTable(lua_State* L);
// Bytes the state uses.
int qv_LuaMemoryUsed(lua_State* L);
// Forms the location text of level 1 and drops it.
void qv_LuaWhere(lua_State* L);
