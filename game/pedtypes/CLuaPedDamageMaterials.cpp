/*
 * Reads weighted material names from Lua into four ordered lists, prints them, and picks one name
 * per list for the body dynamics. A value travels down three levels: the record's NewIndex finds
 * the list, the list's Read makes a part from each table value, and the part's Read applies that
 * value's fields through its own NewIndex. Each reader works on the first stack slot and removes
 * it, and the level above relies on that to find its own data again.
 */
#include "game/pedtypes/CLuaPedDamageMaterials.h"

#include <cstdio>

#include "game/pedtypes/PedRecordFields.h"

// ---- CLuaPedPart -------------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedPart> CLuaPedPart::LuaMethods[] = {
    {"__index", &CLuaPedPart::Index},
    {"__newindex", &CLuaPedPart::NewIndex},
    {"__gc", &CLuaPedPart::Gc},
    {"__tostring", &CLuaPedPart::ToString},
    {nullptr, nullptr},
};

std::string CLuaPedPart::Dump() const {
    if (Name.empty()) return "INVALID NAME";
    // Formatted whole: a long name is never cut.
    const char* format = "Name = '%s' Weight = %f\r";
    // The first call only measures: it returns the length without the terminating zero. The name
    // "Ash" with weight 1 gives 31 characters, so the string gets 31 and the second call is told
    // 32.
    const int size = std::snprintf(nullptr, 0, format, Name.c_str(), static_cast<double>(Weight));
    std::string line(static_cast<std::size_t>(size), '\0');
    // The extra byte is the terminating zero, which lands on the string's own terminator, so the
    // text keeps its measured length.
    std::snprintf(line.data(), line.size() + 1, format, Name.c_str(), static_cast<double>(Weight));
    return line;
}

// A table changes only the fields it names: reading {Weight = 2} into a part keeps its Name, while
// copying an object replaces both fields.
void CLuaPedPart::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedPart>::IsObject(L, 1)) {
        CLuaPedPart* other = nullptr;
        CLuaTypeBinding<CLuaPedPart>::Read(stack, other);
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaPedPart::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Name")) {
        stack.push_qvString(Name);
    } else if (PedRecord_KeyIs(key, "Weight")) {
        stack.push_qvScalar(Weight);
    } else {
        stack.return_nil();
    }
    return 1;
}

// Taking the key off the front leaves the value as the first argument, which is where the getters
// and popFront expect it. Each branch must use up the value.
int CLuaPedPart::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Name")) {
        stack.get_textAsString(Name);
    } else if (PedRecord_KeyIs(key, "Weight")) {
        stack.get_qvScalar(Weight);
    } else {
        stack.popFront(1);
    }
    return 0;
}

// The only member that owns memory is a std::string, which its destructor frees, so no work is
// left here; 0 means no results for Lua.
int CLuaPedPart::Gc(IStack&) { return 0; }

int CLuaPedPart::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- CLuaPedPartArray --------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedPartArray> CLuaPedPartArray::LuaMethods[] = {
    {"__index", &CLuaPedPartArray::Index},
    {"__newindex", &CLuaPedPartArray::NewIndex},
    {"__gc", &CLuaPedPartArray::Gc},
    {"__tostring", &CLuaPedPartArray::ToString},
    {nullptr, nullptr},
};

std::string CLuaPedPartArray::Dump() const {
    std::string text;
    char label[64];
    for (std::size_t i = 0; i < Size(); ++i) {
        // The index is padded to four places and counts from 0, so the eighth part prints as "[
        // 7]" although Lua reaches it as list[8].
        std::snprintf(label, sizeof label, "\t\t\t\t[%4d]\t", static_cast<int>(i));
        text += label;
        text += (*this)[i].Dump();
    }
    return text;
}

