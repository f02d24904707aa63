// The technique hash of a script table.
#include "engine/graphics/data/material/qv_TechniqueHash.h"

#include "engine/scripting/stack/qv_LuaTable.h"

namespace {

// The 32-bit FNV prime. The products wrap modulo 2^32, as unsigned arithmetic defines.
constexpr std::uint32_t kPrime = 16777619u;

// Each entry's result seeds the next, so the hash depends on the order in which the iterator
// visits the entries.
std::uint32_t HashTable(const QV::CLuaTable& table, std::uint32_t h, int depth) {
    QV::CLuaTable walked(table);
    for (QV::CLuaTableIterator it = walked.Begin(); it != walked.End(); it.Next()) {
        std::uint32_t c = h * kPrime;
        if (it.IsNumber()) {
            c ^= it.GetU8();
        } else if (it.IsBool()) {
            c ^= it.GetBool() ? 1u : 0u;
        } else if (it.IsString()) {
            for (const char* text = it.GetText(); *text; ++text) {
                // Without the cast, bytes from 0x80 up would sign-extend where char is signed and
                // change the upper bits too.
                c ^= static_cast<unsigned char>(*text);
                c *= kPrime;
            }
        } else if (it.IsTable() && depth < kQvTechniqueHashDepth) {
            // Continues from h, not from the multiplied c, so an empty nested table leaves the
            // hash unchanged.
            c = HashTable(QV::CLuaTable(it), h, depth + 1);
        } else {
            // Other types, and tables nested too deep, drop the multiplication and leave no trace.
            c = h;
        }
        h = c;
    }
    return h;
}

}  // namespace

namespace QV::Graphics {

std::uint32_t TechniqueHashOfTable(const CLuaTable& table, std::uint32_t h) { return HashTable(table, h, 0); }

std::uint32_t TechniqueHashFromTable(CLuaStack& stack) {
    CLuaTable table(stack);
    stack.get_CLuaTable(table);
    return TechniqueHashOfTable(table);
}

std::string TechniqueHashText(std::uint32_t hash) { return std::to_string(hash); }

}  // namespace QV::Graphics
