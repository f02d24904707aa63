/*
 * Lends a fixed set of players to lumps; m_slots and m_byKey describe the same holdings, so
 * Acquire and Free change both together.
 */
#include "engine/audio/qv_SoundSlotCache.h"

#include <utility>

CSoundSlotCache::CSoundSlotCache(std::vector<qvSoundPlayer*> players) {
    m_slots.reserve(players.size());
    for (qvSoundPlayer* player : players) m_slots.push_back({player, nullptr});
}

qvSoundPlayer* CSoundSlotCache::Acquire(const QV::Lump* key) {
    if (m_slots.empty()) return nullptr;
    const std::uint32_t i = m_next;
    m_next = static_cast<std::uint32_t>((i + 1) % m_slots.size());
    // Looked up after the ring has moved, so a repeat request also shifts the next candidate: with
    // three slots, m_next goes from 2 to 0.
    if (const auto found = m_byKey.find(key); found != m_byKey.end()) return found->second;
    Slot& slot = m_slots[i];
    if (slot.key) return nullptr;
    slot.key = key;
    m_byKey[key] = slot.player;
    return slot.player;
}

void CSoundSlotCache::Free(std::uint32_t slot) {
    if (slot >= m_slots.size() || !m_slots[slot].key) return;
    m_byKey.erase(m_slots[slot].key);
    m_slots[slot].key = nullptr;
}
