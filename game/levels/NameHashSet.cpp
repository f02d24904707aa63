/*
 * Reduces narrow and wide names to the same kind of hash key, so sets can be compared without
 * their strings.
 */
#include "game/levels/NameHashSet.h"

#include "engine/system/hash/qv_Hash.h"

std::uint32_t NameHashSet::KeyOf(const std::string& name) {
    std::u16string wide;
    wide.reserve(name.size());
    // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (const char c : name) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return qv_HashWideName(wide.c_str());
}

std::uint32_t NameHashSet::KeyOf(const std::u16string& name) { return qv_HashWideName(name.c_str()); }

bool NameHashSet::SharesKeyWith(const NameHashSet& other) const {
    for (const std::uint32_t key : m_keys) {
        if (other.Contains(key)) return true;
    }
    return false;
}
