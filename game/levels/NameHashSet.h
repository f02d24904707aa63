// NameHashSet: an ordered set of 32-bit name keys, each the case-sensitive wide name hash of a name
// (qv_HashWideName: FNV-1a from 84696351 over the low then the high byte of every UTF-16 unit). A narrow
// name is widened byte by byte first, so "NITRO" and u"NITRO" give one key.
//
// The powerup types keep two of them, their categories and their exclusivity groups; the tests of
// membership and of a shared group are what the awards and the pick-ups ask.
//
// Threads: filled while a type is finalised and read on the game-update thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class NameHashSet {
public:
    // The key of a name (the hash of the widened bytes).
    static std::uint32_t KeyOf(const std::string& name);
    static std::uint32_t KeyOf(const std::u16string& name);

    void Insert(std::uint32_t key) { m_keys.insert(key); }
    void InsertName(const std::string& name) { m_keys.insert(KeyOf(name)); }
    void InsertName(const std::u16string& name) { m_keys.insert(KeyOf(name)); }
    bool Contains(std::uint32_t key) const { return m_keys.count(key) != 0; }
    bool ContainsName(const std::string& name) const { return Contains(KeyOf(name)); }
    bool ContainsName(const std::u16string& name) const { return Contains(KeyOf(name)); }
    // True as soon as one key of this set is in the other; false for an empty set.
    bool SharesKeyWith(const NameHashSet& other) const;

    bool IsEmpty() const { return m_keys.empty(); }
    std::size_t Size() const { return m_keys.size(); }
    void Clear() { m_keys.clear(); }
    const std::set<std::uint32_t>& Keys() const { return m_keys; }

private:
    std::set<std::uint32_t> m_keys;
};
