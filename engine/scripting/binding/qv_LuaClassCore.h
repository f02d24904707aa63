// qv_LuaClassCore: the registry functions every class binding calls.
//
// A bound class (or value type) has one metatable, kept in registry slot 3 under the class name, with
// "___typename" = the name, one closure per method (its single upvalue the method's index in the class's
// method table), "__0" = the index of the class's own "__index" method when it has one, "__gc" and the
// generated "__index". Native objects are seen in Lua through the object cache (registry slot 1), which
// gives each object one wrapper.
#pragma once

#include "engine/scripting/stack/qv_LuaTypes.h"

// The rows of a class for the one metatable-building walk every binding shares (as luaL_register walks a
// library's rows): rows 0..count-1 (count -1: up to the first row whose name is null), each read by name.
struct qvLuaMetatableRows {
    const char* class_name;
    const void* table;
    int count;
    const char* (*name)(const void* table, int row);
    lua_CFunction thunk;    // every method closure's function (its upvalue: the row)
    lua_CFunction collect;  // the default "__gc", used when no row is named "__gc"
    lua_CFunction index;    // the generated "__index"
};

// Makes the class metatable from the rows: "___typename", a closure per row (a row named "__index" goes
// to "__0" instead), the default "__gc" unless a row has that name, and "__index" last. Without a row
// named "__index" the metatable's "__index" is a table that answers as the generated function would (a
// copy of the metatable's fields), so that method look-ups stay inside the interpreter.
void qv_LuaRegisterMetatable(lua_State* L, const qvLuaMetatableRows& rows);

// Creates a table, stores it in registry slot 3 under the name and sets its "___typename" and its
// "__metatable" (false: getmetatable does not hand it to scripts); it stays on the top.
void qv_LuaNewClassMetatable(lua_State* L, const char* class_name);
// Pushes the metatable registered under the name (nil when none; a null name is the nil key).
void qv_LuaPushClassMetatable(lua_State* L, const char* class_name);
// Sets field name of the table on the top to a closure of function whose one upvalue is index.
void qv_LuaSetMethodClosure(lua_State* L, const char* name, int index, lua_CFunction function);
// Sets field name of the table on the top to the plain function (a null name is the nil key: nothing).
void qv_LuaSetFunctionField(lua_State* L, const char* name, lua_CFunction function);
// Sets "__0" of the table on the top to index.
void qv_LuaSetCustomIndexSlot(lua_State* L, int index);
// Pushes the raw "__0" of the table on the top (the class metatable in a generated index function).
void qv_LuaGetCustomIndexSlot(lua_State* L);
// The same for the table `depth` places below the top (1: the top).
void qv_LuaGetCustomIndexSlotBelow(lua_State* L, int depth);
// Sets the global name to the plain function.
void qv_LuaRegisterGlobalFunction(lua_State* L, const char* name, lua_CFunction function);
// Sets field name of the table on the top to a closure of function whose one upvalue is pointer.
void qv_LuaSetPointerClosure(lua_State* L, const char* name, void* pointer, lua_CFunction function);
// Pushes registry slot 1.
void qv_LuaPushObjectCache(lua_State* L);
// Forgets the object's wrapper in the object cache (nothing for a null state or address).
void qv_Lua_ClearObjectEntry(lua_State* L, const void* object);
