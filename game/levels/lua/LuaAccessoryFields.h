// The fields of an accessory placement as scripts read and write them, the effects of a write on the
// placement's live accessory, and the placement's text form (a Lua table constructor that reads back).
//
// Fields (keys compared without regard to case): "type", "name", "layer" (texts), "race_index" (scripts
// count from 1), "animation_speed", "animation_offset" (numbers), "is_physiced", "deployed" (a boolean, a
// number or a text: a number's text counts as that number, "false" in any case is false, any other text
// true), "colour" ({r, g, b}, alpha always full) and "transform" (four rows of three numbers: the X, Y and
// Z axes and the position). A value of the wrong form leaves its field unchanged; so does a number that is not
// finite or lies past the float range (or, for "race_index", past the 32-bit range), and a transform with one.
//
// The live accessory is the instance of the placement's key in the current track; without one only the
// record changes.
//
// Threads: under the Lua state's lock (the level's scripts).
#pragma once

#include <string>

#include "game/levels/lua/CLuaAccessory.h"

struct lua_State;

// Applies the value at index to the record's field of that key; false for a key that names no field.
bool LuaAccessory_ApplyField(lua_State* L, const char* key, int value, CAccessoryPlacement& record);
// Applies the text-keyed fields of the table at index, in the table's traversal order, stopping at the first
// key that is not text.
void LuaAccessory_ReadFields(lua_State* L, int index, CAccessoryPlacement& record);
// Pushes the field's value (nil for a key that names no field); always one value.
void LuaAccessory_PushField(lua_State* L, const char* key, CAccessoryPlacement& record);
// The live accessory follows a written field: the tint for "colour", the placement for "transform", the
// physics for "is_physiced"; nothing for the others or without a live accessory.
void LuaAccessory_ApplyToLive(const CLuaAccessory& item, const char* key);

// The record's text form at an indentation of `indent` tabs, appended to out.
void LuaAccessory_WriteLua(std::string& out, const CLuaAccessory& item, int indent);
// A collection's text: every element keyed, "\n<key> = <record>," each and a final "\n"; otherwise
// "<record>," each.
void LuaAccessory_WriteKeyedLua(std::string& out, const LuaAccessoryCollection& collection);
