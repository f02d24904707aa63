// CPedGroup: a named, weighted list of pedestrian types and other groups, written in a group script; a
// pedestrian record class.
//
// Fields (names without regard to case; any other key reads nil and is ignored when assigned):
//   "Version"      a number: a later definition of the same name replaces an earlier one only with a
//                  greater version
//   "SameWeights"  a boolean: every entry weighs 1 once the group is finalised
//   "Group"        the entries: reading gives the list itself (CLuaPedVector<CLuaTypeWeightDef>, by
//                  reference); assigning a table replaces them with its entries, dropping those without a
//                  name and repeats of a name; assigning a list object copies it; nil changes nothing
// Name (upper case) and TotalWeight are filled by the pedestrian manager and not visible to scripts.
//
// A group script fills its group through its module table: BindModuleMetatable puts "__newindex",
// "__index" and "__tostring" bound to this group into the module's metatable, so that top-level
// assignments such as `Version = 2` reach the group. The functions own their bindings (freed with them);
// the group must outlive them.
#pragma once

#include <string>

#include "game/pedtypes/CLuaPedVector.h"
#include "game/pedtypes/CLuaTypeWeightDef.h"

namespace QV {
class CLuaTable;
}

class CPedGroup {
public:
    static constexpr const char* LuaClassName = "CPedGroup";
    static const LuaMethodEntry<CPedGroup> LuaMethods[];

    std::string Name;
    CLuaPedVector<CLuaTypeWeightDef> Group;
    bool SameWeights = false;
    float TotalWeight = 0.0f;
    float Version = 0.0f;

    // "\t{\r\t\tVersion = V\r\t\tSameWeights\t\t\t= TRUE\r\t\tGroup =\t\r\t\t{\r" + the list's dump + "\t}\r".
    std::string Dump() const;

    // Binds the module's metatable to this group (see above).
    void BindModuleMetatable(QV::CLuaTable& metatable);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);

    // The module forms: the module table comes first, then what the methods above take.
    int ModuleIndex(IStack& stack);
    int ModuleNewIndex(IStack& stack);
    int ModuleToString(IStack& stack);
};
