// qv_LuaValueClasses: the engine value types as Lua classes, and their registration with a state.
//
// "widestr" (also under the name "T"), the maths values "qvV2", "qvV3", "qvV4", "qvColour", "qvM34" and
// "qvM22", and the handles "qvLump", "qvDynObject" and "qvImage". Each has a global constructor, fields
// and methods (qv_LuaMathsValues.cpp, qv_LuaWideString.cpp, qv_LuaHandleValues.cpp).
//
// The handles' methods belong to the subsystems that own the objects (lumps, dynamics objects): their
// rows are installed by those subsystems' start-up with qv_LuaSetValueMethod before a state registers
// the classes; a row not installed raises "<name> not available" when called.
#pragma once

#include "engine/scripting/binding/qv_LuaValueBinding.h"

namespace QV {
class LuaWrapRecord;
}  // namespace QV

extern const QV::LuaValueType kQvLuaV2Type;
extern const QV::LuaValueType kQvLuaV3Type;
extern const QV::LuaValueType kQvLuaV4Type;
extern const QV::LuaValueType kQvLuaColourType;
extern const QV::LuaValueType kQvLuaM22Type;
extern const QV::LuaValueType kQvLuaM34Type;
extern const QV::LuaValueType kQvLuaLumpType;
extern const QV::LuaValueType kQvLuaDynObjectType;
extern const QV::LuaValueType kQvLuaImageType;

// Registers the ten engine value types in their order ("widestr", then "T" as a second name of its
// constructor, "qvV2", "qvV3", "qvV4", "qvColour", "qvM34", "qvM22", "qvLump", "qvDynObject", "qvImage").
// Runs under the state's lock.
void qv_LuaRegisterValueClasses(lua_State* L);

// Installs the function of a method row of an engine value type (found by class and method name); false
// when there is no such row. Call it at start-up, before states register the classes.
bool qv_LuaSetValueMethod(const char* class_name, const char* method_name, int (*method)(void* box, IStack& stack));

// Where a handle type's object keeps the record of the states that hold its values (qv_LuaHosts.h); the
// subsystem that owns the objects installs it at start-up, and its objects release the record when they
// die. With one installed, a handle pushed by the stack is tracked, so a value a script keeps stops
// with its object (it then holds no object) instead of pointing at freed memory; without one, a handle
// is the bare pointer.
using qvLuaHandleWraps = QV::LuaWrapRecord* (*)(void* object);
// Installs the record finder of a handle class ("qvLump", "qvDynObject", "qvImage"; null removes it);
// false for any other class.
bool qv_LuaSetHandleWraps(const char* class_name, qvLuaHandleWraps wraps);
// Pushes the handle value of the object: tracked when its class has a record finder, else bare.
void qv_LuaPushHandleValue(lua_State* L, void* object, const char* class_name);
