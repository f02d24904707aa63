/*
 * Lends pooled entries to owners, and each frame quiets those whose time stamp differs from the
 * current one. Claim ties an owner to a slot until Clear or Refill; expiry silences the entry but
 * keeps the tie, so the owner gets the same entry at its next request. Claims return null until
 * Setup has filled the pool.
 */
#include "game/race/CScrapeSoundManager.h"

#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/graphics/effects/qv_VFX.h"

namespace {

// The effects on the lumps fade out.
constexpr int kQvEffectStopMode = 0;
// The volume falls by this much per second of frame time.
constexpr float kQvFadePerSecond = 2.0f;

}  // namespace

CScrapeSoundManager::~CScrapeSoundManager() {
    for (Slot& slot : m_slots) Release(*slot.entry, true);
}

void CScrapeSoundManager::Release(ScrapeEntry& entry, bool stopEffects) {
    if (entry.sound) {
        if (!qv_SoundChannel_IsFinished(entry.sound)) qv_SoundChannel_Stop(entry.sound);
        qv_SoundChannel_Release(entry.sound);
    }
    if (entry.lump && stopEffects) qv_VFX_StopEffectOnLump(entry.lump, kQvEffectStopMode);
    entry = ScrapeEntry{};
}

void CScrapeSoundManager::Setup() { Refill(); }

void CScrapeSoundManager::Clear() {
    for (Slot& slot : m_slots) {
        Release(*slot.entry, true);
        slot.owner = nullptr;
    }
    m_owners.clear();
    m_cursor = 0;
}

void CScrapeSoundManager::Refill() {
    // Clear has to come before the slots go, because a ScrapeEntry has no destructor that would
    // let go of its sound or stop its effect. Pointers from earlier claims end here.
    Clear();
    m_slots.clear();
    m_slots.reserve(kPoolSize);
    for (int i = 0; i < kPoolSize; ++i) m_slots.push_back(Slot{std::make_unique<ScrapeEntry>(), nullptr});
    m_cursor = 0;
}

ScrapeEntry* CScrapeSoundManager::Claim(const void* owner) {
    if (!owner || m_slots.empty()) return nullptr;
    const std::size_t read = m_cursor;
    m_cursor = (m_cursor + 1) % m_slots.size();
    if (auto held = m_owners.find(owner); held != m_owners.end()) return m_slots[held->second].entry.get();
    Slot& slot = m_slots[read];
    // The cursor has already moved on, so a retry looks at the next slot.
    if (slot.owner) return nullptr;
    slot.owner = owner;
    m_owners.emplace(owner, read);
    return slot.entry.get();
}

void CScrapeSoundManager::ExpireContinuousEffects(std::int32_t nowMs, float frameSeconds, bool stopEffects) {
    for (Slot& slot : m_slots) {
        ScrapeEntry& entry = *slot.entry;
        if (entry.timeStamp == nowMs) continue;
        entry.active = false;
        if (entry.sound) {
            // At 0.1 s a frame, a volume of 0.5 drops to 0.3, then 0.1, and the third frame ends
            // the sound.
            entry.volume -= kQvFadePerSecond * frameSeconds;
            if (entry.volume > 0.0f) {
                qv_SoundChannel_SetVolume(entry.sound, entry.volume);
            } else {
                if (!qv_SoundChannel_IsFinished(entry.sound)) qv_SoundChannel_Stop(entry.sound);
                qv_SoundChannel_Release(entry.sound);
                entry.sound = nullptr;
                entry.volume = 0.0f;
            }
        }
        if (entry.lump) {
            if (stopEffects) qv_VFX_StopEffectOnLump(entry.lump, kQvEffectStopMode);
            // Forgotten even when the effect is left running, so a later Clear no longer stops it.
            entry.lump = nullptr;
        }
    }
}

void ScrapeSoundPool_Refill(CScrapeSoundManager* pool) {
    if (pool) pool->Refill();
}

ScrapeEntry* ScrapeSoundPool_Claim(CScrapeSoundManager* pool, const void* owner) {
    return pool ? pool->Claim(owner) : nullptr;
}
