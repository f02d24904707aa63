/*
 * Stores named values that change during a race, takes them back to an earlier mechanics time and
 * folds them into a checksum. The Set functions share one order: read the clock, find or make the
 * entry, return if nothing would change, file the old state in the history, then overwrite the
 * entry. Sets enter a global list when built, and the clear, rewind and checksum of the whole game
 * walk it. A direct edit of the entries files no record, so a rewind cannot undo it.
 */
#include "game/rules/properties/RecordedProperties.h"
#include "game/rules/properties/GameRulesPlayerRef.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

constexpr std::uint32_t kQvFnvBasis = 0x811C9DC5u;
constexpr std::uint32_t kQvFnvPrime = 16777619u;

// The global list of sets, in construction order.
std::vector<RecordedPropertySet*>& AllSets() {
    // Made on first use, so a set built during static initialisation still finds the list ready.
    static std::vector<RecordedPropertySet*> sets;
    return sets;
}

bool HoldsValue(const RecordedPropertyEntry& entry) { return entry.type != kRecordedPropertyNoValue; }

// The key's state before its first change in the step at `now` (nothing when it changed in this step).
void NoteHistory(RecordedPropertySet& set, std::uint32_t key, const RecordedPropertyEntry& entry, std::int32_t now) {
    // With 5 set at time 900, writing 6 and then 7 at time 1000 files one record, holding 5 and
    // 900. The second write sees changed equal to 1000 and returns, so a rewind to 900 gives 5 and
    // not 6.
    if (entry.changed == now) return;
    RecordedPropertyHistoryRecord& record = set.MutableHistory().emplace_back();
    record.key = key;
    record.oldType = entry.type;
    record.oldValue = entry.value;
    record.oldPlayerId = entry.playerId;
    record.oldPed = entry.ped;
    record.previousChange = entry.changed;
    record.changeTime = now;
}

// The entry of the key, made with no value when absent.
RecordedPropertyEntry& FindOrInsert(RecordedPropertySet& set, std::uint32_t key) {
    // A new entry has type 50, so the writer's "already equal" test fails and the history notes
    // that the key did not exist. An existing entry is left as it is.
    return set.MutableEntries().try_emplace(key).first->second;
}

// Shifts fix the byte order whatever the machine: 0x01020304 folds in as 04, 03, 02, 01.
void HashWord(std::uint32_t& h, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        h *= kQvFnvPrime;
        h ^= (word >> (8 * i)) & 0xFFu;
    }
}

void HashEntry(std::uint32_t& h, std::uint32_t key, const RecordedPropertyEntry& entry) {
    HashWord(h, key);
    // This is the stored property's own type, not entry.type: a player reference folds in the code
    // of its empty property, not 51. Peers must agree on this choice.
    HashWord(h, static_cast<std::uint32_t>(entry.value.getType()));
    switch (entry.type) {
        case kQvPropertyType_U32:
        case kQvPropertyType_S32: HashWord(h, static_cast<std::uint32_t>(entry.value.getS32())); break;
        case kQvPropertyType_Float: {
            const float value = entry.value.getFloat();
            // The exact bits count, so 0.0 and -0.0 give different checksums although they compare
            // equal.
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            HashWord(h, bits);
            break;
        }
        case kQvPropertyType_Text: {
            // Each character folds in sign-extended, as a signed char widened to 32 bits.
            for (const char* c = entry.value.getString(); *c; ++c) {
                h *= kQvFnvPrime;
                h ^= static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*c)));
            }
            // Same as folding in the zero that ends the text, so an empty text still changes h.
            h *= kQvFnvPrime;
            break;
        }
        case kQvPropertyType_Bool:
            h *= kQvFnvPrime;
            h ^= entry.value.getBool() ? 1u : 0u;
            break;
        case kRecordedPropertyPlayer:
            HashWord(h, static_cast<std::uint32_t>(entry.playerId));
            break;
        // A ped reference adds just its key and type code; its address would differ between
        // machines.
        default: break;
    }
}

}  // namespace

RecordedPropertySet::RecordedPropertySet(std::int32_t id, IGameRulesProperties* owner) : m_id(id), m_owner(owner) {
    AllSets().push_back(this);
}

RecordedPropertySet::~RecordedPropertySet() {
    std::vector<RecordedPropertySet*>& sets = AllSets();
    // Without this the whole-game walks would follow a pointer to a destroyed set. The remaining
    // sets keep their order.
    sets.erase(std::remove(sets.begin(), sets.end(), this), sets.end());
}

