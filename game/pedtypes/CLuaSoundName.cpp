/*
 * Maps event names to sample names for native callers and for Lua. NewIndex and Find both pass the
 * key through Lower, which is what makes look-ups ignore case; code that fills Samples directly
 * must store lower-case keys.
 */
#include "game/pedtypes/CLuaSoundName.h"

#include <cctype>

#include "game/pedtypes/PedRecordFields.h"

namespace {

std::string Lower(std::string text) {
    // The unsigned cast matters because tolower is undefined for negative values other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

const LuaMethodEntry<CLuaSoundName> CLuaSoundName::LuaMethods[] = {
    {"__index", &CLuaSoundName::Index},
    {"__newindex", &CLuaSoundName::NewIndex},
    {"__gc", &CLuaSoundName::Gc},
    {"__tostring", &CLuaSoundName::ToString},
    {nullptr, nullptr},
};

// The pointer refers into Samples: it survives later insertions, but not the removal of its entry.
const std::string* CLuaSoundName::Find(const std::string& event) const {
    const auto it = Samples.find(Lower(event));
    return it != Samples.end() ? &it->second : nullptr;
}

std::string CLuaSoundName::Dump() const {
    std::string text;
    for (const auto& [key, sample] : Samples) text += "\t" + key + "      = " + sample + "\r";
    return text;
}

void CLuaSoundName::Read(IStack& stack) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        // Fields merge into the existing map, since nothing is cleared first. Keys such as "Fire"
        // and "FIRE" share one entry, and the one visited last wins.
        PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaSoundName>::IsObject(L, 1)) {
        CLuaSoundName* other = nullptr;
        CLuaTypeBinding<CLuaSoundName>::Read(stack, other);
        if (other && other != this) Samples = other->Samples;
    } else {
        stack.printTraceback();
        lua_remove(L, 1);
    }
}

int CLuaSoundName::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (const std::string* sample = Find(key)) {
        stack.push_qvString(*sample);
    } else {
        stack.return_nil();
    }
    // A missing key still gives one result, nil, so the count is 1 on both paths.
    return 1;
}

int CLuaSoundName::NewIndex(IStack& stack) {
    std::string key;
    std::string sample;
    stack.get_textAsString(key);
    stack.get_textAsString(sample);
    Samples[Lower(key)] = std::move(sample);
    return 0;
}

int CLuaSoundName::Gc(IStack&) { return 0; }

int CLuaSoundName::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}
