/*
 * A sorted multiset owns the name strings, one map leads from a lump to its element, and the other
 * leads from the element's address back to the lump. Register fills all three and Forget empties
 * all three, so they stay in step. This relies on multiset nodes staying put: an iterator or
 * address holds until that very element is erased.
 */
#include "game/levels/accessories/AccessoryCaretaker.h"

namespace {
constexpr std::size_t kQvCaretakerBuckets = 8;
}

AccessoryCaretaker::AccessoryCaretaker() {
    m_nameOfLump.max_load_factor(1.0f);
    m_nameOfLump.rehash(kQvCaretakerBuckets);
    m_lumpOfName.max_load_factor(1.0f);
    m_lumpOfName.rehash(kQvCaretakerBuckets);
}

void AccessoryCaretaker::Register(QV::Lump* lump, const std::string& name) {
    if (!lump) return;
    // Otherwise a second registration would overwrite the lump's iterator and strand its old
    // element in the set.
    Forget(lump);
    // Equal names go after the ones already there, so the first registered stays first.
    const Names::iterator element = m_names.insert(name);
    m_nameOfLump[lump] = element;
    m_lumpOfName[&*element] = lump;
}

QV::Lump* AccessoryCaretaker::FindByName(const std::string& name) const {
    const Names::const_iterator first = m_names.lower_bound(name);
    if (first == m_names.end() || *first != name) return nullptr;
    const auto found = m_lumpOfName.find(&*first);
    return found == m_lumpOfName.end() ? nullptr : found->second;
}

const std::string* AccessoryCaretaker::NameOf(const QV::Lump* lump) const {
    const auto found = m_nameOfLump.find(lump);
    return found == m_nameOfLump.end() ? nullptr : &*found->second;
}

void AccessoryCaretaker::Clear() {
    m_nameOfLump.clear();
    m_lumpOfName.clear();
    m_names.clear();
}

void AccessoryCaretaker::OnLumpDestroyed(QV::Lump* lump) { Forget(lump); }

void AccessoryCaretaker::Forget(const QV::Lump* lump) {
    const auto found = m_nameOfLump.find(lump);
    if (found == m_nameOfLump.end()) return;
    const Names::iterator element = found->second;
    // The key is the element's own address, so the set's erase comes last.
    m_lumpOfName.erase(&*element);
    m_nameOfLump.erase(found);
    m_names.erase(element);
}
