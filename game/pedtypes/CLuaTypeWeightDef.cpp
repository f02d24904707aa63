/*
 * Gives Lua scripts access to two weighted records: reading and assigning properties, and a text
 * dump. Each access takes the key off the stack as text and, in general, lets the class's field
 * table find the member. A read that finds none answers nil, and a write that finds none drops the
 * value. The two name keys of the first class are written by hand, because they also decide
 * IsGroup.
 */
#include "game/pedtypes/CLuaTypeWeightDef.h"

#include <cstdio>

#include "game/pedtypes/PedRecordFields.h"

const LuaMethodEntry<CLuaTypeWeightDef> CLuaTypeWeightDef::LuaMethods[] = {
    {"__index", &CLuaTypeWeightDef::Index},
    {"__newindex", &CLuaTypeWeightDef::NewIndex},
    {"__gc", &CLuaTypeWeightDef::Gc},
    {"__tostring", &CLuaTypeWeightDef::ToString},
    {nullptr, nullptr},
};

// The name reads as "Type" and as "Group"; assigning either also says which it is, so neither is plain.
const PedField<CLuaTypeWeightDef> CLuaTypeWeightDef::LuaFields[] = {
    PedText("Type", &CLuaTypeWeightDef::Name, false),
    PedText("Group", &CLuaTypeWeightDef::Name, false),
    PedScalar("Weight", &CLuaTypeWeightDef::Weight),
    {},
};

std::string CLuaTypeWeightDef::Dump() const {
    // Wrapping the chosen opening in std::string is what makes the following + concatenate; two
    // character pointers cannot be added.
    return std::string(IsGroup ? "\t\t\t{group = \"" : "\t\t\t{type = \"") + Name + "\" , weight = " +
           PedRecord_NumberText(Weight) + "},\r";
}

int CLuaTypeWeightDef::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (!PedFields_Read(*this, stack, key)) stack.return_nil();
    return 1;
}

int CLuaTypeWeightDef::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    // Both keys share Name, so the last one assigned decides: "Type" = "A" followed by "Group" =
    // "B" leaves Name "B" with IsGroup true.
    if (PedRecord_KeyIs(key, "Type")) {
        stack.get_textAsString(Name);
        IsGroup = false;
    } else if (PedRecord_KeyIs(key, "Group")) {
        stack.get_textAsString(Name);
        IsGroup = true;
    } else if (!PedFields_Write(*this, stack, key)) {
        // Only the key has been consumed at this point, so the value has to be dropped as well.
        stack.popFront(1);
    }
    return 0;
}

int CLuaTypeWeightDef::Gc(IStack&) { return 0; }

int CLuaTypeWeightDef::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

const LuaMethodEntry<CLuaCategoryWeight> CLuaCategoryWeight::LuaMethods[] = {
    {"__index", &CLuaCategoryWeight::Index},
    {"__newindex", &CLuaCategoryWeight::NewIndex},
    {"__gc", &CLuaCategoryWeight::Gc},
    {"__tostring", &CLuaCategoryWeight::ToString},
    {nullptr, nullptr},
};

const PedField<CLuaCategoryWeight> CLuaCategoryWeight::LuaFields[] = {
    PedText("Group", &CLuaCategoryWeight::Group),
    PedScalar("Weight", &CLuaCategoryWeight::Weight),
    {},
};

std::string CLuaCategoryWeight::Dump() const {
    // Formatted whole: a long group name is never cut.
    const int size = std::snprintf(nullptr, 0, "\t{ group=\"%s\", weight=%f},\r", Group.c_str(), static_cast<double>(Weight));
    // The measured size leaves out the terminating zero: group "A" with weight 1 gives 32
    // characters, and the second call is told 33 so that its zero lands on the string's own
    // terminator instead of costing the final "\r".
    std::string line(static_cast<std::size_t>(size), '\0');
    std::snprintf(line.data(), line.size() + 1, "\t{ group=\"%s\", weight=%f},\r", Group.c_str(), static_cast<double>(Weight));
    return line;
}

int CLuaCategoryWeight::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (!PedFields_Read(*this, stack, key)) stack.return_nil();
    return 1;
}

int CLuaCategoryWeight::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (!PedFields_Write(*this, stack, key)) stack.popFront(1);
    return 0;
}

int CLuaCategoryWeight::Gc(IStack&) { return 0; }

int CLuaCategoryWeight::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}
