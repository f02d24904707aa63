/*
 * Files loose pieces under (item, key), ages them out in Update and, with a history window, lets
 * Rewind undo recent changes. Every entry is owned by m_store; the other containers hold raw
 * pointers to it, so an entry must leave them before Free. Without a window, Update records a
 * removal for the replay, releases the piece and frees the entry at once. With one, the entry
 * waits in m_pending, or a history record keeps it for a rewind. The replay callback finds the
 * item again by its registry index and lets it play or undo the removal.
 */
#include "game/rules/debris/CDebrisManager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/race/ICurrentRace.h"

namespace {

// ---- The "Debris" replay type --------------------------------------------------------------------------------
// Payload, little-endian: the item's registry number (4 bytes), the data size n (1 byte), n data bytes.
// The recorded object is the piece's key.
constexpr std::uint32_t kQvDebrisPayloadHeader = 5;
// One byte holds at most 255, so RecordRemoval drops larger descriptions and its buffer never
// needs more than 5 + 255 = 260 bytes.
constexpr std::uint32_t kQvDebrisMaxData = 255;  // the size travels in one byte
// The recorder keeps the type's flag word as given; this type is marked as the game's own.
constexpr std::uint32_t kQvDebrisTypeFlags = 0x1;
// Played backwards, an item is undone by its own callback with direction -1.
constexpr int kQvDebrisReverseByApply = 1;
constexpr std::int32_t kQvDebrisSearchWindowMs = 500000;

std::mutex g_typeLock;
std::atomic<qvARSessionType*> g_type{nullptr};
// The recorder's generation at registration; a different one now means that g_type is stale.
std::uint32_t g_typeGeneration = 0;  // guarded by g_typeLock

std::uint32_t ReadU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// Without a payload the answer is the bare header, 5 bytes. With one, byte 4 adds the data length:
// 12 data bytes make 17.
int DebrisPayloadSize(const void* /*object*/, const void* payload) {
    if (!payload) return static_cast<int>(kQvDebrisPayloadHeader);
    return static_cast<int>(kQvDebrisPayloadHeader + static_cast<const std::uint8_t*>(payload)[4]);
}

void PlayDebrisItem(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    if (!payload) return;
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    IDebrisItem* item = DebrisItem_FromIndex(ReadU32(bytes));
    if (!item) return;  // the item went before the replay reached its record
    const DebrisKey key = reinterpret_cast<DebrisKey>(object);
    // Direction 0 counts as forwards; only a negative one undoes the removal.
    if (direction >= 0.0f) {
        item->ReplayForwards(key, bytes + kQvDebrisPayloadHeader, bytes[4]);
    } else {
        item->ReplayBackwards(key);
    }
}

void RegisterReplayType() {
    std::lock_guard<std::mutex> hold(g_typeLock);
    const std::uint32_t generation = qv_AR_GetSessionTypesGeneration();
    // A null type from an earlier attempt also falls through, so the next manager tries to
    // register again.
    if (g_type.load(std::memory_order_relaxed) && generation == g_typeGeneration) return;
    qvARSessionType* type =
        qv_AR_RegisterSessionType(0, DebrisPayloadSize, nullptr, PlayDebrisItem, kQvDebrisTypeFlags,
                                  kQvDebrisReverseByApply, nullptr, CDebrisManager::kReplayTypeName,
                                  kQvDebrisSearchWindowMs);
    g_typeGeneration = generation;
    g_type.store(type, std::memory_order_release);
}

// Zero turns off history and pending removals, which is also the answer when no race exists.
std::int32_t HistoryWindowOfCurrentRace() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race && race->IsInNetworkSession() ? CDebrisManager::kNetworkHistoryWindowMs : 0;
}

float SquaredDistance(const float* a, const float* b) {
    const float x = a[0] - b[0];
    const float y = a[1] - b[1];
    const float z = a[2] - b[2];
    return x * x + y * y + z * z;
}

}  // namespace

