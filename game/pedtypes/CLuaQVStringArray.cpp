/*
 * Holds the text list's own operations and the methods Lua reaches through its binding. Read and
 * NewIndex add entries to Items, while Index, Contains and Dump only look at it. Dispatch compares
 * each Lua method's result count with what is left on the stack, so a method must take its
 * arguments off before it returns.
 */
#include "game/pedtypes/CLuaQVStringArray.h"

#include <cstdio>
#include <strings.h>

const LuaMethodEntry<CLuaQVStringArray> CLuaQVStringArray::LuaMethods[] = {
    {"__index", &CLuaQVStringArray::Index},
    {"__newindex", &CLuaQVStringArray::NewIndex},
    {"__gc", &CLuaQVStringArray::Gc},
    {"__tostring", &CLuaQVStringArray::ToString},
    {nullptr, nullptr},
};

// A null text matches nothing, and strcasecmp stops at a zero byte, so text stored after one is
// not compared.
bool CLuaQVStringArray::Contains(const char* text) const {
    if (!text) return false;
    for (const std::string& item : Items) {
        if (strcasecmp(item.c_str(), text) == 0) return true;
    }
    return false;
}

std::string CLuaQVStringArray::Dump() const {
    if (Items.empty()) return "\t\t\t\t\t\t\t<EMPTY>\n";
    std::string text;
    char number[16];
    for (std::size_t i = 0; i < Items.size(); ++i) {
        // The number is the position from 0, so Lua's list[1] is printed as "[000] ". Three digits
        // are a minimum width; even the largest 32-bit int fits the buffer.
        std::snprintf(number, sizeof number, "[%03d] ", static_cast<int>(i));
        text += "\t\t\t\t\t\t\t";
        text += number;
        text += Items[i];
        text += "\n";
    }
    return text;
}

void CLuaQVStringArray::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        // Values gather in a local list first, so a bad value raises its error while Items still
        // holds its old entries.
        std::vector<std::string> read;
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER) QV::CLuaStack(L).error(" parameter mismatch or too few parameters [expected %s]", "string");
            std::size_t length = 0;
            lua_pushvalue(L, -1);  // a number is converted on a copy: the traversal's key stays as it is
            const char* text = lua_tolstring(L, -1, &length);
            read.emplace_back(text, length);
            // Drops the converted copy and the value, leaving the key that lua_next needs to go
            // on.
            lua_pop(L, 2);
        }
        Items = std::move(read);
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaQVStringArray>::IsObject(L, 1)) {
        CLuaQVStringArray* other = nullptr;
        CLuaTypeBinding<CLuaQVStringArray>::Read(stack, other);
        if (other && other != this) Items = other->Items;
    } else if (lua_isnil(L, 1)) {
        Items.clear();
        lua_remove(L, 1);
    } else {
        std::string text;
        stack.get_textAsString(text);
        Items.push_back(std::move(text));
    }
}

int CLuaQVStringArray::Index(IStack& stack) {
    qvU32 position = 0;
    stack.get_qvU32(position);
    // Counted from 1: 0 wraps round to the largest number and so falls outside, as past-the-end does.
    const qvU32 index = position - 1u;
    if (index >= Items.size()) return 0;
    stack.push_qvString(Items[index]);
    return 1;
}

int CLuaQVStringArray::NewIndex(IStack& stack) {
    // The key is dropped unread: list[9] = "x" on a list of two makes entry 3.
    stack.popFront(1);
    std::string text;
    stack.get_textAsString(text);
    Items.push_back(std::move(text));
    return 0;
}

int CLuaQVStringArray::Gc(IStack&) { return 0; }

int CLuaQVStringArray::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}
