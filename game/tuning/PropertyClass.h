// The steps that make a parameter class scriptable, and the one Lua function behind all its methods.
//
// Construction (CParameterObject::Construct) runs PropertyClass_Attach, then PropertyClass_Expose. The
// first construction of a class does all of its registration inside Attach, holding the parameter script
// context's Lua lock and then the registry's lock: it registers the name, makes the class metatable,
// appends one descriptor per row and installs the methods, and only then lets another thread see the
// entry. So two first constructions on two lane threads cannot add descriptors twice, and no object runs
// its script before the methods exist.
//
// Dispatch checks its object before using it: a full userdata is accepted only when it carries this
// class's metatable and its cell still reaches an object of the class; a light userdata only when it
// names a live cell of an object of the class. Anything else raises an error naming the expected class;
// a missing object, or one that has been destroyed, raises the null-object error.
#pragma once

#include <string>

#include "engine/scripting/stack/qv_LuaTypes.h"
#include "game/tuning/PropertyRow.h"

namespace QV {
class CXMLScriptContext;
}

// The script context all parameter classes and chunks use: the game's script context. A construction
// without one is a programming error (fatal, naming the class).
QV::CXMLScriptContext* PropertyClass_Context(const char* class_name);

// Registers the object under its class (see above) and makes it the class's current object. True when
// this construction registered the class.
bool PropertyClass_Attach(CParameterObject& object);
// Appends the row's descriptor while the entry is not exposed; otherwise nothing. Needs the registry's lock.
void PropertyClass_AddProperty(PropertyClassEntry& entry, const PropertyRow& row);
// Gives the class metatable (on the top of L) an "__index" table with one closure of
// PropertyClass_Dispatch per method: for each descriptor in order its getter (when it has an operation),
// then its setter. Needs the registry's lock and L's.
void PropertyClass_InstallMethods(lua_State* L, PropertyClassEntry& entry);
// The rest of every construction, on the object: every clear operation in declaration order, SetDefaults,
// and for a class with the run-script flag its parameter script.
void PropertyClass_Expose(CParameterObject& object);

// The function behind every method (upvalues: the PropertyMethod and its class's metatable).
int PropertyClass_Dispatch(lua_State* L);

// The parameter script's path: the class name alone (no folder), the folder alone (a folder text with a
// "." is the file's full path), or folder + "/" + class name (no second separator after "/" or "\").
std::string PropertyClass_ScriptPath(const char* script_folder, const char* class_name);
// Runs the object's class script against it, with the global of the class name bound to it.
int PropertyClass_RunScriptFile(CParameterObject& object);

// Pushes a Lua value of the object: a full userdata holding a count of its cell, with its class
// metatable; nil for a null object. L's lock must be held.
void PropertyClass_PushObject(lua_State* L, CParameterObject* object);
