// The record of the recorded property sets that the state repair sends between machines: the sets as
// they were at the end of a mechanics time, and the merge of a received record into the local sets.
#include <algorithm>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/rules/IGameRules.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/rules/properties/CGameRulesPlayerState.h"

namespace {

constexpr std::uint32_t kLengthBits = 16;
constexpr std::int32_t kWideText = 7;
constexpr std::int32_t kLastPropertyType = 49;
constexpr std::int32_t kPedIndexLimit = 0xFFFF;

// A key's value at the end of a time, as the record carries it.
struct ValueAt {
    std::int32_t type = kRecordedPropertyNoValue;
    const CZorvProperty* value = nullptr;
    std::int32_t playerId = -1;
    CPed* ped = nullptr;
};

ValueAt FromEntry(const RecordedPropertyEntry& e) { return {e.type, &e.value, e.playerId, e.ped}; }
ValueAt FromRecord(const RecordedPropertyHistoryRecord& r) { return {r.oldType, &r.oldValue, r.oldPlayerId, r.oldPed}; }

// The oldest history record of the key changed after the time.
const RecordedPropertyHistoryRecord* OldestAfter(const RecordedPropertySet& set, std::uint32_t key, std::int32_t time) {
    for (const RecordedPropertyHistoryRecord& r : set.GetHistory()) {
        if (r.key == key && r.changeTime > time) return &r;
    }
    return nullptr;
}

// The values of the set at the end of the time, by key.
std::map<std::uint32_t, ValueAt> ValuesAt(const RecordedPropertySet& set, std::int32_t time) {
    std::map<std::uint32_t, ValueAt> values;
    for (const auto& [key, entry] : set.GetEntries()) {
        if (entry.type == kRecordedPropertyNoValue) continue;
        if (entry.changed <= time) {
            values[key] = FromEntry(entry);
            continue;
        }
        const RecordedPropertyHistoryRecord* r = OldestAfter(set, key, time);
        if (!r) {
            values[key] = FromEntry(entry);
        } else if (r->oldType != kRecordedPropertyNoValue) {
            values[key] = FromRecord(*r);
        }
    }
    // Keys erased after the time that existed at it.
    for (const RecordedPropertyHistoryRecord& r : set.GetHistory()) {
        if (r.changeTime <= time || values.count(r.key) || set.Find(r.key)) continue;
        const RecordedPropertyHistoryRecord* oldest = OldestAfter(set, r.key, time);
        if (oldest == &r && r.oldType != kRecordedPropertyNoValue && r.previousChange <= time) values[r.key] = FromRecord(r);
    }
    return values;
}

int PedIndex(IGameRulesProperties* owner, const CPed* ped) {
    if (!owner || !ped) return kPedIndexLimit;
    for (int i = 0; i < kPedIndexLimit; ++i) {
        const CPed* p = owner->GetPed(i);
        if (!p) break;
        if (p == ped) return i;
    }
    return kPedIndexLimit;  // outside the list: resolves to no ped
}

void WriteEntry(qvBitStream* stream, const RecordedPropertySet& set, std::uint32_t key, const ValueAt& v) {
    qv_BitStream_WriteBit(stream, true);
    qv_BitStream_WriteBits(stream, key, 32);
    if (v.type == kRecordedPropertyPlayer) {
        qv_BitStream_WriteBits(stream, kRecordedPropertyPlayer, 8);
        qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(v.playerId) & 0xFFu, 8);
    } else if (v.type == kRecordedPropertyPed) {
        qv_BitStream_WriteBits(stream, kRecordedPropertyPed, 8);
        qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(PedIndex(set.GetOwner(), v.ped)), 16);
    } else if (v.value) {
        v.value->writeToBitStream(*stream);
    }
}

// Moves the cursor over the entries whose key lies below the limit (all of them without one), erasing each
// but wide texts. A record's keys that do not ascend leave the cursor where it is.
RecordedPropertySet::Entries::iterator EraseUnlessWide(RecordedPropertySet::Entries& entries,
                                                       RecordedPropertySet::Entries::iterator cursor,
                                                       const std::uint32_t* limit) {
    while (cursor != entries.end() && (!limit || cursor->first < *limit)) {
        if (cursor->second.type == kWideText) {
            ++cursor;
        } else {
            cursor = entries.erase(cursor);
        }
    }
    return cursor;
}

void Changed(RecordedPropertySet& set, std::uint32_t key) {
    if (IGameRulesProperties* owner = set.GetOwner()) owner->OnPropertyChanged(set.GetId(), &key);
}

}  // namespace

void RecordedProperties_WriteSet(qvBitStream* stream, const RecordedPropertySet& set, std::int32_t time) {
    for (const auto& [key, value] : ValuesAt(set, time)) {
        if (value.type == kWideText) continue;
        // A value without a wire form (a container or pointer, which only a forged record can leave here)
        // would leave its entry without the type the reader needs: it is not sent.
        if (value.type < kRecordedPropertyNoValue && (!value.value || value.value->getType() > kQvPropertyType_Bool)) continue;
        WriteEntry(stream, set, key, value);
    }
    qv_BitStream_WriteBit(stream, false);
}

