/*
 * Turns Lua power-up entries into items that pair a name with an animation type number, and gives
 * them back to Lua as text. A list's Read starts an item from its defaults for each table value
 * and sends that value's fields through the item's NewIndex, the same path a single script
 * assignment takes. Name and hash change together in SetName, while a mode name is looked up in
 * the animation type registry both when written and when read.
 */
#include "game/pedtypes/CLuaPedPowerUps.h"

#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/PedRecordFields.h"
#include "game/pedtypes/PedTypeReport.h"

const LuaMethodEntry<CLuaPedPowerUpItem> CLuaPedPowerUpItem::LuaMethods[] = {
    {"__index", &CLuaPedPowerUpItem::Index},
    {"__newindex", &CLuaPedPowerUpItem::NewIndex},
    {"__gc", &CLuaPedPowerUpItem::Gc},
    {"__tostring", &CLuaPedPowerUpItem::ToString},
    {nullptr, nullptr},
};

// The signed char cast fixes the result whether or not the platform's plain char is signed. Byte
// 0xE9 enters as 0xFFFFFFE9 and flips the upper 24 bits too, so names with bytes from 0x80 up hash
// differently than under plain FNV-1a. An empty name gives the seed.
std::uint32_t CLuaPedPowerUpItem::HashName(const std::string& name) {
    std::uint32_t h = kNameHashSeed;
    for (const char c : name) {
        h ^= static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
        h *= 16777619u;
    }
    return h;
}

void CLuaPedPowerUpItem::SetName(const std::string& name) {
    m_name = name;
    m_nameHash = HashName(name);
}

const char* CLuaPedPowerUpItem::ModeName() const {
    // The sign test comes first because -1 would turn into 4294967295 in the unsigned lookup. The
    // text returned belongs to the registry entry, not to the item.
    const PedAnimType* type = Mode >= 0 ? PedAnimType_FindByNumber(static_cast<std::uint32_t>(Mode)) : nullptr;
    return type ? type->name.c_str() : "INVALID MODE";
}

std::string CLuaPedPowerUpItem::Dump() const {
    return std::string("{\r") + "\t\t\t\t\tName = " + m_name + "\r" + "\t\t\t\tMode = " + ModeName() + "\r" + "}\r";
}

int CLuaPedPowerUpItem::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "name")) {
        stack.push_qvString(m_name);
    } else if (PedRecord_KeyIs(key, "Mode")) {
        stack.push_qvText(ModeName());
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedPowerUpItem::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "name")) {
        std::string name;
        stack.get_textAsString(name);
        SetName(name);
    } else if (PedRecord_KeyIs(key, "Mode")) {
        std::string text;
        stack.get_textAsString(text);
        if (const PedAnimType* type = PedAnimType_Find(text.c_str())) {
            Mode = static_cast<std::int32_t>(type->number);
        } else {
            // An unknown name leaves Mode as it was: -1 on a new item, or the last mode that was
            // recognised.
            PedType_Report("WARNING ignoring Mode '%s' as it not recognized", text.c_str());
        }
    } else {
        // The value of an unknown key still has to leave the stack, as it does in the branches
        // that read it.
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedPowerUpItem::Gc(IStack&) { return 0; }

int CLuaPedPowerUpItem::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- The list --------------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedPowerUpList> CLuaPedPowerUpList::LuaMethods[] = {
    {"__index", &CLuaPedPowerUpList::Index},
    {"__newindex", &CLuaPedPowerUpList::NewIndex},
    {"__gc", &CLuaPedPowerUpList::Gc},
    {"__tostring", &CLuaPedPowerUpList::ToString},
    {nullptr, nullptr},
};

std::string CLuaPedPowerUpList::Dump() const {
    if (Empty()) return "\t\t\t\t\t\t<empty>\n";
    std::string text;
    for (std::size_t i = 0; i < Size(); ++i) text += (*this)[i].Dump();
    return text;
}

void CLuaPedPowerUpList::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        Clear();
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            CLuaPedPowerUpItem item;
            // A value that is not a table skips the field pass but is still appended, as an item
            // with an empty name and Mode -1.
            if (lua_istable(L, -1)) {
                PedRecord_ForEachTextField(L, lua_gettop(L), [&item](IStack& s) { item.NewIndex(s); });
            }
            Append(item);
            // Only the value is popped; lua_next needs the key left on top to find the next pair.
            lua_pop(L, 1);
        }
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedPowerUpList>::IsObject(L, 1)) {
        CLuaPedPowerUpList* other = nullptr;
        CLuaTypeBinding<CLuaPedPowerUpList>::Read(stack, other);
        if (other && other != this) *this = *other;
    } else if (lua_isnil(L, 1)) {
        lua_remove(L, 1);
    }
}

int CLuaPedPowerUpList::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}
