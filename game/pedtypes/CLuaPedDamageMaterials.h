// The damage materials of a ped type: which materials show blood and charring on a body's skin and clothes.
//   - CLuaPedPart: one weighted name ("Name", text, empty by default; "Weight", number, 1 by default);
//   - CLuaPedPartArray: an ordered list of them;
//   - CLuaPedDamageMaterials: four such lists under "Skin_blood", "Skin_Charred", "Body_blood" and
//     "Body_Charred" (in this order), all empty in a new record.
// All three are pedestrian record classes (CLuaTypeBinding), read from Lua tables or copied from objects of
// their class; keys are compared without regard to case and unknown keys are dropped.
//
// From Lua: list[n] is part n counted from 1 (nil outside 1..count), handed out by reference; assigning to
// any key of a list appends one part (its defaults, then what the value gives). A whole list read from a
// table is emptied first, then every value of the table makes one part in traversal order.
//
// The body dynamics take one material name per list: the first part's (PedDamageMaterials_Names).
#pragma once

#include <array>
#include <string>

#include "game/pedtypes/CLuaPedVector.h"

class CLuaPedPart {
public:
    static constexpr const char* LuaClassName = "CLuaPedPart";
    static constexpr const char* LuaListClassName = "CLuaPedPartArray";
    static const LuaMethodEntry<CLuaPedPart> LuaMethods[];

    std::string Name;
    float Weight = 1.0f;

    const std::string& Key() const { return Name; }
    // "INVALID NAME" for an empty name, else "Name = '%s' Weight = %f\r".
    std::string Dump() const;
    // Takes the first argument (a table's text-keyed fields applied, an object of the class copied, anything
    // else dropped) and removes it.
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

class CLuaPedPartArray : public CLuaPedVector<CLuaPedPart> {
public:
    static constexpr const char* LuaClassName = "CLuaPedPartArray";
    static const LuaMethodEntry<CLuaPedPartArray> LuaMethods[];

    // For each part i from 0: "\t\t\t\t[%4d]\t" and the part's dump; empty for an empty list.
    std::string Dump() const;
    // The whole-list reader described above (an object of the class is copied whole, nil or any other value
    // leaves the list as it is); the argument is removed.
    void Read(IStack& stack);

    int ToString(IStack& stack);
};

class CLuaPedDamageMaterials {
public:
    static constexpr const char* LuaClassName = "CLuaPedDamageMaterials";
    static const LuaMethodEntry<CLuaPedDamageMaterials> LuaMethods[];

    enum List { kSkinBlood, kSkinCharred, kBodyBlood, kBodyCharred, kListCount };
    static const char* const kKeys[kListCount];

    std::array<CLuaPedPartArray, kListCount> Lists;

    const CLuaPedPartArray& Get(List list) const { return Lists[list]; }
    // The list of a key (without regard to case), or null.
    CLuaPedPartArray* FindList(const std::string& key);
    // The four lists' texts, each between its heading and its closing line.
    std::string Dump() const;
    // A table applies its text keys in turn; an object of the class copies all four lists; any other value is
    // ignored. The argument is removed.
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

// The one name per list the body dynamics load: each list's first part's name, empty for an empty list.
struct PedDamageMaterialChoice {
    std::string skinBlood;
    std::string skinCharred;
    std::string bodyBlood;
    std::string bodyCharred;
};
PedDamageMaterialChoice PedDamageMaterials_Names(const CLuaPedDamageMaterials& materials);
