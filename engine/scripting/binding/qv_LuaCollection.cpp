/*
 * Holds the parts of the collection template that don't depend on the item type: turning a
 * script's key into a position, choosing a new capacity and writing item text. Lookups signal a
 * miss through the position itself, so callers must compare it with the count before touching an
 * item. Names can outlive their items, because shrinking a collection leaves its name index alone;
 * the code here therefore checks recorded positions against the count.
 */
#include "engine/scripting/binding/qv_LuaCollection.h"

#include <cstdio>
#include <limits>

#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaTableText.h"

namespace QV {

int qv_LuaNameIndexOf(const LuaNameIndex& names, std::string_view name, std::uint32_t count) {
    const auto found = names.find(name);
    if (found == names.end() || found->second >= count) return -1;
    return static_cast<int>(found->second);
}

std::uint32_t qv_LuaCollectionKey(IStack& stack, const LuaNameIndex& names, std::uint32_t count) {
    if (stack.isNumber(1)) {
        std::int32_t key = 0;
        stack.get_qvS32(key);
        // Compared as unsigned: key 0 and negative keys land past any count.
        return static_cast<std::uint32_t>(key) - 1u;
    }
    const char* name = nullptr;
    stack.get_qvText(name);
    const int position = name ? qv_LuaNameIndexOf(names, name, count) : -1;
    // A miss turns -1 into 4294967295, which fails the caller's bounds test just as key 0 does.
    return static_cast<std::uint32_t>(position);
}

std::uint32_t qv_LuaCollectionGrowth(std::uint32_t capacity, std::uint32_t needed) {
    // Summed in 64 bits so that a large capacity can't wrap; repeated single appends give 0, 4, 9,
    // 15.
    const std::uint64_t grown = std::uint64_t{capacity} + capacity / 4 + 4;
    const std::uint64_t target = grown > needed ? grown : needed;
    return target > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(target);
}

void qv_LuaAppendFloatItems(std::string& out, const LuaNameIndex& names, const float* items, std::uint32_t count,
                            bool multiline) {
    if (names.empty()) {
        for (std::uint32_t i = 0; i < count; ++i) {
            qv_LuaAppendFloatText(out, items[i]);
            out += ", ";
        }
        return;
    }
    // Items come in the map's unspecified order, not by position, and unnamed ones are left out.
    for (const auto& [name, position] : names) {
        if (position >= count) continue;
        if (multiline) out += "\n";
        qv_LuaAppendFieldName(out, name.data(), name.size());
        out += " = ";
        qv_LuaAppendFloatText(out, items[position]);
        out += ", ";
    }
}

void qv_LuaAppendV3Item(std::string& out, const qvV3& value) {
    out += "{";
    qv_LuaAppendFloatText(out, value.x);
    out += ", ";
    qv_LuaAppendFloatText(out, value.y);
    out += ", ";
    qv_LuaAppendFloatText(out, value.z);
    out += "}, ";
}

void qv_LuaRaiseInvalidReference(IStack& stack) {
    qv_LuaRaiseError(static_cast<CLuaStack&>(stack).getState(), "Invalid object reference passed to C++");
}

}  // namespace QV
