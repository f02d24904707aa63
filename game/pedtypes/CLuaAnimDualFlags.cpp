/*
 * Lets Lua read and write a pair of flag words by the keys Set and Clear. Both accessors take the
 * key off the stack first and leave the value to the chosen word's own reader, so the rules for
 * lists and objects stay in CLuaAnimFlags.
 */
#include "game/pedtypes/CLuaAnimDualFlags.h"

#include "game/pedtypes/PedRecordFields.h"

const LuaMethodEntry<CLuaAnimDualFlags> CLuaAnimDualFlags::LuaMethods[] = {
    {"__index", &CLuaAnimDualFlags::Index},
    {"__newindex", &CLuaAnimDualFlags::NewIndex},
    {"__gc", &CLuaAnimDualFlags::Gc},
    {"__tostring", &CLuaAnimDualFlags::ToString},
    {nullptr, nullptr},
};

std::string CLuaAnimDualFlags::Dump() const {
    // The report readers expect the Clear block first, closed by a line feed rather than a return.
    return "\t\t\t\t\tClear = \r\t\t\t\t\t{\r" + Clear.Dump() + "\t\t\t\t\t}\n\t\t\t\t\tSet = \r\t\t\t\t\t{\r" + Set.Dump() +
           "\t\t\t\t\t}\r";
}

void CLuaAnimDualFlags::Read(IStack& stack) { PedRecord_Read(*this, stack); }

int CLuaAnimDualFlags::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Set")) {
        // The object refers to the member itself, so flags set through it from Lua change this
        // pair.
        CLuaTypeBinding<CLuaAnimFlags>::Push(stack, &Set);
    } else if (PedRecord_KeyIs(key, "Clear")) {
        CLuaTypeBinding<CLuaAnimFlags>::Push(stack, &Clear);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaAnimDualFlags::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Set")) {
        Set.Read(stack);
    } else if (PedRecord_KeyIs(key, "Clear")) {
        Clear.Read(stack);
    } else {
        // The value of an unknown key is still taken off, as the readers above would do, and
        // otherwise ignored.
        stack.popFront(1);
    }
    return 0;
}

int CLuaAnimDualFlags::Gc(IStack&) { return 0; }

int CLuaAnimDualFlags::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}
