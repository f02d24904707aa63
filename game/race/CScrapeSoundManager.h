// CScrapeSoundManager: the race's scrape sounds and continuous effects. A pool of scrape entries that the
// things scraping along the world borrow, one per owner, lent round-robin; each entry holds the sound it
// plays and the lump its effect runs on. Every frame the race lets the entries that no contact touched in
// the current mechanics step go quiet: the sound fades out (twice the frame time off its volume) and is
// let go at 0, and the effect on the lump stops.
//
// Lending: every request reads the cursor and moves it on by one (wrapping at the slot count). An owner
// that holds a slot gets that slot's entry again; otherwise the slot under the read cursor goes to the
// owner when it has none, and the request fails when it has one.
//
// Threads: the race's main thread (its set-up steps, frame services and clean-up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace QV {
class Lump;
}
struct qvSoundChannel;

struct ScrapeEntry {
    std::int32_t timeStamp = 0;       // the mechanics time (ms) of the last touch
    bool active = false;
    qvSoundChannel* sound = nullptr;  // one reference; null: none
    float volume = 0.0f;
    QV::Lump* lump = nullptr;         // the lump its effect runs on; null: none
};

class CScrapeSoundManager {
public:
    static constexpr int kPoolSize = 20;

    CScrapeSoundManager() = default;
    ~CScrapeSoundManager();
    CScrapeSoundManager(const CScrapeSoundManager&) = delete;
    CScrapeSoundManager& operator=(const CScrapeSoundManager&) = delete;

    // The race's once-per-race set-up: the pool of kPoolSize cleared entries.
    void Setup();
    // The end of a run: every entry's sound stopped and let go, its effect stopped, its fields cleared and
    // its owner forgotten (the owners go with the run); the slots stay.
    void Clear();
    // The entries not touched at nowMs lose their active flag, fade their sound by 2 x frameSeconds (at 0
    // or below it stops and is let go) and forget their lump, after the effect on it stops (left running
    // when stopEffects is false).
    void ExpireContinuousEffects(std::int32_t nowMs, float frameSeconds, bool stopEffects);

    std::size_t GetSlotCount() const { return m_slots.size(); }
    std::size_t GetCursor() const { return m_cursor; }
    ScrapeEntry* GetEntry(std::size_t slot) { return slot < m_slots.size() ? m_slots[slot].entry.get() : nullptr; }
    const void* GetOwner(std::size_t slot) const { return slot < m_slots.size() ? m_slots[slot].owner : nullptr; }

    // ScrapeSoundPool_Refill and ScrapeSoundPool_Claim (below) work on the pool.
    void Refill();
    ScrapeEntry* Claim(const void* owner);

private:
    struct Slot {
        std::unique_ptr<ScrapeEntry> entry;
        const void* owner = nullptr;
    };
    // The entry's sound stopped unless finished and let go, its effect stopped, its fields cleared.
    static void Release(ScrapeEntry& entry, bool stopEffects);

    std::vector<Slot> m_slots;
    std::unordered_map<const void*, std::size_t> m_owners;  // owner -> its slot
    std::size_t m_cursor = 0;
};

// Cursor 0 and kPoolSize slots of cleared entries without owners. A pool refilled again within one race
// lets go of what its slots held first, so it keeps kPoolSize slots instead of growing by as many.
void ScrapeSoundPool_Refill(CScrapeSoundManager* pool);
// The owner's entry (see Lending above); null for a taken slot, a null owner or an empty pool.
ScrapeEntry* ScrapeSoundPool_Claim(CScrapeSoundManager* pool, const void* owner);
