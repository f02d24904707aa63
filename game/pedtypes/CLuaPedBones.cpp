/*
 * Fills sixteen bone name lists from Lua, reads them back and prints them. Read passes a table's
 * text-keyed fields to NewIndex, which finds the list by key and hands the value to that list's
 * own reader. FindList also serves Index, so reading and writing accept the same keys.
 */
#include "game/pedtypes/CLuaPedBones.h"

#include "game/pedtypes/PedRecordFields.h"

const LuaMethodEntry<CLuaPedBones> CLuaPedBones::LuaMethods[] = {
    {"__index", &CLuaPedBones::Index},
    {"__newindex", &CLuaPedBones::NewIndex},
    {"__gc", &CLuaPedBones::Gc},
    {"__tostring", &CLuaPedBones::ToString},
    {nullptr, nullptr},
};

// In the order of the List enum, since one index serves both this table and Lists: kKeys[1] is
// "Torso" and Lists[kTorso] is its list.
const char* const CLuaPedBones::kKeys[kListCount] = {
    "Head",     "Torso",     "Left_Arm",    "Right_Arm",    "Left_Leg", "Right_Leg", "Pelvis",     "Left_Hand",
    "Right_Hand", "Left_Finger", "Right_Finger", "Ribs", "Boobs",    "Zimmer",    "Wheelchair", "Scooter",
};

CLuaQVStringArray* CLuaPedBones::FindList(const std::string& key) {
    for (int i = 0; i < kListCount; ++i) {
        if (PedRecord_KeyIs(key, kKeys[i])) return &Lists[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

std::string CLuaPedBones::Dump() const {
    std::string text;
    for (int i = 0; i < kListCount; ++i) text += std::string("\t\t") + kKeys[i] + "\n" + Lists[static_cast<std::size_t>(i)].Dump();
    return text;
}

void CLuaPedBones::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    // With an empty stack there is no slot 1, which the lua_remove calls below need.
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedBones>::IsObject(L, 1)) {
        CLuaPedBones* other = nullptr;
        CLuaTypeBinding<CLuaPedBones>::Read(stack, other);
        if (other && other != this) Lists = other->Lists;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaPedBones::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    CLuaTypeBinding<CLuaQVStringArray>::PushOrNil(stack, FindList(key));
    return 1;
}

int CLuaPedBones::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (CLuaQVStringArray* list = FindList(key)) {
        list->Read(stack);
    } else {
        // An unknown key still has its value taken off the stack, as a list's Read would have
        // done.
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedBones::Gc(IStack&) { return 0; }

int CLuaPedBones::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}
