// TargetCacheList: the target caches of a managed accessory instance (the levels' accessories own them;
// the type sits here, below the levels, because the rules' undo events reach into it). One cache per
// weapon effect of the instance: the lumps that its effect has hit while they stay in reach, each with a
// seen flag that the instance clears before every step's target search and the search sets again.
//
// A cache holds its entries in the order they entered (one entry per lump), not in address order, so that
// the unseen targets a step takes out come in the same order on every machine of a network race. An entry
// that an undo puts back takes its old place again, so a machine that rewound and a machine that did not
// still agree.
//
// Changes that a rewind of the dynamics must undo are filed as undo events: an insertion asked to record
// itself files a CAddTargetToCacheConfigEvent, every entry TakeUnseen takes out a
// CRemoveTargetToCacheConfigEvent, both at the current mechanics time. The list takes its events out of
// the history when it goes, so that none can be applied to it afterwards.
//
// Threads: the game update (the dynamics step).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/dynamics/history/qv_DynConfigEvent.h"

namespace QV {
class Lump;
}

struct TargetCacheEntry {
    QV::Lump* lump;
    std::uint8_t seen;
    std::uint32_t order;  // when it entered the list's caches; the cache is sorted by it
};

using TargetCache = std::vector<TargetCacheEntry>;

class TargetCacheList {
public:
    TargetCacheList() = default;
    TargetCacheList(const TargetCacheList&) = delete;
    TargetCacheList& operator=(const TargetCacheList&) = delete;
    ~TargetCacheList();

    std::size_t Size() const { return m_caches.size(); }
    // A new empty cache at the end.
    void AppendEmpty() { m_caches.emplace_back(); }
    // The cache at the index, or null outside the list.
    TargetCache* Get(std::uint32_t index);
    // The lump's entry in the cache, or null.
    TargetCacheEntry* Find(std::uint32_t index, const QV::Lump* lump);
    // Adds (lump, flag) at the end unless the lump is there already (its entry then stays as it is); with
    // record, files the undo event of the insertion. False when nothing was added.
    bool Insert(std::uint32_t index, QV::Lump* lump, std::uint8_t flag, bool record);
    // Puts back an entry that was taken out, at the place its order gives it.
    bool Restore(std::uint32_t index, const TargetCacheEntry& entry);
    // Removes the lump's entry; false when there was none.
    bool Erase(std::uint32_t index, const QV::Lump* lump);
    void Clear(std::uint32_t index);
    // Every seen flag of the cache to 0.
    void ResetSeen(std::uint32_t index);
    // Appends every unseen entry's lump to out, filing its undo event, and removes those entries.
    void TakeUnseen(std::uint32_t index, std::vector<QV::Lump*>* out);

private:
    std::vector<TargetCache> m_caches;
    std::uint32_t m_nextOrder = 0;
};

// Undoes an insertion into a cache: applying it removes the lump's entry again (nothing when the slot or
// the entry is gone).
class CAddTargetToCacheConfigEvent : public qvIDynConfigEvent {
public:
    CAddTargetToCacheConfigEvent(TargetCacheList* cache, std::uint32_t index, QV::Lump* lump)
        : m_cache(cache), m_index(index), m_lump(lump) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_cache; }

private:
    TargetCacheList* m_cache;
    std::uint32_t m_index;
    QV::Lump* m_lump;
};

// Undoes a removal from a cache: applying it puts (lump, flag) back (nothing when the slot is gone; a
// lump that is there again keeps its entry).
class CRemoveTargetToCacheConfigEvent : public qvIDynConfigEvent {
public:
    CRemoveTargetToCacheConfigEvent(TargetCacheList* cache, std::uint32_t index, QV::Lump* lump, std::uint8_t flag,
                                    std::uint32_t order = 0)
        : m_cache(cache), m_index(index), m_lump(lump), m_flag(flag), m_order(order) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_cache; }

private:
    TargetCacheList* m_cache;
    std::uint32_t m_index;
    QV::Lump* m_lump;
    std::uint8_t m_flag;
    std::uint32_t m_order;  // the entry's place in its cache
};
