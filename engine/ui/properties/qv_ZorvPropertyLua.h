// The script faces of one menu property: its value pushed to Lua as its type pushes it, a script value
// taken into it by the value's Lua type, and its value stored into a data-object node. Game code that keeps
// script state in properties (the game rules' recorded properties, option reads) moves values across with
// these.
//
//   push:  none -> nil; U64, S64, U32, S32 -> a number (the low 32 bits of the 64-bit kinds); float ->
//          a number; text -> a string; wide text -> a "widestr"; bool -> a boolean; pointer -> no value;
//          container -> its "QV_CZorvPropertyManager" object (qv_ZorvPropertyManager.h).
//   take:  boolean -> bool; number -> float (script numbers always become floats); string -> text;
//          "widestr" -> wide text; anything else (nil, table, function, thread, other userdata, no
//          argument) -> type none. The argument is removed in every case.
//   node:  the integer kinds U32 and S32 -> an int node; float -> a double node; text and wide text (as
//          UTF-8) -> a string node; bool -> a bool node; any other kind leaves the node unchanged.
//
// Threads: under the Lua state's lock; the property's own lock is taken while it is read or written.
#pragma once

class CZorvProperty;
namespace QV {
class CDataObject;
class CLuaStack;
}  // namespace QV

// Pushes the property's value; returns the number of values pushed (0 or 1).
int qv_Lua_PushZorvProperty(QV::CLuaStack& stack, const CZorvProperty& property);
// Takes the first argument into the property and removes it.
void qv_Lua_GetZorvProperty(QV::CLuaStack& stack, CZorvProperty& property);
// Stores a copy of the property's value into the node (QV::CDataObject::SetFromProperty).
void qv_DataObject_SetFromProperty(QV::CDataObject& node, const CZorvProperty& property);
