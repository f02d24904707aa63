/*
 * Keeps a body's recent states in a ring and puts them back for a rewind. Record gathers the bytes
 * in a work area, Put chooses the slot and moves the time window, and KeepLocal then saves the
 * process-only state beside it; ReadRecord enters through Put as well, but without local state.
 * Find is the one way from a time to a slot, and m_valid, one bit per slot, decides whether that
 * slot counts. Restore applies local state, then sub-states, then the hierarchy. The functions at
 * the end create the object on demand and hang it on the body.
 */
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/debugging/qv_DebugDiagnostics.h"
#include "engine/dynamics/recorded/qv_DynNetHierarchy.h"
#include "engine/dynamics/recorded/qv_LumpDynamicsListener.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/dynamics/substate/qv_DynSubState.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_BodyStepState.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Room for a sub-state-free record: the mode byte and a single-body record, with some to spare.
constexpr int kQvFirstSlotCapacity = 44;
constexpr int kQvSubStateSpare = 32;
constexpr std::int64_t kQvWindowRestart = 2 * QV::kQvRecordSlots;

constexpr std::uint32_t kQvFnvBasis = 0x811C9DC5u;
constexpr std::uint32_t kQvFnvPrime = 16777619u;

std::uint32_t qvFnv1(const std::uint8_t* data, int size) {
    std::uint32_t hash = kQvFnvBasis;
    for (int i = 0; i < size; ++i) hash = (hash * kQvFnvPrime) ^ data[i];
    return hash;
}

}  // namespace

