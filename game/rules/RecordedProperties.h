// RecordedPropertySet: values the race's native code and its rules share and that must be alike on every
// machine of a network race: per player its credits, wrecks, count-down, race state and the rules' own
// per-player values.
//
// A set keys its values by the CRC-32 of their names (qv_CrcKey; an empty name has key 0), each entry a
// typed menu property (CZorvProperty type codes) or "no value" (50: the key did not exist), stamped with
// the mechanics time of its last change. Each change writes one history record holding the entry as it was
// before the first change of that key within a mechanics step (a rewind restores from them).
//
// Every set joins one list of all sets at construction (at its end) and leaves it when it goes; the
// whole-game operations walk that list in order.
//
// Threads: the race update thread only; the sets have no lock of their own (each value has its own).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "engine/ui/qv_ZorvProperty.h"

class IGameRulesProperties;

// The entry type of a key that did not exist before a change.
inline constexpr int kRecordedPropertyNoValue = 50;

struct RecordedPropertyEntry {
    int type = kRecordedPropertyNoValue;  // 0-9 a value of that type code, 50 none
    CZorvProperty value;
    std::int32_t changed = 0;  // mechanics ms of the last change
};

struct RecordedPropertyHistoryRecord {
    std::uint32_t key = 0;
    int oldType = kRecordedPropertyNoValue;
    CZorvProperty oldValue;
    std::int32_t previousChange = 0;  // the entry's change time before this change
    std::int32_t changeTime = 0;      // when this change happened
};

class RecordedPropertySet {
public:
    // A set of the id (a player's number; the rules' own set -1) with its owner (not owned).
    RecordedPropertySet(int id, IGameRulesProperties* owner);
    ~RecordedPropertySet();
    RecordedPropertySet(const RecordedPropertySet&) = delete;
    RecordedPropertySet& operator=(const RecordedPropertySet&) = delete;

    int GetId() const { return m_id; }
    IGameRulesProperties* GetOwner() const { return m_owner; }

    // The entry of the key holding a value, or null.
    const RecordedPropertyEntry* Find(std::uint32_t key) const;
    // The value read as a signed 32-bit integer or a bool; fallback when the key holds none.
    std::int32_t GetS32(std::uint32_t key, std::int32_t fallback) const;
    bool GetBool(std::uint32_t key, bool fallback) const;

    const std::map<std::uint32_t, RecordedPropertyEntry>& GetEntries() const { return m_entries; }
    const std::deque<RecordedPropertyHistoryRecord>& GetHistory() const { return m_history; }

    // Every set alive, in the order they were made.
    static const std::vector<RecordedPropertySet*>& All();

private:
    friend void RecordedProperties_SetS32(RecordedPropertySet& set, std::uint32_t key, std::int32_t value);
    friend void RecordedProperties_SetBool(RecordedPropertySet& set, std::uint32_t key, bool value);
    friend void RecordedProperties_Erase(RecordedPropertySet& set, std::uint32_t key);

    // The entry of the key, inserted as "no value" when absent.
    RecordedPropertyEntry& Entry(std::uint32_t key);
    // A history record of the entry as it is, unless it already changed in this mechanics step.
    void RecordHistory(std::uint32_t key, const RecordedPropertyEntry& entry, std::int32_t now);

    int m_id;
    IGameRulesProperties* m_owner;
    std::map<std::uint32_t, RecordedPropertyEntry> m_entries;
    std::deque<RecordedPropertyHistoryRecord> m_history;
};

// The key of a property name.
std::uint32_t RecordedProperties_Key(const char* name);
// Native writes at the current mechanics time: a write of the value the key already holds changes nothing
// and writes no history.
void RecordedProperties_SetS32(RecordedPropertySet& set, std::uint32_t key, std::int32_t value);
void RecordedProperties_SetBool(RecordedPropertySet& set, std::uint32_t key, bool value);
// Removes the key (history as for a change); nothing for a key that holds no value.
void RecordedProperties_Erase(RecordedPropertySet& set, std::uint32_t key);
// Adds the amount to "credits" (0 when absent). A result below 0 is refused (false, nothing changed)
// unless negatives are allowed.
bool PlayerCredits_Add(RecordedPropertySet& set, std::int32_t amount, bool allowNegative);
