/*
 * Keeps lists of hit lumps by index and takes out those that a step did not see again. The caller
 * runs ResetSeen, marks the entries it finds, then calls TakeUnseen; recorded insertions and these
 * removals file events whose Apply calls back into the list to reverse them. Events name a cache
 * by list and index, not by pointer, since growing the list can move the caches.
 */
#include "game/rules/accessories/TargetCacheList.h"

#include <algorithm>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/time/qv_TimerMechanics.h"

TargetCacheList::~TargetCacheList() { qv_DynHistory_RemoveEventsOf(this); }

TargetCache* TargetCacheList::Get(std::uint32_t index) { return index < m_caches.size() ? &m_caches[index] : nullptr; }

TargetCacheEntry* TargetCacheList::Find(std::uint32_t index, const QV::Lump* lump) {
    TargetCache* cache = Get(index);
    if (!cache) return nullptr;
    const auto found = std::find_if(cache->begin(), cache->end(), [lump](const TargetCacheEntry& e) { return e.lump == lump; });
    return found == cache->end() ? nullptr : &*found;
}

bool TargetCacheList::Insert(std::uint32_t index, QV::Lump* lump, std::uint8_t flag, bool record) {
    TargetCache* cache = Get(index);
    if (!cache || Find(index, lump)) return false;
    // The counter is shared by all caches of the list and counts up, so appending keeps each cache
    // sorted by order; a refused insertion uses up no number.
    cache->push_back({lump, flag, m_nextOrder++});
    if (record) qv_DynConfigEvent_Add(new CAddTargetToCacheConfigEvent(this, index, lump), qv_Time_GetMechanicsMs());
    return true;
}

bool TargetCacheList::Restore(std::uint32_t index, const TargetCacheEntry& entry) {
    TargetCache* cache = Get(index);
    if (!cache || Find(index, entry.lump)) return false;
    // With orders 2 and 9 in the cache, an entry of order 5 goes between them; no new number is
    // drawn and no event filed.
    const auto place = std::upper_bound(cache->begin(), cache->end(), entry.order,
                                        [](std::uint32_t order, const TargetCacheEntry& e) { return order < e.order; });
    cache->insert(place, entry);
    return true;
}

bool TargetCacheList::Erase(std::uint32_t index, const QV::Lump* lump) {
    TargetCache* cache = Get(index);
    if (!cache) return false;
    const auto found = std::find_if(cache->begin(), cache->end(), [lump](const TargetCacheEntry& e) { return e.lump == lump; });
    if (found == cache->end()) return false;
    cache->erase(found);
    return true;
}

void TargetCacheList::Clear(std::uint32_t index) {
    if (TargetCache* cache = Get(index)) cache->clear();
}

void TargetCacheList::ResetSeen(std::uint32_t index) {
    if (TargetCache* cache = Get(index))
        for (TargetCacheEntry& entry : *cache) entry.seen = 0;
}

void TargetCacheList::TakeUnseen(std::uint32_t index, std::vector<QV::Lump*>* out) {
    TargetCache* cache = Get(index);
    if (!cache) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // Events are filed while the entries still exist; removal waits for a second pass, because
    // erasing inside the loop would invalidate its iterators.
    for (const TargetCacheEntry& entry : *cache) {
        if (entry.seen) continue;
        out->push_back(entry.lump);
        qv_DynConfigEvent_Add(new CRemoveTargetToCacheConfigEvent(this, index, entry.lump, entry.seen, entry.order), now);
    }
    cache->erase(std::remove_if(cache->begin(), cache->end(), [](const TargetCacheEntry& e) { return e.seen == 0; }),
                 cache->end());
}

// Erase files no event, so undoing adds nothing new to the history.
void CAddTargetToCacheConfigEvent::Apply() { m_cache->Erase(m_index, m_lump); }

void CRemoveTargetToCacheConfigEvent::Apply() { m_cache->Restore(m_index, {m_lump, m_flag, m_order}); }