const std::vector<RecordedPropertySet*>& RecordedPropertySet::All() { return AllSets(); }

const RecordedPropertyEntry* RecordedPropertySet::Find(std::uint32_t key) const {
    const auto found = m_entries.find(key);
    return found != m_entries.end() && HoldsValue(found->second) ? &found->second : nullptr;
}

std::int32_t RecordedPropertySet::GetS32(std::uint32_t key, std::int32_t fallback) const {
    const RecordedPropertyEntry* entry = Find(key);
    return entry && entry->type < kRecordedPropertyNoValue ? entry->value.getS32() : fallback;
}

bool RecordedPropertySet::GetBool(std::uint32_t key, bool fallback) const {
    const RecordedPropertyEntry* entry = Find(key);
    return entry && entry->type < kRecordedPropertyNoValue ? entry->value.getBool() : fallback;
}

bool RecordedProperties_GetPed(const RecordedPropertySet& set, CPed*& out) {
    out = nullptr;
    const RecordedPropertyEntry* entry = set.Find(RecordedProperties_Key("the_ped"));
    if (!entry || entry->type != kRecordedPropertyPed) return false;
    out = entry->ped;
    return true;
}

bool RecordedProperties_GetPlayer(const RecordedPropertySet& set, CGameRulesPlayerState*& out) {
    out = nullptr;
    const RecordedPropertyEntry* entry = set.Find(RecordedProperties_Key("the_fox"));
    if (!entry || entry->type != kRecordedPropertyPlayer) return false;
    // The reference is the player's id: a player that has gone is not handed out.
    out = GameRulesPlayer_Find(entry->playerId);
    return out != nullptr;
}

bool RecordedProperties_GetS32(const RecordedPropertySet& set, std::uint32_t key, std::int32_t& out) {
    out = 0;
    const RecordedPropertyEntry* entry = set.Find(key);
    if (!entry) return false;
    // A player or ped reference still answers true, with 0: the key is held but has no number.
    if (entry->type < kRecordedPropertyNoValue) out = entry->value.getS32();
    return true;
}

std::uint32_t RecordedProperties_Key(const char* name) {
    std::uint32_t key = 0;
    qv_CrcKey_FromName(&key, name);
    return key;
}

void RecordedProperties_SetS32(RecordedPropertySet& set, std::uint32_t key, std::int32_t value) {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    RecordedPropertyEntry& entry = FindOrInsert(set, key);
    // Compares the number and not the type: a float that reads as 5 stays a float when 5 is
    // written, and its change time stays too.
    if (entry.type < kRecordedPropertyNoValue && entry.value.getS32() == value) return;
    // Must run before the assignments below, because it copies the state they overwrite.
    NoteHistory(set, key, entry, now);
    entry.playerId = -1;
    entry.ped = nullptr;
    entry.value.setS32(value);
    entry.changed = now;
    entry.type = kQvPropertyType_S32;
}

void RecordedProperties_SetBool(RecordedPropertySet& set, std::uint32_t key, bool value) {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    RecordedPropertyEntry& entry = FindOrInsert(set, key);
    // Here the type must match as well, so writing true over the number 1 turns the entry into a
    // bool.
    if (entry.type == kQvPropertyType_Bool && entry.value.getBool() == value) return;
    NoteHistory(set, key, entry, now);
    entry.playerId = -1;
    entry.ped = nullptr;
    entry.value.setBool(value);
    entry.changed = now;
    entry.type = kQvPropertyType_Bool;
}

void RecordedProperties_SetValue(RecordedPropertySet& set, std::uint32_t key, const CZorvProperty& value) {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    RecordedPropertyEntry& entry = FindOrInsert(set, key);
    const std::int32_t type = value.getType();
    if (entry.type == type && entry.value.equals(value)) return;
    NoteHistory(set, key, entry, now);
    entry.type = type;
    entry.value = value;
    entry.playerId = -1;
    entry.ped = nullptr;
    entry.changed = now;
}

