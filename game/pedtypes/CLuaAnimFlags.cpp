/*
 * Keeps a word of animation flags that Lua fills by flag name. Lists and single keys only add
 * bits; assigning another object of the class is the one way here to remove some. Read takes its
 * value off the bottom of the stack whatever its type.
 */
#include "game/pedtypes/CLuaAnimFlags.h"

#include "game/pedtypes/PedNameTables.h"

const LuaMethodEntry<CLuaAnimFlags> CLuaAnimFlags::LuaMethods[] = {
    {"__index", &CLuaAnimFlags::Index},
    {"__newindex", &CLuaAnimFlags::NewIndex},
    {"__gc", &CLuaAnimFlags::Gc},
    {"__tostring", &CLuaAnimFlags::ToString},
    {nullptr, nullptr},
};

std::string CLuaAnimFlags::Dump() const {
    std::string text;
    for (const PedNameEntry& flag : PedAnimFlagNames) {
        if (Word & static_cast<std::uint32_t>(flag.value)) text += std::string("\t\t\t\t\t\t") + flag.name + ",\r";
    }
    return text;
}

void CLuaAnimFlags::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            // Only strings under number keys count, so {"Looping"} sets a flag while {Looping =
            // true} does not. Unknown names are skipped without a report.
            if (lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) == LUA_TSTRING) {
                if (const PedNameEntry* flag = FindPedAnimFlag(lua_tostring(L, -1))) {
                    Word |= static_cast<std::uint32_t>(flag->value);
                }
            }
            // Drops the value but leaves the key, which lua_next needs for its next step.
            lua_pop(L, 1);
        }
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaAnimFlags>::IsObject(L, 1)) {
        CLuaAnimFlags* other = nullptr;
        CLuaTypeBinding<CLuaAnimFlags>::Read(stack, other);
        // Replaces the word, so bits set earlier and absent from the other object are lost.
        if (other) Word = other->Word;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaAnimFlags::Index(IStack& stack) {
    stack.popFront(1);  // any key gives the word
    stack.push_qvU32(Word);
    return 1;
}

int CLuaAnimFlags::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (const PedNameEntry* flag = FindPedAnimFlag(key.c_str())) Word |= static_cast<std::uint32_t>(flag->value);
    stack.popFront(1);  // the value is not looked at
    return 0;
}

int CLuaAnimFlags::Gc(IStack&) { return 0; }

int CLuaAnimFlags::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}
