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
// Once the group scripts ran, the collection (CPedGroups) links the groups: AddType adds the types that
// name a group in their categories, Resolve drops the entries whose target does not exist and sums the
// weights, and from then on PickTypeName draws a type name, following nested groups.
//
// A group script fills its group through its module table: BindModuleMetatable puts "__newindex",
// "__index" and "__tostring" bound to this group into the module's metatable, so that top-level
// assignments such as `Version = 2` reach the group. The functions own their bindings (freed with them);
// the group must outlive them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/pedtypes/CLuaPedVector.h"
#include "game/pedtypes/CLuaTypeWeightDef.h"

namespace QV {
class CLuaTable;
}

class CPedGroups;
class CPedTypeDefinition;
class IPedRandom;

// The type definitions in reading order (the type cache's list).
using PedTypeList = std::vector<std::unique_ptr<CPedTypeDefinition>>;

class CPedGroup {
public:
    static constexpr const char* LuaClassName = "CPedGroup";
    static const LuaMethodEntry<CPedGroup> LuaMethods[];

    std::string Name;
    CLuaPedVector<CLuaTypeWeightDef> Group;
    bool SameWeights = false;
    float TotalWeight = 0.0f;
    float Version = 0.0f;

    // Adds a type entry of the name in upper case with the weight (0 counts as 1), or sets the weight of
    // the entry of exactly that name. An empty name adds nothing.
    void AddType(float weight, const std::string& typeName);
    // Drops the entries whose group (in groups) or type (in definitions, case ignored) does not exist, then
    // adds the remaining weights (each 1 with SameWeights) to TotalWeight.
    void Resolve(const CPedGroups& groups, const PedTypeList& definitions);
    // Draws one entry by weight with one step of random (a nested group draws again, at most depth times
    // deeper): true with typeName set to the type drawn. An empty group, or one whose weights are all 0, a
    // nesting too deep or a nested group gone missing answer false with a line in the engine log.
    bool PickTypeName(IPedRandom& random, const CPedGroups& groups, std::string& typeName, int depth) const;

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