qvARSessionType* CDebrisManager::GetReplayType() {
    std::lock_guard<std::mutex> hold(g_typeLock);
    // A type the recorder has freed since (its shut-down) is no type any more.
    if (qv_AR_GetSessionTypesGeneration() != g_typeGeneration) return nullptr;
    return g_type.load(std::memory_order_acquire);
}

CDebrisManager::CDebrisManager() : CDebrisManager(HistoryWindowOfCurrentRace()) {}

CDebrisManager::CDebrisManager(std::int32_t historyWindowMs) : m_historyWindow(historyWindowMs) {
    RegisterReplayType();
}

CDebrisManager::~CDebrisManager() = default;

// ---- Entries ---------------------------------------------------------------------------------------------------

DebrisEntry* CDebrisManager::Make(const DebrisEntry& values) {
    auto owned = std::make_unique<DebrisEntry>(values);
    DebrisEntry* entry = owned.get();
    // The raw pointer is the map key, so Free can find the owner from the pointer that the other
    // containers hold.
    m_store.emplace(entry, std::move(owned));
    return entry;
}

void CDebrisManager::Free(DebrisEntry* entry) { m_store.erase(entry); }

// The entry itself is compared, not just its pair: a removed entry kept for a rewind may share its
// (item, key) with a newer filed one. The entry is read, so it must not have been freed.
bool CDebrisManager::IsFiled(const DebrisEntry* entry) const {
    if (!entry) return false;
    const auto found = m_entries.find({entry->item, entry->key});
    return found != m_entries.end() && found->second->second == entry;
}

DebrisEntry* CDebrisManager::FindByKey(DebrisKey key) const {
    const auto found = m_keys.find(key);
    return found == m_keys.end() ? nullptr : found->second;
}

bool CDebrisManager::Unfile(DebrisEntry* entry) {
    QV_ASSERT_MSG(entry, "an entry the manager filed is unfiled");
    // The stored iterator leads to this entry's own place in the expiry map, where several entries
    // may share one time. The expiry place goes first because the iterator to it is read from the
    // entry map.
    const auto found = m_entries.find({entry->item, entry->key});
    if (found == m_entries.end() || found->second->second != entry) return false;
    m_expiry.erase(found->second);
    m_entries.erase(found);
    return true;
}

void CDebrisManager::ForgetKeyOf(const DebrisEntry* entry) {
    QV_ASSERT_MSG(entry, "an entry the manager filed is forgotten");
    const auto found = m_keys.find(entry->key);
    // A newer piece of the same key keeps its mapping.
    if (found != m_keys.end() && found->second == entry) m_keys.erase(found);
}

// At mechanics time 5000 the entry gets expiry 25000. A duplicate pair frees the new entry and
// leaves the filed one unchanged. The addition is recorded only after Insert succeeds, so a rewind
// meets no record of a refused piece.
DebrisEntry* CDebrisManager::Add(float strength, IDebrisItem* item, DebrisKey key) {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    DebrisEntry values;
    values.item = item ? item : &m_defaultItem;
    values.key = key;
    values.strength = strength;
    values.expiry = now + kLifetimeMs;
    values.added = now;
    DebrisEntry* entry = Make(values);
    if (!Insert(entry)) {
        Free(entry);
        return nullptr;
    }
    if (m_historyWindow != 0) m_history.push_back({kAdded, entry, now});
    return entry;
}

bool CDebrisManager::Insert(DebrisEntry* entry) {
    if (!entry) return false;
    const auto pair = std::make_pair(entry->item, entry->key);
    if (m_entries.count(pair) != 0) return false;
    const ExpiryMap::iterator place = m_expiry.emplace(entry->expiry, entry);
    m_entries.emplace(pair, place);
    // Keys are shared between items here: a second item filing the same key takes over the
    // mapping, while the first entry stays filed under its own pair.
    m_keys[entry->key] = entry;
    return true;
}

void CDebrisManager::Remove(DebrisEntry* entry) {
    if (!entry || !Unfile(entry)) return;
    // The key map must not keep naming an entry that may be freed.
    ForgetKeyOf(entry);
    // With a window the entry stays in m_store, since its history record points to it until it is
    // pruned or rewound.
    if (m_historyWindow != 0) {
        m_history.push_back({kRemoved, entry, qv_Time_GetMechanicsMs()});
    } else {
        Free(entry);
    }
}

