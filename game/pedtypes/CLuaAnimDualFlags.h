// CLuaAnimDualFlags: the pair of animation flag words an animation entry carries ("Set" then "Clear"), a
// pedestrian record class. When the entry plays, the behaviour mode's flags lose the Clear bits and then
// gain the Set bits, so one entry can switch a mode's flag on or off without a mode of its own.
//
// From Lua: dual.Set = {...} or dual.Clear = {...} read into that word as a CLuaAnimFlags word is read
// (a list adds, an object replaces); reading "Set" or "Clear" gives a CLuaAnimFlags object over the word.
//
// Threads: the thread that loads the ped types.
#pragma once

#include <cstdint>
#include <string>

#include "game/pedtypes/CLuaAnimFlags.h"
#include "game/pedtypes/CLuaTypeBinding.h"

class CLuaAnimDualFlags {
public:
    static constexpr const char* LuaClassName = "CLuaAnimDualFlags";
    static const LuaMethodEntry<CLuaAnimDualFlags> LuaMethods[];

    CLuaAnimFlags Set;
    CLuaAnimFlags Clear;

    // The flags a request plays with: mode's bits without the Clear bits, then with the Set bits.
    std::uint32_t Apply(std::uint32_t modeFlags) const { return (modeFlags & ~Clear.Word) | Set.Word; }

    // The Clear block, then the Set block, each word dumped between braces.
    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};