void RecordedProperties_SetPlayer(RecordedPropertySet& set, std::uint32_t key, std::int32_t playerId) {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    RecordedPropertyEntry& entry = FindOrInsert(set, key);
    if (entry.type == kRecordedPropertyPlayer && entry.playerId == playerId) return;
    NoteHistory(set, key, entry, now);
    entry.type = kRecordedPropertyPlayer;
    // Emptied so that no old number or text lingers: the checksum folds in this property's type,
    // and peers with different earlier values would disagree.
    entry.value = CZorvProperty();
    entry.playerId = playerId;
    entry.ped = nullptr;
    entry.changed = now;
}

void RecordedProperties_SetPed(RecordedPropertySet& set, std::uint32_t key, CPed* ped) {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    RecordedPropertyEntry& entry = FindOrInsert(set, key);
    if (entry.type == kRecordedPropertyPed && entry.ped == ped) return;
    NoteHistory(set, key, entry, now);
    entry.type = kRecordedPropertyPed;
    entry.value = CZorvProperty();
    entry.playerId = -1;
    entry.ped = ped;
    entry.changed = now;
}

void RecordedProperties_Erase(RecordedPropertySet& set, std::uint32_t key) {
    auto found = set.MutableEntries().find(key);
    if (found == set.MutableEntries().end()) return;
    // The record is copied from the entry, so it must come before the erase. The change time goes
    // with the entry: setting the key again in this step files a further record of "no value", and
    // a rewind undoes both in turn.
    NoteHistory(set, key, found->second, qv_Time_GetMechanicsMs());
    set.MutableEntries().erase(found);
}

bool PlayerCredits_Add(RecordedPropertySet& set, std::int32_t amount, bool allowNegative) {
    static const std::uint32_t kCredits = RecordedProperties_Key("credits");
    // In 64 bits: the sum of two 32-bit values may not fit in 32.
    const std::int64_t result = static_cast<std::int64_t>(set.GetS32(kCredits, 0)) + amount;
    // The test is on the result, not the amount: at -20, adding 10 gives -10 and is refused unless
    // negatives are allowed.
    if (result < 0 && !allowNegative) return false;
    if (result < std::numeric_limits<std::int32_t>::min() || result > std::numeric_limits<std::int32_t>::max())
        return false;
    // Goes through the recorded write so that a rewind takes the credits back. Adding 0 to absent
    // credits stores a 0.
    RecordedProperties_SetS32(set, kCredits, static_cast<std::int32_t>(result));
    return true;
}

void RecordedProperties_ClearAll() {
    for (RecordedPropertySet* set : AllSets()) {
        set->MutableEntries().clear();
        // The history goes too, or a later rewind would bring back values from before the clear.
        set->MutableHistory().clear();
    }
}

void RecordedProperties_RewindAll(std::int32_t time) {
    for (RecordedPropertySet* set : AllSets()) {
        RecordedPropertySet::History& history = set->MutableHistory();
        // Changes at the time itself stay. With records at 1000 (old value 5) and 1016 (old value
        // 6), a rewind to 1000 undoes the second alone and leaves 6. Stopping at the first older
        // record relies on the history being in time order.
        while (!history.empty() && history.back().changeTime > time) {
            const RecordedPropertyHistoryRecord& record = history.back();
            if (record.oldType == kRecordedPropertyNoValue) {
                // Does nothing if the key is already gone, as when it was made and erased in one
                // step.
                set->MutableEntries().erase(record.key);
            } else {
                // The key may have been erased since, so the entry is made again if needed.
                RecordedPropertyEntry& entry = FindOrInsert(*set, record.key);
                entry.type = record.oldType;
                entry.value = record.oldValue;
                entry.playerId = record.oldPlayerId;
                entry.ped = record.oldPed;
                // Were the later time left here, running that step again would look like a second
                // change in it, and NoteHistory would file nothing.
                entry.changed = record.previousChange;
            }
            history.pop_back();
        }
    }
}

std::uint32_t RecordedProperties_Checksum(const RecordedPropertySet& set) {
    std::uint32_t h = kQvFnvBasis;
    // The map runs in ascending key order, so the order in which the keys were first written does
    // not matter.
    for (const auto& [key, entry] : set.GetEntries()) {
        // Wide texts are what each machine shows in its own language: they never count.
        if (entry.type == kQvPropertyType_WideText) continue;
        HashEntry(h, key, entry);
    }
    return h;
}

std::uint32_t RecordedProperties_ChecksumAll() {
    std::uint32_t sum = 0;
    for (const RecordedPropertySet* set : AllSets()) sum ^= RecordedProperties_Checksum(*set);
    return sum;
}
