/*
 * Exposes a group's values to Lua both as a record object and as the top level of a script module.
 * Index and NewIndex expect the key at the front of the stack, with the value behind it on a
 * write. The Module methods drop the module table that comes first and then run the same code, so
 * both routes share one behaviour.
 */
#include "game/pedtypes/CPedGroup.h"

#include "engine/scripting/stack/qv_LuaTable.h"
#include "game/pedtypes/PedRecordFields.h"

const LuaMethodEntry<CPedGroup> CPedGroup::LuaMethods[] = {
    {"__index", &CPedGroup::Index},
    {"__newindex", &CPedGroup::NewIndex},
    {"__gc", &CPedGroup::Gc},
    {"__tostring", &CPedGroup::ToString},
    {nullptr, nullptr},
};

std::string CPedGroup::Dump() const {
    return "\t{\r\t\tVersion = " + PedRecord_NumberText(Version) + "\r\t\tSameWeights\t\t\t= " +
           (SameWeights ? "TRUE" : "FALSE") + "\r\t\tGroup =\t\r\t\t{\r" + Group.Dump() + "\t}\r";
}

void CPedGroup::BindModuleMetatable(QV::CLuaTable& metatable) {
    metatable["__newindex"].SetMethod(this, &CPedGroup::ModuleNewIndex);
    metatable["__index"].SetMethod(this, &CPedGroup::ModuleIndex);
    metatable["__tostring"].SetMethod(this, &CPedGroup::ModuleToString);
}

int CPedGroup::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "SameWeights")) {
        stack.push_qvBool(SameWeights);
    } else if (PedRecord_KeyIs(key, "Group")) {
        // The address of the member is handed over, so edits made through the script's list object
        // change this group directly.
        CLuaTypeBinding<CLuaPedVector<CLuaTypeWeightDef>>::Push(stack, &Group);
    } else if (PedRecord_KeyIs(key, "Version")) {
        stack.push_qvScalar(Version);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CPedGroup::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "SameWeights")) {
        // Only the flag changes here. Resolve later overwrites the stored weights with 1, so
        // clearing the flag after that does not bring the old weights back.
        stack.get_qvBool(SameWeights);
    } else if (PedRecord_KeyIs(key, "Group")) {
        Group.ReadUnique(stack);
    } else if (PedRecord_KeyIs(key, "Version")) {
        // CommitPending compares this number when it enters the group; a later change no longer
        // affects which definition won.
        stack.get_qvScalar(Version);
    } else {
        stack.popFront(1);
    }
    return 0;
}

int CPedGroup::Gc(IStack&) { return 0; }

int CPedGroup::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

int CPedGroup::ModuleIndex(IStack& stack) {
    stack.popFront(1);
    return Index(stack);
}

int CPedGroup::ModuleNewIndex(IStack& stack) {
    // For `Version = 2` the stack holds the table, "Version" and 2; without this step NewIndex
    // would take the table for the key.
    stack.popFront(1);
    return NewIndex(stack);
}

int CPedGroup::ModuleToString(IStack& stack) {
    stack.popFront(1);
    return ToString(stack);
}