void RecordedProperties_WriteAll(qvBitStream* stream, std::int32_t time) {
    QV_ASSERT_MSG(stream, "the recorded properties are written to an open stream");
    // The record starts on a byte boundary; its length field is filled in at the end.
    std::uint8_t* start = stream->cursor;
    const std::int32_t startOffset = stream->offset;
    qv_BitStream_WriteBits(stream, 0, kLengthBits);
    for (const RecordedPropertySet* set : RecordedPropertySet::All()) {
        qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(set->GetId()) & 0xFFu, 8);
        RecordedProperties_WriteSet(stream, *set, time);
    }
    while (stream->offset != startOffset && !stream->overflow) qv_BitStream_WriteBit(stream, false);
    const std::uint32_t length = static_cast<std::uint32_t>(stream->cursor - start) + (stream->offset != startOffset ? 1u : 0u);
    if (stream->end - start >= 2 && startOffset == 0) {
        start[0] = static_cast<std::uint8_t>(length);
        start[1] = static_cast<std::uint8_t>(length >> 8);
    }
}

bool RecordedProperties_ReadSet(qvBitStream* stream, RecordedPropertySet& set) {
    RecordedPropertySet::Entries& entries = set.MutableEntries();
    IGameRulesProperties* owner = set.GetOwner();
    const std::int32_t now = qv_Time_GetMechanicsMs();
    auto cursor = entries.begin();
    while (qv_BitStream_ReadBit(stream)) {
        // The whole entry is read before anything changes: a record cut inside it changes nothing more.
        const std::uint32_t key = qv_BitStream_ReadBits(stream, 32);
        qvBitStream peek = *stream;
        const auto type = static_cast<std::int32_t>(qv_BitStream_ReadBits(&peek, 8));
        CZorvProperty read;
        std::int32_t reference = -1;
        if (type <= kLastPropertyType) {
            read.readFromBitStream(*stream);
        } else {
            qv_BitStream_ReadBits(stream, 8);
            if (type == kRecordedPropertyPlayer) reference = static_cast<std::int32_t>(qv_BitStream_ReadBits(stream, 8));
            if (type == kRecordedPropertyPed) reference = static_cast<std::int32_t>(qv_BitStream_ReadBits(stream, 16));
        }
        if (stream->overflow) return false;

        cursor = EraseUnlessWide(entries, cursor, &key);
        if (type > kLastPropertyType && type != kRecordedPropertyPlayer && type != kRecordedPropertyPed) {
            // A type no entry can hold ("no value" or unknown, only in a forged record): the key is skipped,
            // an entry it has is kept as it is.
            const auto kept = entries.find(key);
            if (kept != entries.end() && (cursor == entries.end() || kept->first >= cursor->first)) cursor = std::next(kept);
            continue;
        }
        auto [it, made] = entries.try_emplace(key);
        RecordedPropertyEntry& entry = it->second;
        const std::int32_t previousType = made ? kRecordedPropertyNoValue : entry.type;
        entry.type = type;
        entry.changed = 0;
        if (type <= kLastPropertyType) {
            // The entry's type is its value's: a type code without a wire form reads as no value.
            entry.type = read.getType();
            entry.changed = now;
            entry.playerId = -1;
            if (previousType != entry.type || !read.equals(entry.value)) {
                entry.value = read;
                Changed(set, key);
            }
        } else if (type == kRecordedPropertyPlayer) {
            // A player id that no listed player has leaves the reference as it was.
            const std::int32_t count = owner ? owner->GetListedPlayerCount() : 0;
            for (std::int32_t i = 0; i < count; ++i) {
                const CGameRulesPlayerState* player = owner->GetListedPlayerProperties(i);
                if (!player || player->GetPlayerId() != reference) continue;
                if (entry.playerId != reference) {
                    entry.playerId = reference;
                    Changed(set, key);
                }
                break;
            }
        } else {
            CPed* ped = owner ? owner->GetPed(reference) : nullptr;
            if (ped != entry.ped) {
                entry.ped = ped;
                Changed(set, key);
            }
        }
        // A key below the cursor (keys out of order) does not move it back.
        if (cursor == entries.end() || it->first >= cursor->first) cursor = std::next(it);
    }
    if (stream->overflow) return false;
    EraseUnlessWide(entries, cursor, nullptr);
    return true;
}

void RecordedProperties_ReadAll(qvBitStream* stream) {
    while (qv_BitStream_BitsLeft(stream) >= 8 && !stream->overflow) {
        const std::uint32_t id = qv_BitStream_ReadBits(stream, 8);
        RecordedPropertySet* target = nullptr;
        for (RecordedPropertySet* set : RecordedPropertySet::All()) {
            if ((static_cast<std::uint32_t>(set->GetId()) & 0xFFu) == id) {
                target = set;
                break;
            }
        }
        if (!target || !RecordedProperties_ReadSet(stream, *target)) return;
    }
}