namespace QV {

// The step is read once, here, and held at 1 or more because StepsFromBase divides by it.
DynStandardRecordedDynamicObject::DynStandardRecordedDynamicObject()
    : m_step(std::max(qv_Time_GetMechanicsStepMs(), 1)), m_capacity(kQvFirstSlotCapacity) {
    m_storage.assign(static_cast<std::size_t>(kQvRecordSlots) * m_capacity, 0);
    ResizeLocal();
}

// Lays out one local slot as the body's step state followed by each sub-state's local bytes, in
// list order. KeepLocal and RestoreLocal walk the same order.
void DynStandardRecordedDynamicObject::ResizeLocal() {
    m_localSize = static_cast<int>(sizeof(qvBodyStepState));
    for (const SubStateEntry& entry : m_subStates) m_localSize += entry.localSize;
    m_local.assign(static_cast<std::size_t>(kQvRecordSlots) * m_localSize, 0);
    m_localValid = 0;
}

void DynStandardRecordedDynamicObject::KeepLocal(int index) {
    std::uint8_t* local = m_local.data() + static_cast<std::size_t>(index) * m_localSize;
    qvBodyStepState body;
    qv_Physics_SaveBodyStepState(m_body, &body);
    // Copied through a local variable because a slot's address need not be aligned for the struct:
    // sub-states may add any number of bytes to the slot size.
    std::memcpy(local, &body, sizeof body);
    int offset = static_cast<int>(sizeof body);
    for (const SubStateEntry& entry : m_subStates) {
        if (entry.localSize > 0) entry.state->WriteLocalState(local + offset);
        offset += entry.localSize;
    }
    m_localValid |= std::uint64_t{1} << index;
}

bool DynStandardRecordedDynamicObject::RestoreLocal(int index) {
    // Both masks are needed: dropping records clears bits in m_valid only, so a bit in
    // m_localValid can outlive its record until Put reuses the slot.
    if (!(((m_localValid & m_valid) >> index) & 1u)) return false;
    const std::uint8_t* local = m_local.data() + static_cast<std::size_t>(index) * m_localSize;
    qvBodyStepState body;
    std::memcpy(&body, local, sizeof body);
    qv_Physics_LoadBodyStepState(m_body, body);
    int offset = static_cast<int>(sizeof body);
    for (const SubStateEntry& entry : m_subStates) {
        if (entry.localSize > 0) entry.state->ReadLocalState(local + offset);
        offset += entry.localSize;
    }
    return true;
}

std::int64_t DynStandardRecordedDynamicObject::StepsFromBase(std::int32_t time) const {
    // Widened to 64 bits so that the difference cannot overflow. The division rounds toward zero:
    // with step 40 and base 1000, time 970 gives 0, not -1, which is why callers compare the time
    // with m_baseTime themselves. Times 1000 to 1039 share step 0.
    return (static_cast<std::int64_t>(time) - m_baseTime) / m_step;
}

int DynStandardRecordedDynamicObject::Find(std::int32_t time) const {
    const std::int64_t d = StepsFromBase(time);
    if (time < m_baseTime || d >= kQvRecordSlots) return -1;
    // The window may wrap round the end of the ring: start 50 and step 15 give 65 % 60 = slot 5.
    const int index = static_cast<int>((m_start + d) % kQvRecordSlots);
    return (m_valid >> index) & 1u ? index : -1;
}

bool DynStandardRecordedDynamicObject::HasRecord(std::int32_t time) { return Find(time) >= 0; }

// Clears only the validity bits; the bytes, sizes and window position stay, so a caller that wants
// a new window sets it itself.
void DynStandardRecordedDynamicObject::InvalidateAll() { m_valid = 0; }

// Only ever enlarges. Each slot moves to a new offset because the stride changes, so pointers from
// SlotData are stale after a successful growth.
bool DynStandardRecordedDynamicObject::Grow(int capacity) {
    if (capacity <= m_capacity) return true;
    if (capacity > kQvRecordLimit) {
        qv_Log("Recorded object: a record of %d bytes is above the limit of %d; not stored\n", capacity, kQvRecordLimit);
        return false;
    }
    std::vector<std::uint8_t> storage(static_cast<std::size_t>(kQvRecordSlots) * capacity, 0);
    for (int i = 0; i < kQvRecordSlots; ++i)
        std::memcpy(storage.data() + static_cast<std::size_t>(i) * capacity, SlotData(i), static_cast<std::size_t>(m_capacity));
    m_storage.swap(storage);
    m_capacity = capacity;
    return true;
}

// Places a record in one of four ways: inside the window, before it, a little past it, or far past
// it. The data must not point into m_storage, since Grow may replace that block. A size of 0 with
// null data is allowed and makes an empty record.
bool DynStandardRecordedDynamicObject::Put(std::int32_t time, const std::uint8_t* data, int size) {
    QV_ASSERT(size >= 0);
    if (!Grow(size)) return false;
    std::int64_t d = StepsFromBase(time);
    // A time before the window drops every record and starts the window there. m_start can stay as
    // it is, since any slot may be first in an empty ring.
    if (time < m_baseTime) {
        m_baseTime = time;
        InvalidateAll();
        d = 0;
    } else if (d >= kQvWindowRestart) {
        InvalidateAll();
        m_baseTime = time;
        m_start = 0;
        d = 0;
    } else if (d >= kQvRecordSlots) {
        // Slides just far enough to make the time the last step. With step 40, base 1000 and start
        // 0, time 3480 gives d = 62 and k = 3: slots 0 to 2 are dropped, the start becomes 3, the
        // base 1120, and the record lands in slot (3 + 59) % 60 = 2.
        const int k = static_cast<int>(d - (kQvRecordSlots - 1));
        for (int i = 0; i < k; ++i) m_valid &= ~(std::uint64_t{1} << ((m_start + i) % kQvRecordSlots));
        m_start = (m_start + k) % kQvRecordSlots;
        // Moves by whole steps, not to the time itself, so the remaining records keep their
        // distance from the base.
        m_baseTime += k * m_step;
        d = kQvRecordSlots - 1;
    }
    const int index = static_cast<int>((m_start + d) % kQvRecordSlots);
    // Only a time newer than all before resets the value; recording a time inside the window again
    // keeps what SetRecordValue put there.
    if (time > m_newest) {
        m_newest = time;
        m_slots[index].value = -1;
    }
    m_valid |= std::uint64_t{1} << index;
    // Whatever was kept beside the slot's last record is not this one's.
    m_localValid &= ~(std::uint64_t{1} << index);
    m_slots[index].size = size;
    if (size > 0) std::memcpy(SlotData(index), data, static_cast<std::size_t>(size));
    return true;
}

int DynStandardRecordedDynamicObject::SubStateBytes() const {
    int total = 0;
    for (const SubStateEntry& entry : m_subStates) total += entry.size;
    return total;
}

// Builds the record in a work area of twice the slot capacity. A negative hierarchy result is
// taken as lack of room: the slots grow to the size just tried and the whole record is built
// again, so 44 bytes a slot goes to 88, then 176, until it fits or Grow refuses. WriteState may
// therefore run several times for one record.
bool DynStandardRecordedDynamicObject::Record(std::int32_t time) {
    std::vector<std::uint8_t> work;
    // The sub-states and the mode byte must fit the work area before the hierarchy is tried.
    const int sub_bytes = SubStateBytes();
    if (2 * m_capacity < sub_bytes + 1 && !Grow(sub_bytes + 1)) return false;
    for (;;) {
        const int room = 2 * m_capacity;
        work.assign(static_cast<std::size_t>(room), 0);
        int offset = 0;
        for (const SubStateEntry& entry : m_subStates) {
            entry.state->WriteState(work.data() + offset);
            offset += entry.size;
        }
        QV_ASSERT(offset < room && offset == sub_bytes);
        // The reference stays good for this pass only, as the next assign may move the buffer.
        // Without a body the mode stays 0 and ends the record.
        std::uint8_t& mode = work[static_cast<std::size_t>(offset)];
        mode = 0;
        const int hierarchy =
            m_body ? qv_DynNetStates_HierarchyToBuffer(m_body, work.data() + offset + 1, room - offset - 1, 0, &mode) : 0;
        if (hierarchy >= 0) {
            // The work area is larger than a slot, so Put may still grow the ring, here to the
            // exact record size.
            if (!Put(time, work.data(), offset + 1 + hierarchy)) return false;
            // Has to follow Put, which clears the slot's local bit; the other way round the state
            // just kept would be forgotten.
            KeepLocal(Find(time));
            return true;
        }
        if (!Grow(room)) return false;
    }
}

// Applies the record of the time, or failing that the nearest later one, and then returns false
// although the body was changed.
bool DynStandardRecordedDynamicObject::Restore(std::int32_t time) {
    int index = Find(time);
    const bool exact = index >= 0;
    if (!exact) {
        // A body brought to life at a known time has no earlier state to go back to.
        // Asked for a time after it came to life, it should have had a record: the diagnostic rings go to
        // their dump files.
        if (m_body && m_body->activationStamp != 0) {
            // Subtracting as unsigned and reading the result as signed lets the difference wrap
            // instead of overflowing; above 0 means the time is after the activation.
            if (static_cast<std::int32_t>(static_cast<std::uint32_t>(time) -
                                          static_cast<std::uint32_t>(m_body->activationStamp)) > 0)
                qv_Diagnostics_Dump();
            // Reports success with the body and its sub-states left untouched.
            return true;
        }
        // The nearest later record stands in: the first valid slot from the time to the window's end.
        for (std::int64_t d = time < m_baseTime ? 0 : StepsFromBase(time); d < kQvRecordSlots && index < 0; ++d) {
            const int candidate = static_cast<int>((m_start + d) % kQvRecordSlots);
            if ((m_valid >> candidate) & 1u) index = candidate;
        }
        if (index < 0) {
            qv_Log("Recorded object: no record at or after %d to restore\n", time);
            qv_Diagnostics_Dump();
            return false;
        }
    }
    const std::uint8_t* record = SlotData(index);
    const int size = m_slots[index].size;
    const int sub_bytes = SubStateBytes();
    // This also turns away the empty records SetRecordValue makes: their size 0 is below the
    // single mode byte needed even without sub-states.
    if (size < sub_bytes + 1) {
        // Made before a sub-state was added: its layout is not this object's any more.
        qv_Log("Recorded object: the record of %d bytes does not hold the %d bytes of sub-states\n", size, sub_bytes);
        return false;
    }
    // What the record leaves out first, so that everything the record holds is as it holds it.
    if (exact) RestoreLocal(index);
    int offset = 0;
    for (const SubStateEntry& entry : m_subStates) {
        entry.state->ReadState(record + offset);
        offset += entry.size;
    }
    const std::uint8_t mode = record[offset];
    // A record that ends at its mode byte holds no hierarchy, so the body's own state is not read
    // from it.
    if (m_body && size > offset + 1)
        qv_DynNetStates_BufferToHierarchy(record + offset + 1, size - offset - 1, m_body, kQvNetReadToLump, mode);
    // The level faces the body gathered, and the region it gathered them over, belong to the poses it had
    // before: a step after a restore gathers afresh over the region the restored pose gives, so that it
    // meets the same faces in the same order whichever run (the first or a rewind's) steps it from here.
    if (m_body) qv_Physics_RestartCollisionCache(m_body);
    return exact;
}

// Forgets the records but keeps the slot capacity, the sub-states and the body.
void DynStandardRecordedDynamicObject::Clear() {
    InvalidateAll();
    m_start = 0;
    m_baseTime = 0;
    m_newest = -1;
}

void DynStandardRecordedDynamicObject::InvalidateFrom(std::int32_t time) {
    if (time < m_baseTime) {
        Clear();
        return;
    }
    const std::int64_t d = StepsFromBase(time);
    // A time past the window's end has no records at or after it in the ring.
    if (d >= kQvRecordSlots) return;
    for (std::int64_t i = d; i < kQvRecordSlots; ++i) m_valid &= ~(std::uint64_t{1} << ((m_start + i) % kQvRecordSlots));
    // Steps back to just before the cut, so recording the cut time again counts as new and resets
    // its value: cutting at 1200 with step 40 leaves 1160. No record need exist at that time.
    if (m_newest >= time) m_newest = time - m_step;
}

// Each sub-state encodes its own bytes, and the mode byte and hierarchy follow as raw bytes. No
// length is written, so the record has to be the last thing in the stream.
bool DynStandardRecordedDynamicObject::WriteRecord(std::int32_t time, qvBitStream* stream) {
    const int index = Find(time);
    if (index < 0) return false;
    const std::uint8_t* record = SlotData(index);
    const int size = m_slots[index].size;
    int offset = 0;
    for (const SubStateEntry& entry : m_subStates) {
        if (offset + entry.size > size) return false;
        entry.state->WriteBytes(record + offset, entry.size, stream);
        offset += entry.size;
    }
    qv_BitStream_WriteBuffer(stream, record + offset, static_cast<std::uint32_t>(size - offset) * 8u);
    return !stream->overflow;
}

bool DynStandardRecordedDynamicObject::ReadRecord(std::int32_t time, qvBitStream* stream) {
    std::uint8_t work[kQvRecordReadLimit];
    const int stored = Find(time);
    int offset = 0;
    for (const SubStateEntry& entry : m_subStates) {
        if (offset + entry.size > kQvRecordReadLimit) {
            stream->overflow = true;
            return false;
        }
        // Hands the sub-state the bytes already stored for this time, or null when there are none
        // or they end too soon. They stay in place while reading, as the ring can grow only in
        // Put.
        const std::uint8_t* previous =
            stored >= 0 && m_slots[stored].size >= offset + entry.size ? SlotData(stored) + offset : nullptr;
        entry.state->ReadBytes(work + offset, entry.size, stream, previous);
        offset += entry.size;
    }
    // ReadBytes gives no result that is looked at here, so the flag is what shows that a sub-state
    // ran out of data.
    if (stream->overflow) return false;
    // Everything left is taken as the rest of the record; up to 7 padding bits are dropped by the
    // division.
    const std::uint64_t rest = qv_BitStream_BitsLeft(stream) / 8u;
    if (rest > static_cast<std::uint64_t>(kQvRecordReadLimit - offset)) {
        stream->overflow = true;
        return false;
    }
    if (!qv_BitStream_ReadBuffer(stream, work + offset, static_cast<std::uint32_t>(rest) * 8u)) return false;
    return Put(time, work, offset + static_cast<int>(rest));
}

std::uint32_t DynStandardRecordedDynamicObject::GetRecordHash(std::int32_t time) {
    const int index = Find(time);
    if (index < 0) return 0;
    // Covers the record's bytes only, neither the slot's value nor the local state. An empty
    // record hashes to the FNV basis.
    const std::uint32_t hash = qvFnv1(SlotData(index), m_slots[index].size);
    return hash ? hash : 1;
}

// Sizes are asked for once and kept, so they must not change while the sub-state is listed. The
// order of adding sets the byte layout, so machines exchanging records need the same order. The
// pointer is not owned: remove the sub-state before it is destroyed.
void DynStandardRecordedDynamicObject::AddSubState(IDynSubState* sub_state) {
    QV_ASSERT(sub_state);
    const int size = sub_state->GetStateSize();
    QV_ASSERT(size >= 0);
    m_subStates.push_back({sub_state, size, std::max(sub_state->GetLocalStateSize(), 0)});
    // Leaves space for the mode byte and some of the hierarchy: 40 bytes of sub-states raise a
    // 44-byte slot to 72.
    const int needed = SubStateBytes() + kQvSubStateSpare;
    if (m_capacity < needed) Grow(needed);
    ResizeLocal();
}

void DynStandardRecordedDynamicObject::RemoveSubState(IDynSubState* sub_state) {
    const auto it = std::find_if(m_subStates.begin(), m_subStates.end(),
                                 [sub_state](const SubStateEntry& entry) { return entry.state == sub_state; });
    // An unknown sub-state changes nothing, so the kept local states survive.
    if (it == m_subStates.end()) return;
    m_subStates.erase(it);
    ResizeLocal();
}

std::string DynStandardRecordedDynamicObject::DescribeRecord(std::int32_t time) {
    const int index = Find(time);
    if (index < 0) return {};
    const std::uint8_t* record = SlotData(index);
    const int size = m_slots[index].size;
    std::string text;
    // The longest text, "-2147483648 ", takes 13 bytes with its terminator.
    char number[16];
    int offset = 0;
    for (const SubStateEntry& entry : m_subStates) {
        // Limited to what the record holds; a sub-state beyond its end hashes no bytes and shows
        // the basis, -2128831035.
        const int length = std::min(entry.size, size - offset);
        std::snprintf(number, sizeof number, "%d ", static_cast<int>(qvFnv1(record + offset, std::max(length, 0))));
        text += number;
        offset += std::max(length, 0);
    }
    std::snprintf(number, sizeof number, "%d ", static_cast<int>(qvFnv1(record + offset, size - offset)));
    text += number;
    return text;
}

const std::uint8_t* DynStandardRecordedDynamicObject::GetRecord(std::int32_t time, int* size) {
    QV_ASSERT_MSG(size, "GetRecord needs its size");
    const int index = Find(time);
    *size = index >= 0 ? m_slots[index].size : 0;
    // An empty record gives a pointer with size 0, so null, not the size, tells that there is
    // none.
    return index >= 0 ? SlotData(index) : nullptr;
}

void DynStandardRecordedDynamicObject::SetRecordValue(std::int32_t value, std::int32_t time) {
    int index = Find(time);
    if (index < 0) {
        // With no record yet, an empty one is made to carry the value. HasRecord then says true
        // for that time, though Restore refuses it.
        if (!Put(time, nullptr, 0)) return;
        index = Find(time);
    }
    m_slots[index].value = value;
}

std::int32_t DynStandardRecordedDynamicObject::GetRecordValue(std::int32_t time) {
    const int index = Find(time);
    return index >= 0 ? m_slots[index].value : -1;
}

}  // namespace QV

