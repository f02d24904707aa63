// CLuaPedModeVoiceItem: one voice line of a pedestrian mode, a pedestrian record class and the element of
// CLuaPedVector<CLuaPedModeVoiceItem>. Fields (names without regard to case; any other key reads nil and is
// ignored when assigned): "Name" a text, "Weight" and "Chance" numbers. A new item has weight 0 and chance 1.
#pragma once

#include <string>

#include "game/pedtypes/CLuaTypeBinding.h"

class CLuaPedModeVoiceItem {
public:
    static constexpr const char* LuaClassName = "CLuaPedModeVoiceItem";
    static constexpr const char* LuaListClassName = "CLuaPedVector<CLuaPedModeVoiceItem>";
    static const LuaMethodEntry<CLuaPedModeVoiceItem> LuaMethods[];

    std::string Name;
    float Weight = 0.0f;
    float Chance = 1.0f;

    const std::string& Key() const { return Name; }
    // "\t\t\t{ Name='NAME' Weight=W Chance=C}\r", the numbers as Lua prints them.
    std::string Dump() const;

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};