void CDebrisManager::RemoveByKey(DebrisKey key) {
    const auto found = m_keys.find(key);
    if (found == m_keys.end()) return;
    DebrisEntry* entry = found->second;
    // The mapping goes even if Remove then finds the entry unfiled. The entry pointer was copied
    // first because erasing invalidates the iterator.
    m_keys.erase(found);
    Remove(entry);
}

void CDebrisManager::EraseKey(DebrisKey key) { m_keys.erase(key); }

void CDebrisManager::AddObserver(IDebrisObserver* observer) {
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void CDebrisManager::RemoveObserver(IDebrisObserver* observer) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

// ---- The step ----------------------------------------------------------------------------------------------------

bool CDebrisManager::IsPerceived(const DebrisEntry& entry) const {
    // With no observers nothing is perceived, so an expired piece goes at its next test if its
    // item agrees.
    if (m_observers.empty()) return false;
    const float* position = entry.item->GetPosition(entry.key);
    if (!position) return false;
    for (IDebrisObserver* observer : m_observers) {
        const qvM34 matrix = observer->GetDebrisObserverMatrix();
        const float distanceSq = SquaredDistance(matrix.m[3], position);
        // Comparing with the squared distance avoids a square root. For strength 0.1 at 60 units,
        // 0.1 / 3600 is about 0.000028, below the threshold; at 40 units, 0.1 / 1600 = 0.0000625
        // is perceived.
        if (m_threshold <= entry.strength / distanceSq) return true;
    }
    return false;
}

void CDebrisManager::RecordRemoval(const DebrisEntry& entry) const {
    qvARSessionType* type = GetReplayType();
    if (!type) return;
    std::uint32_t size = 0;
    const std::uint8_t* data = nullptr;
    if (!entry.item->Describe(entry.key, &size, &data)) return;
    // Size 0 with null data is valid and gives a record of the header alone.
    if (size > kQvDebrisMaxData || (size != 0 && !data)) return;  // nothing the record could carry
    std::array<std::uint8_t, kQvDebrisPayloadHeader + kQvDebrisMaxData> payload{};
    const std::uint32_t index = entry.item->GetRegistryIndex();
    // Lowest byte first, matching ReadU32: index 0x0102 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i) payload[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(index >> (8 * i));
    payload[4] = static_cast<std::uint8_t>(size);
    if (size != 0) std::memcpy(payload.data() + kQvDebrisPayloadHeader, data, size);
    qv_AR_RecordEvent(type, reinterpret_cast<void*>(entry.key), payload.data());
}

void CDebrisManager::PruneHistory(std::int32_t now) {
    // The front is the oldest, so the loop stops at the first record still in reach. With a window
    // of 3000 at time 10000, a record of 7000 stays and one of 6999 goes.
    while (!m_history.empty() && now - m_history.front().time > m_historyWindow) {
        const HistoryRecord record = m_history.front();
        m_history.pop_front();
        // A removal no rewind can reach any more: the entry has nothing left to come back to.
        if (record.kind == kRemoved && !IsFiled(record.entry)) Free(record.entry);
    }
}

void CDebrisManager::Update() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // History is pruned before pending entries are freed: an entry's addition record is no younger
    // than its pending removal, so it is gone before the entry it points to.
    if (m_historyWindow != 0) PruneHistory(now);
    while (!m_pending.empty() && now - m_pending.front().time > m_historyWindow) {
        const PendingRemoval removal = m_pending.front();
        m_pending.pop_front();
        removal.entry->item->Release(removal.entry->key);
        Free(removal.entry);
    }
    // The map is sorted by expiry, so the first entry that has not expired ends the walk.
    for (auto it = m_expiry.begin(); it != m_expiry.end() && now - it->first >= 0;) {
        DebrisEntry* entry = it->second;
        // The test runs when the time past expiry is an exact multiple of 1000 ms: expiry 25000 is
        // tested at 25000 and 26000, not at 25500. Perception and the item's consent are not asked
        // in between.
        if ((now - it->first) % kTestPeriodMs != 0 || IsPerceived(*entry) || !entry->item->MayRemove(entry->key)) {
            ++it;
            continue;
        }
        ForgetKeyOf(entry);
        if (m_historyWindow == 0) {
            // The item describes the piece before Release lets it go.
            RecordRemoval(*entry);
            entry->item->Release(entry->key);
        } else {
            m_pending.push_back({now, entry});
        }
        // The pair is read from the entry, so the entry is freed only after both maps have dropped
        // it.
        m_entries.erase({entry->item, entry->key});
        it = m_expiry.erase(it);
        if (m_historyWindow == 0) Free(entry);
    }
}

