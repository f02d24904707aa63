/*
 * Stores typed values under 32-bit keys and keeps, beside each set's map, a log of what entries
 * held before they changed. The setters compare first, then log the old entry, then overwrite
 * value, type and change time, all with one reading of the mechanics clock. Readers go through
 * Find, which treats an entry without a value as absent, so callers get their fallback. Credits
 * are an ordinary entry, read and written through the same functions.
 */
#include "game/rules/RecordedProperties.h"

#include <algorithm>

#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

// Built on first use, so a set made during static start-up finds the list ready.
std::vector<RecordedPropertySet*>& AllSets() {
    static std::vector<RecordedPropertySet*> sets;
    return sets;
}

bool HoldsValue(const RecordedPropertyEntry& entry) { return entry.type < kRecordedPropertyNoValue; }

}  // namespace

RecordedPropertySet::RecordedPropertySet(int id, IGameRulesProperties* owner) : m_id(id), m_owner(owner) {
    AllSets().push_back(this);
}

RecordedPropertySet::~RecordedPropertySet() {
    std::vector<RecordedPropertySet*>& sets = AllSets();
    sets.erase(std::remove(sets.begin(), sets.end(), this), sets.end());
}

const std::vector<RecordedPropertySet*>& RecordedPropertySet::All() { return AllSets(); }

const RecordedPropertyEntry* RecordedPropertySet::Find(std::uint32_t key) const {
    const auto found = m_entries.find(key);
    return found != m_entries.end() && HoldsValue(found->second) ? &found->second : nullptr;
}

std::int32_t RecordedPropertySet::GetS32(std::uint32_t key, std::int32_t fallback) const {
    const RecordedPropertyEntry* entry = Find(key);
    return entry ? entry->value.getS32() : fallback;
}

bool RecordedPropertySet::GetBool(std::uint32_t key, bool fallback) const {
    const RecordedPropertyEntry* entry = Find(key);
    return entry ? entry->value.getBool() : fallback;
}

RecordedPropertyEntry& RecordedPropertySet::Entry(std::uint32_t key) { return m_entries[key]; }

void RecordedPropertySet::RecordHistory(std::uint32_t key, const RecordedPropertyEntry& entry, std::int32_t now) {
    // The stamp still holds the previous change here. Example: a value 3 stamped 400 is set to 4
    // and then to 5 at 500; the first write logs 3 and 400, the second finds 500 and logs nothing,
    // so the log leads straight back to 3.
    if (entry.changed == now) return;
    RecordedPropertyHistoryRecord record;
    record.key = key;
    record.oldType = entry.type;
    record.oldValue = entry.value;
    record.previousChange = entry.changed;
    record.changeTime = now;
    m_history.push_back(record);
}

std::uint32_t RecordedProperties_Key(const char* name) {
    std::uint32_t key = 0;
    qv_CrcKey_FromName(&key, name);
    return key;
}

void RecordedProperties_SetS32(RecordedPropertySet& set, std::uint32_t key, std::int32_t value) {
    RecordedPropertyEntry& entry = set.Entry(key);
    if (HoldsValue(entry) && entry.value.getS32() == value) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    set.RecordHistory(key, entry, now);
    entry.value.setS32(value);
    entry.type = entry.value.getType();
    entry.changed = now;
}

void RecordedProperties_SetBool(RecordedPropertySet& set, std::uint32_t key, bool value) {
    RecordedPropertyEntry& entry = set.Entry(key);
    if (entry.type == kQvPropertyType_Bool && entry.value.getBool() == value) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    set.RecordHistory(key, entry, now);
    entry.value.setBool(value);
    entry.type = entry.value.getType();
    entry.changed = now;
}

void RecordedProperties_Erase(RecordedPropertySet& set, std::uint32_t key) {
    const auto found = set.m_entries.find(key);
    if (found == set.m_entries.end()) return;
    // Logged first, because erasing destroys the entry that the record copies.
    set.RecordHistory(key, found->second, qv_Time_GetMechanicsMs());
    set.m_entries.erase(found);
}

bool PlayerCredits_Add(RecordedPropertySet& set, std::int32_t amount, bool allowNegative) {
    static const std::uint32_t kCredits = RecordedProperties_Key("credits");
    // Summed in 64 bits so that the addition cannot overflow: 2147483000 + 1000 is clamped to
    // 2147483647 below. The test looks at the result, not the amount: at -50, adding 20 without
    // allowNegative is refused.
    const std::int64_t result = static_cast<std::int64_t>(set.GetS32(kCredits, 0)) + amount;
    if (result < 0 && !allowNegative) return false;
    const std::int64_t clamped = std::clamp<std::int64_t>(result, INT32_MIN, INT32_MAX);
    RecordedProperties_SetS32(set, kCredits, static_cast<std::int32_t>(clamped));
    return true;
}
