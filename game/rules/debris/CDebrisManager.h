// CDebrisManager: the race's litter of one run (giblets, pieces of breakables, parts torn off vehicles,
// dead pedestrians). A filed piece stays at least 20 s; from then on it is tested once a second and goes
// as soon as no observer (a vehicle) perceives it and its item agrees. Perception is strength / d² at or
// above a threshold of 0.00004, so a piece of strength 0.1 is seen within 50 units, one of 3.0 within
// about 274.
//
// In a network race (a history window of 3000 ms) every addition and removal is kept so that a rewind of
// the dynamics world can take it back: removals by the manager wait in the pending list (their pieces
// released only when the window has passed), additions and the callers' removals go to the history.
// Records older than the window are pruned, since no rewind reaches them, and an entry whose removal
// record leaves the window is freed then. Outside network races a removal by the manager is recorded for
// the action replay ("Debris"), when the item can describe it.
//
// Containers: the expiry map (expiry time → entry, many per time), the entry map ((item, key) → its place
// in the expiry map, one per pair), the key map (key → the newest entry of that key). An entry is filed
// exactly when it is in the entry map; the manager owns every entry it made until it frees it.
//
// Cost: Update walks only the expired entries, each against the observer list (linear in observers).
//
// Threads: the game-update thread (the race calls Update before each mechanics step and Rewind when the
// dynamics world rewinds).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/core/rules/IDebrisItem.h"
#include "game/rules/debris/CDefaultDebrisItem.h"

struct qvARSessionType;

// One filed piece (in memory only).
struct DebrisEntry {
    IDebrisItem* item = nullptr;  // borrowed
    DebrisKey key = 0;
    float strength = 0.0f;
    std::int32_t expiry = 0;      // mechanics ms
    std::int32_t added = 0;       // mechanics ms
};

class CDebrisManager {
public:
    static constexpr std::int32_t kLifetimeMs = 20000;
    static constexpr std::int32_t kTestPeriodMs = 1000;
    static constexpr std::int32_t kNetworkHistoryWindowMs = 3000;
    static constexpr float kPerceptionThreshold = 0.00004f;
    // Strengths the callers give.
    static constexpr float kStrengthGiblet = 0.1f;
    static constexpr float kStrengthVehiclePart = 3.0f;
    // The replay record type's name.
    static constexpr const char* kReplayTypeName = "Debris";

    // The history window is 3000 ms when made in a network session of the current race, else 0. The
    // first manager of the process registers the "Debris" replay type.
    CDebrisManager();
    explicit CDebrisManager(std::int32_t historyWindowMs);
    CDebrisManager(const CDebrisManager&) = delete;
    CDebrisManager& operator=(const CDebrisManager&) = delete;
    // Frees every entry it holds; no item is told.
    ~CDebrisManager();

    // Files a piece of the item (the default item for none) under the key; null when (item, key) is
    // filed already.
    DebrisEntry* Add(float strength, IDebrisItem* item, DebrisKey key);
    // Files an entry the manager made; false when its (item, key) is filed already.
    bool Insert(DebrisEntry* entry);
    // Takes a filed entry out (the item is not told): kept in the history with a window, else freed. The
    // key mapping goes too when it names this entry.
    void Remove(DebrisEntry* entry);
    void RemoveByKey(DebrisKey key);
    // Forgets the key only.
    void EraseKey(DebrisKey key);
    void Update();
    void Rewind(std::int32_t timeMs);
    // Network races: every filed piece its item lets go is taken out now, its release waiting for the window.
    void RemoveAllRemovable();
    // An item that goes before the manager: every entry of it (filed, waiting for release or kept for a
    // rewind) is freed without telling the item.
    void ForgetItem(const IDebrisItem* item);
    // An item that goes and owns the pieces it is handed back (the accessory types): the pieces of it
    // waiting for their release are released to it first, as Clear does, so that it frees them with its
    // own; then every entry of it is forgotten.
    void ReleaseAndForgetItem(IDebrisItem* item);
    // Releases the pending pieces, frees every entry without telling the items; the observers stay.
    void Clear();

    void AddObserver(IDebrisObserver* observer);
    void RemoveObserver(IDebrisObserver* observer);
    void ClearObservers() { m_observers.clear(); }

    // ---- Queries ----
    std::int32_t GetHistoryWindow() const { return m_historyWindow; }
    std::size_t GetFiledCount() const { return m_entries.size(); }
    std::size_t GetPendingCount() const { return m_pending.size(); }
    std::size_t GetHistorySize() const { return m_history.size(); }
    std::size_t GetObserverCount() const { return m_observers.size(); }
    bool IsFiled(const DebrisEntry* entry) const;
    // The entry the key names, or null.
    DebrisEntry* FindByKey(DebrisKey key) const;
    CDefaultDebrisItem& GetDefaultItem() { return m_defaultItem; }

    // The "Debris" replay type (registered by the first manager; null while the recorder is off).
    static qvARSessionType* GetReplayType();

private:
    using ExpiryMap = std::multimap<std::int32_t, DebrisEntry*>;
    struct PendingRemoval {
        std::int32_t time;
        DebrisEntry* entry;
    };
    enum HistoryKind : int { kRemoved = 0, kAdded = 1 };
    struct HistoryRecord {
        HistoryKind kind;
        DebrisEntry* entry;
        std::int32_t time;
    };

    DebrisEntry* Make(const DebrisEntry& values);
    void Free(DebrisEntry* entry);
    // Takes a filed entry out of the entry and expiry maps; false when it was not filed.
    bool Unfile(DebrisEntry* entry);
    void ForgetKeyOf(const DebrisEntry* entry);
    bool IsPerceived(const DebrisEntry& entry) const;
    void RecordRemoval(const DebrisEntry& entry) const;
    void PruneHistory(std::int32_t now);

    ExpiryMap m_expiry;
    std::map<std::pair<IDebrisItem*, DebrisKey>, ExpiryMap::iterator> m_entries;
    std::vector<IDebrisObserver*> m_observers;  // borrowed
    float m_threshold = kPerceptionThreshold;
    std::deque<PendingRemoval> m_pending;       // oldest first
    std::int32_t m_historyWindow = 0;
    std::map<DebrisKey, DebrisEntry*> m_keys;
    std::deque<HistoryRecord> m_history;        // oldest first
    CDefaultDebrisItem m_defaultItem;
    std::unordered_map<DebrisEntry*, std::unique_ptr<DebrisEntry>> m_store;  // every entry not yet freed
};
