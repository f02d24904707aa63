// The powerups that put a ped of a type into a mode, as pedestrian record classes:
//   - CLuaPedPowerUpItem: "name" (its hash kept beside it) and "Mode", an animation type named by text and
//     kept by number (-1 until a known one is named);
//   - CLuaPedPowerUpList: the items in the order of the file.
//
// Threads: the thread that loads the ped types; read-only afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "game/pedtypes/CLuaPedVector.h"
#include "game/pedtypes/CLuaTypeBinding.h"

class CLuaPedPowerUpItem {
public:
    static constexpr const char* LuaClassName = "CLuaPedPowerUpItem";
    static constexpr const char* LuaListClassName = "CLuaPedPowerUpList";
    static const LuaMethodEntry<CLuaPedPowerUpItem> LuaMethods[];
    static constexpr std::uint32_t kNameHashSeed = 0x050C5D1Fu;

    // FNV-1a from kNameHashSeed over the name's bytes, each sign-extended to 32 bits.
    static std::uint32_t HashName(const std::string& name);

    // The name and its hash together.
    void SetName(const std::string& name);
    const std::string& GetName() const { return m_name; }
    std::uint32_t GetNameHash() const { return m_nameHash; }
    // The mode's registered name, or "INVALID MODE".
    const char* ModeName() const;

    std::int32_t Mode = -1;

    const std::string& Key() const { return m_name; }
    std::string Dump() const;

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);

private:
    std::string m_name;
    std::uint32_t m_nameHash = 0;
};

class CLuaPedPowerUpList : public CLuaPedVector<CLuaPedPowerUpItem> {
public:
    static const LuaMethodEntry<CLuaPedPowerUpList> LuaMethods[];

    // "\t\t\t\t\t\t<empty>\n" when empty, else every item's text in order.
    std::string Dump() const;
    // A table empties the list and appends one item per value (from the item defaults); an object of the
    // class is copied; nil is removed and changes nothing.
    void Read(IStack& stack);

    int ToString(IStack& stack);
};
