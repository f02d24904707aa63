// CLuaQVStringArray: an ordered list of names (bone names, attribute words) as a pedestrian record class.
//
// From Lua: list[n] is the n-th name counted from 1 (no value outside 1..count); assigning to any key
// appends the value as text. The reader of a whole list (Read) takes a table (the list is emptied, then
// every value is appended in the table's traversal order, whatever its key), an object of the class
// (copied), a single text (appended, nothing emptied) or nil (the list is emptied); any other value, or a
// table value that is not text, raises the typed-read error.
#pragma once

#include <string>
#include <vector>

#include "game/pedtypes/CLuaTypeBinding.h"

class CLuaQVStringArray {
public:
    static constexpr const char* LuaClassName = "CLuaQVStringArray";
    static const LuaMethodEntry<CLuaQVStringArray> LuaMethods[];

    std::vector<std::string> Items;

    std::size_t Size() const { return Items.size(); }
    bool Empty() const { return Items.empty(); }
    // Whether an entry equals text without regard to case.
    bool Contains(const char* text) const;
    // "\t\t\t\t\t\t\t<EMPTY>\n" when empty, else "\t\t\t\t\t\t\t[%03d] %s\n" per entry, counted from 0.
    std::string Dump() const;
    // Takes the first argument as described above and removes it.
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};
