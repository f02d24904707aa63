// CLuaTypeWeightDef: one weighted entry of a pedestrian group, naming a pedestrian type or (IsGroup) another
// group; CLuaCategoryWeight: a weighted group reference held by other pedestrian records. Both are
// pedestrian record classes (CLuaTypeBinding) and elements of CLuaPedVector lists.
//
// Fields (names without regard to case; any other key reads nil and is ignored when assigned):
//   CLuaTypeWeightDef   "Type" or "Group" read the name; assigning "Type" makes it a type, "Group" a group;
//                       "Weight" a number
//   CLuaCategoryWeight  "Group" a text, "Weight" a number
#pragma once

#include <string>

#include "game/pedtypes/CLuaTypeBinding.h"

class CLuaTypeWeightDef {
public:
    static constexpr const char* LuaClassName = "CLuaTypeWeightDef";
    static constexpr const char* LuaListClassName = "CLuaPedVector<CLuaTypeWeightDef>";
    static const LuaMethodEntry<CLuaTypeWeightDef> LuaMethods[];
    static const PedField<CLuaTypeWeightDef> LuaFields[];

    std::string Name;
    float Weight = 1.0f;
    bool IsGroup = false;  // a new entry names a type until "Group" is assigned

    // The name that makes two entries of one list the same.
    const std::string& Key() const { return Name; }
    // "\t\t\t{type = \"NAME\" , weight = W},\r" ("group" for a group), W as Lua prints numbers.
    std::string Dump() const;

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

class CLuaCategoryWeight {
public:
    static constexpr const char* LuaClassName = "CLuaCategoryWeight";
    static constexpr const char* LuaListClassName = "CLuaPedVector<CLuaCategoryWeight>";
    static const LuaMethodEntry<CLuaCategoryWeight> LuaMethods[];
    static const PedField<CLuaCategoryWeight> LuaFields[];

    std::string Group;
    float Weight = 1.0f;

    const std::string& Key() const { return Group; }
    // "\t{ group=\"GROUP\", weight=W},\r", W with six decimals.
    std::string Dump() const;

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};
