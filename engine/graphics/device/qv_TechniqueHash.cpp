// The technique hash of a script table.
#include "engine/graphics/device/qv_TechniqueHash.h"

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"

namespace {

constexpr std::uint32_t kPrime = 16777619u;

// Going through signed char sign-extends a byte of 0x80 or above whatever the platform's plain
// char is: 0xE9 becomes 0xFFFFFFE9 and flips the upper 24 bits too.
std::uint32_t SignedByte(char c) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c))); }

std::uint32_t HashTable(QV::CLuaStack& stack, const QV::CLuaTable& table, std::uint32_t h, int depth) {
    QV::CLuaTable walked(table);
    for (QV::CLuaTableIterator it = walked.Begin(); it != walked.End(); it.Next()) {
        std::uint32_t c = h * kPrime;
        // The number test has to come before the string test, because a text that converts to a
        // number is hashed as that number, not by its characters.
        if (it.IsNumber()) {
            c ^= it.GetU8();
        } else if (it.IsBool()) {
            c ^= it.GetBool() ? 1u : 0u;
        } else if (it.IsString()) {
            // Each character is folded XOR first and multiply second, so an empty text leaves c at
            // h * kPrime.
            for (const char* text = it.GetText(); *text; ++text) {
                c ^= SignedByte(*text);
                c *= kPrime;
            }
        } else if (it.IsTable()) {
            // The outermost table is depth 0, so 32 tables counting it can be walked. Checking
            // before the recursion is what stops a table that holds itself.
            if (depth + 1 >= kQvTechniqueHashDepth) stack.error("hash_params nested too deeply");
            // Because the nested walk starts from h, an empty nested table leaves the hash
            // unchanged.
            c = HashTable(stack, QV::CLuaTable(it), h, depth + 1);
        } else {
            c = h;
        }
        h = c;
    }
    return h;
}

}  // namespace

namespace QV::Graphics {

std::uint32_t TechniqueHashOfTable(CLuaStack& stack, const CLuaTable& table, std::uint32_t h) {
    return HashTable(stack, table, h, 0);
}

std::uint32_t TechniqueHashFromTable(CLuaStack& stack) {
    CLuaTable table(stack);
    stack.get_CLuaTable(table);
    return TechniqueHashOfTable(stack, table);
}

std::string TechniqueHashText(std::uint32_t hash) { return std::to_string(hash); }

}  // namespace QV::Graphics
