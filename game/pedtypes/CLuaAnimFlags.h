// CLuaAnimFlags: one word of animation flags ("Looping", "Clamp", ...; the bits of PedAnimFlagNames), a
// pedestrian record class. A behaviour mode's "Flags" is one; the mode map ORs its animation type's own
// flags into it, so bits without a name can be present too (they are not printed).
//
// From Lua: flags.Looping = x sets the bit whatever x is; reading any key gives the whole word; a list
// {"Looping", "Clamp"} adds its named flags to those already set; an object of the class replaces the word.
//
// Threads: the thread that loads the ped types.
#pragma once

#include <cstdint>
#include <string>

#include "game/pedtypes/CLuaTypeBinding.h"

class CLuaAnimFlags {
public:
    static constexpr const char* LuaClassName = "CLuaAnimFlags";
    static const LuaMethodEntry<CLuaAnimFlags> LuaMethods[];

    std::uint32_t Word = 0;

    // One "\t\t\t\t\t\tNAME,\r" per named flag set, in the name table's order.
    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};
