// The weighted mode choices of a ped type's behaviour modes: CLuaPedModeItem (a mode given by its animation
// type's name, a weight and a filter) and the list CLuaPedModeItems that spawn, calm-down, next and trigger
// modes are written as. Pedestrian record classes of the same names.
//
// From Lua: items = {{Mode = "walk", Weight = 2}, ...} reads every value whatever its key and keeps the
// items whose mode is known; items.walk gives the weight of the first "walk" item (the integer 0 when there
// is none); assigning to any key appends one item.
//
// Threads: the thread that loads the ped types.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/pedtypes/CLuaPedFilter.h"
#include "game/pedtypes/IPedBindTarget.h"

class CLuaPedAnimations;

class CLuaPedModeItem {
public:
    static constexpr const char* LuaClassName = "CLuaPedModeItem";
    static const LuaMethodEntry<CLuaPedModeItem> LuaMethods[];

    std::int32_t Mode = -1;  // an animation type number; -1 none
    float Weight = 1.0f;
    CLuaPedFilter Filter;

    // The registered name of the mode, or "INVALID MODE".
    const char* ModeName() const;
    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

class CLuaPedModeItems {
public:
    static constexpr const char* LuaClassName = "CLuaPedModeItems";
    static const LuaMethodEntry<CLuaPedModeItems> LuaMethods[];

    std::vector<CLuaPedModeItem> Items;

    // Reads one item from the value at the bottom of the frame (taken) and appends it when its mode is set.
    void AppendFrom(IStack& stack);
    // Resolves every item's lost-limb masks, then removes the items of a type the definition has no
    // animations for ("Cannot find animation type %s\r") and, when hasMode is given, those of a type its
    // modes never use ("WARNING removing Mode '%s' as it has not been used\r"). True when an item is left.
    bool Check(CLuaPedAnimations& animations, const std::uint64_t (&limbMasks)[kPedLimbCount],
               const std::function<bool(std::int32_t)>& hasMode);
    // Appends, per item in order, the pedestrian's props its filter names. The handles stay with the
    // pedestrian: the items are shared by every ped of the type.
    void BindToPed(const IPedBindTarget& ped, std::vector<PedModeItemProps>& out) const;
    std::string Dump() const;
    // A table: every value read as an item (whatever its key); an object of the class: copied whole.
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};