QV::IDynRecordedDynamicObject* qv_Physics_GetRecordedDynamicObject(const qvPhysicsObject* body) {
    // Null also when the body holds a recorded object of another kind.
    return dynamic_cast<QV::IDynRecordedDynamicObject*>(qv_Physics_GetRecordedObject(body));
}

QV::IDynRecordedDynamicObject* qv_Physics_EnsureRecordedDynamicObject(qvPhysicsObject* body) {
    QV::IDynRecordedDynamicObject* object = qv_Physics_GetRecordedDynamicObject(body);
    if (!object) {
        object = new QV::DynStandardRecordedDynamicObjectDeleteWhenDetached();
        // Any other recorded object the body held lets go first.
        qv_Physics_SetRecordedObject(body, object);
        // Told only after the object is on the body, and before the caller records, so sub-states
        // added by the listener are already in the first record.
        if (body->lump && body->lump->dynamicsListener) body->lump->dynamicsListener->OnRecordedObjectCreated(body->lump, object);
    }
    return object;
}

bool qv_Physics_RecordState(qvPhysicsObject* body, std::int32_t time) {
    return qv_Physics_EnsureRecordedDynamicObject(body)->Record(time);
}

void qv_Physics_ClearRecords(QV::Lump* lump) {
    if (!lump || !lump->physicsObject) return;
    // Looks without creating: a body that has no recorded object is not given one.
    if (QV::IDynRecordedDynamicObject* object = qv_Physics_GetRecordedDynamicObject(lump->physicsObject)) object->Clear();
}