void CDebrisManager::Rewind(std::int32_t timeMs) {
    // Pending removals are undone before the history. A piece both added and removed after timeMs
    // is filed again here, then its addition record takes it out and frees it; the other order
    // would leave a freed entry in m_pending. Changes at exactly timeMs stay.
    while (!m_pending.empty() && m_pending.back().time > timeMs) {
        DebrisEntry* entry = m_pending.back().entry;
        m_pending.pop_back();
        entry->item->Restore(entry->key);
        if (!Insert(entry)) Free(entry);  // its place was taken meanwhile; nothing refers to it
    }
    while (!m_history.empty() && m_history.back().time > timeMs) {
        const HistoryRecord record = m_history.back();
        m_history.pop_back();
        if (record.kind == kRemoved) {
            if (!Insert(record.entry)) Free(record.entry);
        } else {
            Unfile(record.entry);
            ForgetKeyOf(record.entry);
            Free(record.entry);
        }
    }
}

void CDebrisManager::RemoveAllRemovable() {
    if (m_historyWindow == 0) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // Neither expiry nor perception matters here, only the item's consent. The current time is
    // pushed at the back, which keeps m_pending oldest first.
    for (auto it = m_expiry.begin(); it != m_expiry.end();) {
        DebrisEntry* entry = it->second;
        if (!entry->item->MayRemove(entry->key)) {
            ++it;
            continue;
        }
        ForgetKeyOf(entry);
        m_pending.push_back({now, entry});
        m_entries.erase({entry->item, entry->key});
        it = m_expiry.erase(it);
    }
}

// The item serves only as an address to compare; none of its methods is called.
void CDebrisManager::ForgetItem(const IDebrisItem* item) {
    // Entries are collected first because Free erases from m_store, which would invalidate the
    // iterator of a loop over it.
    std::vector<DebrisEntry*> gone;
    for (const auto& stored : m_store)
        if (stored.first->item == item) gone.push_back(stored.first);
    if (gone.empty()) return;
    for (DebrisEntry* entry : gone) {
        Unfile(entry);
        ForgetKeyOf(entry);
    }
    const auto ofItem = [item](const auto& record) { return record.entry->item == item; };
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(), ofItem), m_pending.end());
    m_history.erase(std::remove_if(m_history.begin(), m_history.end(), ofItem), m_history.end());
    // Freed last, since the sweeps above read each record's entry to find its item.
    for (DebrisEntry* entry : gone) Free(entry);
}

void CDebrisManager::ReleaseAndForgetItem(IDebrisItem* item) {
    // ForgetItem drops the pending records, so the releases must come before it. The item must
    // still be able to take the call.
    for (const PendingRemoval& removal : m_pending)
        if (removal.entry->item == item) item->Release(removal.entry->key);
    ForgetItem(item);
}

void CDebrisManager::Clear() {
    // Runs while m_store still owns the entries, because each release reads its item and key from
    // one.
    for (const PendingRemoval& removal : m_pending) removal.entry->item->Release(removal.entry->key);
    m_pending.clear();
    m_expiry.clear();
    m_entries.clear();
    m_keys.clear();
    // Every entry goes, so no record of the history could be taken back any more.
    m_history.clear();
    m_store.clear();
}
