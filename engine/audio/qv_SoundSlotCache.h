// CSoundSlotCache: a few sound players shared out to lumps for short sounds (contact sounds of
// accessories). Each request advances a ring; a lump that holds a slot keeps getting its player, a new lump
// gets the slot under the ring when that slot is free, and nothing (no sound now) when it is taken.
//
// The owner builds the cache with its players and frees slots (SetKey with null) when their sounds end.
//
// Threads: the game thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace QV {
class Lump;
}
struct qvSoundPlayer;

class CSoundSlotCache {
public:
    struct Slot {
        qvSoundPlayer* player = nullptr;
        const QV::Lump* key = nullptr;  // the lump holding the slot; null while free
    };

    explicit CSoundSlotCache(std::vector<qvSoundPlayer*> players);

    // The player of the key's slot; else the slot under the ring, claimed for the key when free; else
    // null. The ring advances on every call. Null for a cache without slots.
    qvSoundPlayer* Acquire(const QV::Lump* key);
    // Frees slot i (and forgets its key).
    void Free(std::uint32_t slot);

    const std::vector<Slot>& GetSlots() const { return m_slots; }
    std::uint32_t GetNextIndex() const { return m_next; }

private:
    std::uint32_t m_next = 0;
    std::vector<Slot> m_slots;
    std::map<const QV::Lump*, qvSoundPlayer*> m_byKey;
};
