/*
 * Turns script values into weighted mode choices, prunes them against a ped type and prints them.
 * A value enters through Read or NewIndex; the list passes it to AppendFrom, which lets a fresh
 * item read it and keeps that item only if it ended up with a mode. The readers work on index 1,
 * the bottom of the Lua frame, and take what they read, so a key is consumed before its value.
 * Check later removes items in place, which shifts positions, so BindToPed, whose results follow
 * item order, belongs after it.
 */
#include "game/pedtypes/CLuaPedModeItems.h"

#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/PedRecordFields.h"
#include "game/pedtypes/PedTypeReport.h"

// ---- Item ----------------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedModeItem> CLuaPedModeItem::LuaMethods[] = {
    {"__index", &CLuaPedModeItem::Index},
    {"__newindex", &CLuaPedModeItem::NewIndex},
    {"__gc", &CLuaPedModeItem::Gc},
    {"__tostring", &CLuaPedModeItem::ToString},
    {nullptr, nullptr},
};

const char* CLuaPedModeItem::ModeName() const {
    // The sign is tested before the cast: -1 turned unsigned would be 4294967295 and would be
    // looked up as if it were a type number.
    const PedAnimType* type = Mode < 0 ? nullptr : PedAnimType_FindByNumber(static_cast<std::uint32_t>(Mode));
    return type ? type->name.c_str() : "INVALID MODE";
}

std::string CLuaPedModeItem::Dump() const {
    return std::string("{\r\t\t\t\tMode = ") + ModeName() + "\r\t\t\t\t\tWeight = " + PedRecord_NumberText(Weight) + "\r" +
           Filter.Dump() + "}\r";
}

void CLuaPedModeItem::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        // Only fields present in the table are written. {Mode = "walk"} read into a new item
        // leaves Weight at 1 and the filter as constructed.
        PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedModeItem>::IsObject(L, 1)) {
        CLuaPedModeItem* other = nullptr;
        CLuaTypeBinding<CLuaPedModeItem>::Read(stack, other);
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaPedModeItem::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Mode")) {
        stack.push_qvText(ModeName());
    } else if (PedRecord_KeyIs(key, "Weight")) {
        stack.push_qvScalar(Weight);
    } else if (PedRecord_KeyIs(key, "Filter")) {
        CLuaTypeBinding<CLuaPedFilter>::Push(stack, &Filter);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedModeItem::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Mode")) {
        std::string name;
        stack.get_textAsString(name);
        if (const PedAnimType* type = PedAnimType_Find(name.c_str())) {
            Mode = static_cast<std::int32_t>(type->number);
        } else {
            // Mode keeps its former value. In a new item that is -1, so AppendFrom then drops the
            // whole item, whatever its weight and filter.
            PedType_Report("WARNING ignoring Mode '%s' as it not recognized", name.c_str());
        }
    } else if (PedRecord_KeyIs(key, "Weight")) {
        stack.get_qvScalar(Weight);
    } else if (PedRecord_KeyIs(key, "Filter")) {
        Filter.Read(stack);
    } else {
        // The value of an unknown key is still taken, so the frame ends up the same as after a
        // known one.
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedModeItem::Gc(IStack&) { return 0; }

int CLuaPedModeItem::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- List ----------------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedModeItems> CLuaPedModeItems::LuaMethods[] = {
    {"__index", &CLuaPedModeItems::Index},
    {"__newindex", &CLuaPedModeItems::NewIndex},
    {"__gc", &CLuaPedModeItems::Gc},
    {"__tostring", &CLuaPedModeItems::ToString},
    {nullptr, nullptr},
};

void CLuaPedModeItems::AppendFrom(IStack& stack) {
    CLuaPedModeItem item;
    item.Read(stack);
    if (item.Mode != -1) Items.push_back(std::move(item));
}

bool CLuaPedModeItems::Check(CLuaPedAnimations& animations, const std::uint64_t (&limbMasks)[kPedLimbCount],
                             const std::function<bool(std::int32_t)>& hasMode) {
    for (auto at = Items.begin(); at != Items.end();) {
        at->Filter.Bones.Resolve(limbMasks);
        // A negative mode counts as having no animations and never reaches the unsigned lookup.
        const bool animated = at->Mode >= 0 && animations.FindByNumber(static_cast<std::uint32_t>(at->Mode), true);
        if (!animated) {
            PedType_Report("Cannot find animation type %s\r", at->ModeName());
            // erase returns the element that follows, so only the branch that keeps an item
            // advances. The report has to come first because it reads the item.
            at = Items.erase(at);
        } else if (hasMode && !hasMode(at->Mode)) {
            PedType_Report("WARNING removing Mode '%s' as it has not been used\r", at->ModeName());
            at = Items.erase(at);
        } else {
            ++at;
        }
    }
    return !Items.empty();
}

std::string CLuaPedModeItems::Dump() const {
    if (Items.empty()) return "\t\t\t\t\t\t\t<EMPTY>\r";
    std::string text;
    for (const CLuaPedModeItem& item : Items) text += item.Dump();
    return text;
}

void CLuaPedModeItems::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        lua_pushnil(L);
        // lua_next promises no order, so the order of Items need not be that of the script. Each
        // value must itself be an item: {Mode = "walk", Weight = 2} given as the list offers
        // "walk" and 2 separately, and neither yields an item.
        while (lua_next(L, 1) != 0) {
            lua_insert(L, 1);  // the value to the bottom for the item's reader; the key stays for lua_next
            AppendFrom(stack);
        }
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedModeItems>::IsObject(L, 1)) {
        CLuaPedModeItems* other = nullptr;
        CLuaTypeBinding<CLuaPedModeItems>::Read(stack, other);
        // An object replaces the list, whereas a table adds to the items already there.
        if (other && other != this) Items = other->Items;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaPedModeItems::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    // An unknown name gives a null type, which matches no item and so ends at the 0 below.
    const PedAnimType* type = PedAnimType_Find(key.c_str());
    for (const CLuaPedModeItem& item : Items) {
        if (type && item.Mode == static_cast<std::int32_t>(type->number)) {
            stack.push_qvScalar(item.Weight);
            return 1;
        }
    }
    stack.push_qvS32(0);
    return 1;
}

int CLuaPedModeItems::NewIndex(IStack& stack) {
    stack.popFront(1);  // the key is not used
    AppendFrom(stack);
    return 0;
}

int CLuaPedModeItems::Gc(IStack&) { return 0; }

int CLuaPedModeItems::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

void CLuaPedModeItems::BindToPed(const IPedBindTarget& ped, std::vector<PedModeItemProps>& out) const {
    for (const CLuaPedModeItem& item : Items) {
        PedModeItemProps props;
        if (!item.Filter.NeededProp.empty()) props.needed = ped.FindPropByNameCrc(item.Filter.NeededPropCrc);
        if (!item.Filter.NotNeededProp.empty()) props.notNeeded = ped.FindPropByNameCrc(item.Filter.NotNeededPropCrc);
        // Pushed even when the filter names no prop, so the entries stay in step with the items.
        // Since out is not cleared, item 0 lands at index 3 when out already holds three entries.
        out.push_back(props);
    }
}
