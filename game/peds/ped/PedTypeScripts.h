// The ped manager's script side of the ped types: the global functions the ped modules hand their tables
// to, and the loading of the modules.
//
//   pedestrian_parameters(t)   t is the defaults module's table: it reads and writes the manager's
//                              defaults record from now on.
//   pedestrian_definition(t)   t is a ped type module's table: a new definition, its parameters copied from
//                              the defaults, named after the module's "_NAME" (the part after its last "."),
//                              is appended to the type cache; t reads and writes it from now on, and the
//                              reports made while the module runs are collected in it.
//   pedestrian_group(t)        t is a group module's table: a new pending group of the manager's groups, named
//                              after the module's "_NAME" (the part after its last ".", in upper case); t reads
//                              and writes it from now on.
// All three raise an error for a table without a text "_NAME"; nothing is recorded then.
//
// Threads: the thread that holds the Lua state's lock.
#pragma once

#include <string>
#include <vector>

#include "engine/scripting/stack/qv_LuaTypes.h"

class CPedManager;

namespace QV {
class CLua;
}

// Registers the three functions in L for manager (which must outlive every call of them).
void PedTypes_RegisterScriptFunctions(lua_State* L, CPedManager& manager);
// The module patterns of the ped types: "peds.types.<F>.*" for each folder name F (in the order given),
// then "peds.types.*".
std::vector<std::string> PedTypes_ModulePatterns(const std::vector<std::string>& folders);
// The names of the sub-folders of "[#PEDS]\types", sorted.
std::vector<std::string> PedTypes_ListTypeFolders();