void CLuaPedPartArray::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        // Emptying comes first, so a table replaces the old parts instead of adding to them, and
        // {} leaves an empty list.
        Clear();
        // A nil key starts the walk. From then on lua_next needs the previous key on top of the
        // stack at the start of each pass.
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            // The part's reader takes its first argument: a copy of the value goes there for it (the table
            // being walked moves up by one meanwhile).
            CLuaPedPart part;
            // The stack goes from table, key, value to copy, table, key, value after the insert.
            // The part's reader removes the copy, so the table is back at index 1 for the next
            // lua_next.
            lua_pushvalue(L, -1);
            lua_insert(L, 1);
            part.Read(stack);
            // Each value makes a part, even one the part's reader ignores: {5} gives one part with
            // an empty name and weight 1.
            Append(part);
            // Drops the value and keeps the key, from which lua_next continues.
            lua_pop(L, 1);
        }
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedPartArray>::IsObject(L, 1)) {
        CLuaPedPartArray* other = nullptr;
        CLuaTypeBinding<CLuaPedPartArray>::Read(stack, other);
        if (other && other != this) *this = *other;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaPedPartArray::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- CLuaPedDamageMaterials --------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedDamageMaterials> CLuaPedDamageMaterials::LuaMethods[] = {
    {"__index", &CLuaPedDamageMaterials::Index},
    {"__newindex", &CLuaPedDamageMaterials::NewIndex},
    {"__gc", &CLuaPedDamageMaterials::Gc},
    {"__tostring", &CLuaPedDamageMaterials::ToString},
    {nullptr, nullptr},
};

// In the order of the List enum, because FindList turns a position here straight into an index of
// Lists. The headings in Dump follow the same order.
const char* const CLuaPedDamageMaterials::kKeys[kListCount] = {"Skin_blood", "Skin_Charred", "Body_blood", "Body_Charred"};

CLuaPedPartArray* CLuaPedDamageMaterials::FindList(const std::string& key) {
    for (int i = 0; i < kListCount; ++i) {
        if (PedRecord_KeyIs(key, kKeys[i])) return &Lists[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

std::string CLuaPedDamageMaterials::Dump() const {
    // The headings keep the dump's own spelling of the keys.
    static const char* const kHeadings[kListCount] = {"\t\tSkin_Blood =\nt\t{", "\t\tSkin_Charred =\nt\t{",
                                                       "\t\tBody_Blood =\nt\t{", "\t\tBody_Charred =\nt\t{"};
    std::string text;
    for (int i = 0; i < kListCount; ++i) {
        text += kHeadings[i];
        text += Lists[static_cast<std::size_t>(i)].Dump();
        text += "t\t},";
    }
    return text;
}

void CLuaPedDamageMaterials::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedDamageMaterials>::IsObject(L, 1)) {
        CLuaPedDamageMaterials* other = nullptr;
        CLuaTypeBinding<CLuaPedDamageMaterials>::Read(stack, other);
        if (other && other != this) Lists = other->Lists;
    } else {
        lua_remove(L, 1);
    }
}

int CLuaPedDamageMaterials::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    CLuaTypeBinding<CLuaPedPartArray>::PushOrNil(stack, FindList(key));
    return 1;
}

int CLuaPedDamageMaterials::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (CLuaPedPartArray* list = FindList(key)) {
        list->Read(stack);
    } else {
        // Drops the value of an unknown key, so that both branches leave the stack equally short.
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedDamageMaterials::Gc(IStack&) { return 0; }

int CLuaPedDamageMaterials::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// The weights play no part in this choice. Because the first part decides, its place in the list
// matters, and Lua does not promise the order in which lua_next visits a table with several
// values. The names are copied, so the result does not depend on the record's lifetime.
PedDamageMaterialChoice PedDamageMaterials_Names(const CLuaPedDamageMaterials& materials) {
    const auto first = [&materials](CLuaPedDamageMaterials::List list) {
        const CLuaPedPartArray& parts = materials.Get(list);
        // The check must come before parts[0], which an empty list does not have. An empty result
        // can also come from a first part without a name.
        return parts.Empty() ? std::string() : parts[0].Name;
    };
    PedDamageMaterialChoice names;
    names.skinBlood = first(CLuaPedDamageMaterials::kSkinBlood);
    names.skinCharred = first(CLuaPedDamageMaterials::kSkinCharred);
    names.bodyBlood = first(CLuaPedDamageMaterials::kBodyBlood);
    names.bodyCharred = first(CLuaPedDamageMaterials::kBodyCharred);
    return names;
}
