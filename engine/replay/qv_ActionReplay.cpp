// The action-replay recorder: set-up, the ring, session types, staging buffers, commits, frame
// boundaries and the memory diagnostics.
#include "engine/replay/qv_ActionReplay.h"

#include "engine/replay/qv_ARState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_Time.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace qv_ar_internal {

ReplayState& Replay() {
    // Made on first use, so that every source's reference into it is bound to a live record.
    static ReplayState state;
    return state;
}

void ResetReplaySession() {
    ReplaySession& session = Replay().session;
    session.~ReplaySession();
    new (&session) ReplaySession();
}

std::uint32_t ItemBytes(const qvARSessionType* type, const std::uint8_t* item) {
    QV_ASSERT_MSG(type && item, "an item of a registered type");
    const bool has_object = (type->flags & kQvARNoObject) == 0;
    const std::uint32_t object_bytes = has_object ? static_cast<std::uint32_t>(kQvARObjectBytes) : 0u;
    const void* object = has_object ? ReadObject(item) : nullptr;
    return object_bytes + qv_AR_ItemSize(type, object, item + object_bytes);
}

}  // namespace qv_ar_internal

namespace {
using namespace qv_ar_internal;

constexpr std::uint32_t kDefaultStagingSize = 0x8000;
constexpr const char* kAnonymous = "[anonymous]";
constexpr std::int32_t kDefaultSearchWindowMs = 500000;
// A dent is undone by playing its record with the opposite sign.
constexpr int kDentReverseMode = 1;

void FreeStagingMemory() {
    for (qvARStagingBuffer& buffer : AR().staging) {
        std::lock_guard<std::mutex> guard(buffer.lock);
        qv_Mem_Free(buffer.begin);
        buffer.begin = buffer.write = buffer.limit = nullptr;
        buffer.size = 0;
        buffer.count = 0;
        buffer.owner.store(nullptr, std::memory_order_release);
    }
}

void ReleaseBuffer(qvARStagingBuffer* buffer) { buffer->owner.store(nullptr, std::memory_order_release); }

// Frees the retired session types (their blocks are gone with the ring's content).
void FreeRetiredTypes() {
    Recorder& ar = AR();
    for (qvARSessionType*& slot : ar.slots) {
        if (slot && slot->retired) {
            qv_Mem_Free(slot);
            slot = nullptr;
        }
    }
}

void FreeAllTypes() {
    Recorder& ar = AR();
    for (qvARSessionType*& slot : ar.slots) {
        qv_Mem_Free(slot);
        slot = nullptr;
    }
    ar.types = nullptr;
    ar.type_count = 0;
    ar.slot_high_water = 0;
    Replay().types_generation.fetch_add(1, std::memory_order_acq_rel);
    ar.frame_boundary_type = nullptr;
    ar.rig_general_type = nullptr;
    ar.dent_type = nullptr;
}

void FreeRingMemory() {
    Ring& r = AR().ring;
    qv_Mem_Free(r.base);
    r.base = r.end = r.head = r.tail = r.wrap_limit = r.cursor = nullptr;
    r.size = 0;
}

// Drops the oldest block. When the tail runs into the wrap limit the data before the wrap point is used
// up: the wrap limit comes down to the head and the tail goes back to base, or the ring is empty when
// the head is at base too.
void EvictTail(Ring& r) {
    QV_ASSERT_MSG(r.tail, "a ring with a block to evict");
    const std::uint8_t* next = qv_AR_NextBlock(r.tail);
    ++r.oldest_sequence;
    if (!next || next >= r.wrap_limit) {
        r.wrap_limit = r.head;
        r.tail = r.head == r.base ? nullptr : r.base;
        return;
    }
    r.tail = const_cast<std::uint8_t*>(next);
}

// Counts the blocks from the tail up to the wrap limit: they are dropped whole when a block wraps.
std::uint64_t BlocksBeforeWrapLimit(const Ring& r) {
    std::uint64_t n = 0;
    for (const std::uint8_t* at = r.tail; at && at < r.wrap_limit; at = qv_AR_NextBlock(at)) ++n;
    return n;
}

struct Committed {
    std::uint8_t* block;
    std::uint64_t sequence;
};

// Places a block of `count` items and `bytes` payload bytes in the ring (the caller has checked that it
// fits the ring at all) and copies the payload in. Eviction is strictly oldest first, whole blocks.
Committed CommitToRing(qvARSessionType* type, std::uint32_t count, const std::uint8_t* payload, std::uint32_t bytes) {
    Ring& r = AR().ring;
    const std::uint32_t need = bytes + 8;
    // A block larger than the ring would evict everything and still run past its end.
    QV_ASSERT_MSG(need <= r.size, "a block that fits the ring");
    Committed committed{};
    {
        std::lock_guard<std::mutex> guard(r.lock);
        // The tail lies below the head only when it is at base (every block from base to the head).
        QV_ASSERT_MSG(!r.tail || r.tail >= r.head || r.tail == r.base, "the ring's tail lies below its head only at base");
        if (r.head + need > r.end) {
            // Wrap: what lies above the old head is older than anything at base and goes first.
            if (r.tail && r.tail > r.head) r.oldest_sequence += BlocksBeforeWrapLimit(r);
            r.wrap_limit = r.head;
            if (r.tail) r.tail = r.base;
            r.head = r.base;
        }
        while (r.tail && r.tail >= r.head && r.head + need > r.tail) EvictTail(r);

        std::uint8_t* block = r.head;
        const std::uint16_t slot = static_cast<std::uint16_t>(type->slot);
        const std::uint16_t items = static_cast<std::uint16_t>(count);
        std::memcpy(block + 4, &slot, sizeof slot);
        std::memcpy(block + 6, &items, sizeof items);
        if (!r.tail) {
            r.tail = block;
            r.oldest_sequence = r.next_sequence;
        }
        committed = {block, r.next_sequence++};
        type->items_recorded += count;
        type->gross_bytes += need;

        r.head = block + need;
        if (r.head > r.wrap_limit) r.wrap_limit = r.head;
        WriteI32(r.head, static_cast<std::int32_t>(need));
        // A block ending exactly on the tail would make a full ring look empty: the tail goes too.
        if (r.head == r.tail) EvictTail(r);
        // The payload goes in under the lock: copied after it, a writer held up long enough for the ring
        // to come round would write over newer blocks that have taken this one's place.
        if (bytes) std::memcpy(committed.block + 8, payload, bytes);
    }
    return committed;
}

// Commits an owned staging buffer; the buffer is free again afterwards, whatever the result.
int CommitBuffer(qvARStagingBuffer* buffer, Committed* out) {
    qvARSessionType* type = buffer->owner.load(std::memory_order_acquire);
    if (!type || !qv_AR_IsRecording()) {
        if (type) ReleaseBuffer(buffer);
        return kQvARErrNotRecording;
    }
    int result = 0;
    {
        std::lock_guard<std::mutex> guard(buffer->lock);
        const std::uint32_t bytes = static_cast<std::uint32_t>(buffer->write - buffer->begin);
        if (buffer->count == 0) {
            result = 0;
        } else if (static_cast<std::uint64_t>(bytes) + 8 > AR().ring.size) {
            result = kQvARErrFull;
        } else {
            const Committed committed = CommitToRing(type, buffer->count, buffer->begin, bytes);
            if (out) *out = committed;
        }
    }
    ReleaseBuffer(buffer);
    return result;
}

void PutFrameBoundary(std::uint8_t* at, std::int32_t time, std::int32_t period, std::int32_t prev_time,
                      std::int32_t prev_period) {
    const std::int16_t p = static_cast<std::int16_t>(period);
    const std::int8_t render_offset = static_cast<std::int8_t>(static_cast<std::uint8_t>((prev_time - time) & 0xFF));
    const std::int8_t period_offset = static_cast<std::int8_t>(static_cast<std::uint8_t>((prev_period - period) & 0xFF));
    std::memcpy(at, &time, 4);
    std::memcpy(at + 4, &p, 2);
    std::memcpy(at + 6, &render_offset, 1);
    std::memcpy(at + 7, &period_offset, 1);
}

void FillFrameBoundaryFromClock(std::uint8_t* at) {
    PutFrameBoundary(at, qv_Time_GetFrameTimeMs(), qv_Time_GetFrameDeltaMs(), qv_Time_GetPrevFrameTimeMs(),
                     qv_Time_GetPrevFrameDeltaMs());
}


}  // namespace

using namespace qv_ar_internal;

namespace qv_ar_internal {
void ResetRing() {
    Ring& r = AR().ring;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.head = r.base;
        r.tail = nullptr;
        r.wrap_limit = r.end;
        r.cursor = r.head;
        r.oldest_sequence = r.next_sequence;
        AR().boundary_payload = nullptr;
    }
    FreeRetiredTypes();
}
}  // namespace qv_ar_internal

// ---- Set-up, state and shut-down ------------------------------------------------------------------

std::uint32_t qv_AR_GetGeneration() { return AR().generation; }

int qv_AR_Initialise(std::uint32_t staging_size, int ring_choice) {
    Recorder& ar = AR();
    ++ar.generation;
    if (State() != 0 || ar.slot_high_water > 0) {
        // Set up again (also after a construction that forgot the types of an earlier set-up): start from
        // nothing rather than leak what the first set-up made.
        if (HasRing()) qv_AR_ReleaseRing();
        FreeAllTypes();
        ar.state.store(0, std::memory_order_relaxed);
    }
    ar.type_count = 0;
    ar.slot_high_water = 0;

    const std::uint32_t size = staging_size ? staging_size : kDefaultStagingSize;
    FreeStagingMemory();
    for (qvARStagingBuffer& buffer : ar.staging) {
        std::lock_guard<std::mutex> guard(buffer.lock);
        buffer.begin = static_cast<std::uint8_t*>(qv_Mem_Alloc(size, 0));
        if (!buffer.begin) continue;  // holds nothing: every add to it gives 257
        buffer.write = buffer.begin;
        buffer.limit = buffer.begin + size;
        buffer.size = size;
    }
    ar.state.store(1, std::memory_order_relaxed);

    const int result = ring_choice ? qv_AR_AllocateRing(ring_choice) : 0;

    ar.frame_boundary_type = qv_AR_RegisterSessionType(8, nullptr, nullptr, nullptr, kQvARNoObject, 0, nullptr,
                                                       "FRAME_BOUNDARY", kDefaultSearchWindowMs);
    // The rig installs its record size and apply callbacks when the dynamics start.
    ar.rig_general_type = qv_AR_RegisterSessionType(0, nullptr, nullptr, nullptr, kQvARSkipForward | kQvARSkipBackward,
                                                    3, nullptr, "DynRigGeneral", kDefaultSearchWindowMs);
    return result;
}

int qv_AR_AllocateRing(int ring_choice) {
    Recorder& ar = AR();
    if (State() == 0) return kQvARErrOff;
    if (HasRing()) qv_AR_ReleaseRing();
    if (ring_choice == 0) return kQvARErrRingChoiceZero;

    std::int64_t size;
    switch (ring_choice) {
    case 1: size = 10000; break;
    case 2: size = 100000; break;
    case 3: size = 1000000; break;
    case 4: return kQvARErrNoRingAllocated;
    default: size = ring_choice; break;
    }
    if (size <= 0) return kQvARErrNoRingAllocated;

    Ring& r = ar.ring;
    r.base = static_cast<std::uint8_t*>(qv_Mem_Alloc(static_cast<std::size_t>(size) + 8, QV_MEM_ZERO));
    if (!r.base) {
        r.size = 0;
        return kQvARErrNoRingAllocated;
    }
    r.size = static_cast<std::uint32_t>(size);
    r.end = r.base + size;
    ar.state.store(4, std::memory_order_relaxed);
    qv_AR_ClearRing();
    return 0;
}

int qv_AR_ReleaseRing() {
    if (!HasRing()) return kQvARErrNotRecording;
    qv_AR_ClearRing();
    FreeRingMemory();
    AR().state.store(1, std::memory_order_relaxed);
    return 0;
}

int qv_AR_ClearRing() {
    if (!HasRing()) return kQvARErrNotRecording;
    ResetRing();
    ResetPlaybackOnClear();
    return 0;
}

namespace {
int SetRingState(int state) {
    if (!HasRing()) return kQvARErrNotRecording;
    AR().state.store(state, std::memory_order_relaxed);
    return 0;
}
}  // namespace

int qv_AR_SetStateRecording() { return SetRingState(4); }
int qv_AR_SetStateStopped() { return SetRingState(2); }
int qv_AR_SetStateSuspended() { return SetRingState(3); }

int qv_AR_RecordSwitchOn() {
    AR().record_switch.store(true, std::memory_order_relaxed);
    return 0;
}
int qv_AR_RecordSwitchOff() {
    AR().record_switch.store(false, std::memory_order_relaxed);
    return 0;
}
bool qv_AR_IsRecordSwitchOn() { return AR().record_switch.load(std::memory_order_relaxed); }

int qv_AR_GetState() { return State(); }
bool qv_AR_IsInitialised() { return State() > 0; }
std::uint32_t qv_AR_GetRingSize() { return HasRing() ? AR().ring.size : 0u; }
qvARSessionType* qv_AR_GetFrameBoundaryType() { return AR().frame_boundary_type; }
qvARSessionType* qv_AR_GetRigGeneralType() { return AR().rig_general_type; }

qvARSessionType* qv_AR_RegisterDentType() {
    Recorder& ar = AR();
    if (!ar.dent_type) {
        ar.dent_type = qv_AR_RegisterSessionType(0, nullptr, nullptr, nullptr, kQvARNoObject, kDentReverseMode, nullptr,
                                                 "DENT", kDefaultSearchWindowMs);
    }
    return ar.dent_type;
}

qvARSessionType* qv_AR_GetDentType() { return AR().dent_type; }

void qv_AR_DiagPrintf(const char* format, ...) {
    if ((qv_LogChannel_GetMask() & kQvLogChannelReplay) == 0) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    qv_LogChannel(kQvLogChannelReplay, "%s", line);
}

int qv_AR_PrintMemoryDiagnostics() {
    Recorder& ar = AR();
    const std::string rule(63, '=');
    qv_AR_DiagPrintf("ACTION REPLAY MEMORY DIAGNOSTICS");
    qv_AR_DiagPrintf("%s", rule.c_str());
    qv_AR_DiagPrintf("session_type%21schunk_size%2snchunks%1sgross_data\n", "", "", "");
    std::uint32_t total = 0;
    for (const qvARSessionType* type = ar.types; type; type = type->next) {
        const std::uint32_t chunk = type->size_callback ? 0u : type->item_size;
        qv_AR_DiagPrintf("%-32s %10i %8i %10i", type->name, static_cast<int>(chunk),
                         static_cast<int>(type->items_recorded), static_cast<int>(type->gross_bytes));
        total += type->gross_bytes;
    }
    qv_AR_DiagPrintf("\n%53s%10i", "", static_cast<int>(total));
    qv_AR_DiagPrintf("%s", rule.c_str());

    const int state = State();
    if (state > 1) qv_AR_ReleaseRing();
    FreeAllTypes();
    FreeStagingMemory();
    ResetReplaySession();
    return state == 0 ? kQvARErrOff : 0;
}

// ---- Session types --------------------------------------------------------------------------------

qvARSessionType* qv_AR_RegisterSessionType(std::uint32_t item_size, qvARSizeCallback size_callback,
                                           qvARPerStepCallback per_step, qvARApplyCallback apply,
                                           std::uint32_t flags, int reverse_mode, qvARApplyCallback blend,
                                           const char* name, std::int32_t search_window_ms) {
    Recorder& ar = AR();
    if (State() == 0) return nullptr;

    int slot = -1;
    if (ar.type_count < ar.slot_high_water) {
        for (int i = 0; i < ar.slot_high_water; ++i) {
            if (!ar.slots[i]) {
                slot = i;
                break;
            }
        }
    }
    if (slot < 0) {
        if (ar.slot_high_water >= kQvARSessionSlots) return nullptr;
        slot = ar.slot_high_water;
    }

    auto* type = static_cast<qvARSessionType*>(qv_Mem_Alloc(sizeof(qvARSessionType), QV_MEM_ZERO));
    if (!type) return nullptr;
    type->item_size = RoundUp4(item_size);
    type->size_callback = size_callback;
    type->per_step = per_step;
    type->apply = apply;
    type->flags = flags;
    type->reverse_mode = reverse_mode;
    type->blend = blend;
    std::strncpy(type->name, name ? name : kAnonymous, kQvARNameChars - 1);
    type->name[kQvARNameChars - 1] = '\0';
    type->slot = slot;
    type->search_window_ms = search_window_ms;

    ar.slots[slot] = type;
    if (slot == ar.slot_high_water) ++ar.slot_high_water;
    type->next = ar.types;
    ar.types = type;
    ++ar.type_count;
    return type;
}

int qv_AR_UnregisterSessionType(qvARSessionType* type) {
    Recorder& ar = AR();
    // The pointer is looked for among the registered types before it is read: a type the replay freed when
    // it was initialised again is no longer there, and its holder's pointer must not be followed.
    if (!type || std::find(std::begin(ar.slots), std::end(ar.slots), type) == std::end(ar.slots) || type->retired) {
        return kQvARErrNullArgument;
    }
    for (qvARSessionType** link = &ar.types; *link; link = &(*link)->next) {
        if (*link == type) {
            *link = type->next;
            break;
        }
    }
    --ar.type_count;
    if (type == ar.frame_boundary_type) ar.frame_boundary_type = nullptr;
    if (type == ar.rig_general_type) ar.rig_general_type = nullptr;
    if (type == ar.dent_type) ar.dent_type = nullptr;

    if (HasRing() && ar.ring.tail) {
        // Its blocks may still be in the ring: keep what measuring them needs.
        type->retired = true;
        type->per_step = nullptr;
        type->apply = nullptr;
        type->blend = nullptr;
        type->next = nullptr;
        return 0;
    }
    ar.slots[type->slot] = nullptr;
    qv_Mem_Free(type);
    return 0;
}

qvARSessionType* qv_AR_GetSessionType(int slot) {
    if (slot < 0 || slot >= kQvARSessionSlots) return nullptr;
    return AR().slots[slot];
}
int qv_AR_GetSessionTypeCount() { return AR().type_count; }
int qv_AR_GetSessionSlotHighWater() { return AR().slot_high_water; }
qvARSessionType* qv_AR_FirstSessionType() { return AR().types; }
std::uint32_t qv_AR_GetSessionTypesGeneration() { return Replay().types_generation.load(std::memory_order_acquire); }

int qv_AR_SetSessionTypeCallbacks(qvARSessionType* type, qvARSizeCallback size_callback, qvARPerStepCallback per_step,
                                  qvARApplyCallback apply, qvARApplyCallback blend) {
    if (!type || type->retired) return kQvARErrNullArgument;
    type->size_callback = size_callback;
    type->per_step = per_step;
    type->apply = apply;
    type->blend = blend;
    return 0;
}

// ---- Recording --------------------------------------------------------------------------------------

bool qv_AR_IsRecording() {
    const Recorder& ar = AR();
    return ar.state.load(std::memory_order_relaxed) > 3 && ar.record_switch.load(std::memory_order_relaxed) &&
           !ar.playing.load(std::memory_order_relaxed);
}

qvARStagingBuffer* qv_AR_AcquireStagingBuffer(qvARSessionType* type) {
    // A buffer owned by no type reads as free: another recorder would take it while it is being filled.
    QV_ASSERT_MSG(type, "a session type to own the buffer");
    Recorder& ar = AR();
    std::lock_guard<std::mutex> guard(ar.staging_lock);
    for (qvARStagingBuffer& buffer : ar.staging) {
        if (!buffer.owner.load(std::memory_order_acquire)) {
            buffer.owner.store(type, std::memory_order_release);
            return &buffer;
        }
    }
    return nullptr;
}

qvARStagingBuffer* qv_AR_BeginRecord(qvARSessionType* type) {
    if (!type || !qv_AR_IsRecording()) return nullptr;
    qvARStagingBuffer* buffer = qv_AR_AcquireStagingBuffer(type);
    if (!buffer) return nullptr;
    std::lock_guard<std::mutex> guard(buffer->lock);
    buffer->write = buffer->begin;
    buffer->count = 0;
    return buffer;
}

std::uint32_t qv_AR_ItemSize(const qvARSessionType* type, const void* object, const void* payload) {
    QV_ASSERT_MSG(type, "a registered session type");
    if (type->item_size) return type->item_size;
    if (!type->size_callback) return 0;
    return RoundUp4(static_cast<std::uint32_t>(std::max(0, type->size_callback(object, payload))));
}

int qv_AR_AddItem(qvARStagingBuffer* buffer, void* object, const void* payload) {
    if (!buffer) return kQvARErrNotRecording;
    const qvARSessionType* type = buffer->owner.load(std::memory_order_acquire);
    if (!type) return kQvARErrNotRecording;
    const bool has_object = (type->flags & kQvARNoObject) == 0;
    const std::uint32_t size = qv_AR_ItemSize(type, object, payload);
    const std::uint64_t need = static_cast<std::uint64_t>(size) + (has_object ? kQvARObjectBytes : 0u);

    std::lock_guard<std::mutex> guard(buffer->lock);
    if (!buffer->begin || buffer->count >= kQvARMaxItemsPerBlock ||
        need > static_cast<std::uint64_t>(buffer->limit - buffer->write)) {
        return kQvARErrFull;
    }
    if (has_object) {
        std::memcpy(buffer->write, &object, kQvARObjectBytes);
        buffer->write += kQvARObjectBytes;
    }
    // A missing payload records zeros rather than whatever the buffer held before.
    if (payload) {
        std::memcpy(buffer->write, payload, size);
    } else {
        std::memset(buffer->write, 0, size);
    }
    buffer->write += size;
    ++buffer->count;
    return 0;
}

int qv_AR_CommitRecord(qvARStagingBuffer* buffer) {
    if (!buffer) return kQvARErrNotRecording;
    return CommitBuffer(buffer, nullptr);
}

int qv_AR_RecordEvent(qvARSessionType* type, void* object, const void* payload) {
    if (!type || !qv_AR_IsRecording()) return kQvARErrNotRecording;
    qvARStagingBuffer* buffer = qv_AR_BeginRecord(type);
    if (!buffer) return qv_AR_IsRecording() ? kQvARErrNoStagingBuffer : kQvARErrNotRecording;
    if (const int added = qv_AR_AddItem(buffer, object, payload)) {
        ReleaseBuffer(buffer);
        return added;
    }
    return qv_AR_CommitRecord(buffer);
}

const std::uint8_t* qv_AR_NextBlock(const std::uint8_t* block) {
    QV_ASSERT_MSG(block, "a block of the ring");
    const qvARSessionType* type = qv_AR_GetSessionType(qv_AR_BlockSlot(block));
    if (!type) return nullptr;
    const int count = qv_AR_BlockItemCount(block);
    const std::uint8_t* at = block + 8;
    if (type->item_size) {
        const std::uint32_t object_bytes = (type->flags & kQvARNoObject) ? 0u : static_cast<std::uint32_t>(kQvARObjectBytes);
        return at + static_cast<std::size_t>(count) * (object_bytes + type->item_size);
    }
    for (int i = 0; i < count; ++i) at += ItemBytes(type, at);
    return at;
}

// ---- Frame boundaries -----------------------------------------------------------------------------

void qv_AR_ReadFrameBoundary(const void* payload, qvARFrameBoundary* out) {
    QV_ASSERT_MSG(payload && out, "a frame boundary's payload and a record for it");
    const auto* at = static_cast<const std::uint8_t*>(payload);
    std::memcpy(&out->frame_time_ms, at, 4);
    std::memcpy(&out->period_ms, at + 4, 2);
    std::memcpy(&out->render_offset_ms, at + 6, 1);
    std::memcpy(&out->period_offset_ms, at + 7, 1);
}

int qv_AR_RecordFrameBoundary() {
    Recorder& ar = AR();
    if (!qv_AR_IsRecording() || !ar.frame_boundary_type) return kQvARErrNotRecording;
    qvARStagingBuffer* buffer = qv_AR_BeginRecord(ar.frame_boundary_type);
    if (!buffer) return qv_AR_IsRecording() ? kQvARErrNoStagingBuffer : kQvARErrNotRecording;
    std::uint8_t payload[8];
    FillFrameBoundaryFromClock(payload);
    if (const int added = qv_AR_AddItem(buffer, nullptr, payload)) {
        ReleaseBuffer(buffer);
        return added;
    }
    Committed committed{};
    const int result = CommitBuffer(buffer, &committed);
    if (result == 0 && committed.block) {
        std::lock_guard<std::mutex> guard(ar.ring.lock);
        ar.boundary_payload = committed.block + 8;
        ar.boundary_sequence = committed.sequence;
    }
    return result;
}

void qv_AR_RefreshFrameBoundary() {
    Recorder& ar = AR();
    if (!HasRing()) return;
    std::lock_guard<std::mutex> guard(ar.ring.lock);
    // The remembered block may have been evicted and its memory reused since.
    if (!ar.boundary_payload || ar.boundary_sequence < ar.ring.oldest_sequence || !ar.ring.tail) return;
    FillFrameBoundaryFromClock(ar.boundary_payload);
}

// ---- Ring access ------------------------------------------------------------------------------------

qvARRingView qv_AR_GetRingView() {
    const Ring& r = AR().ring;
    if (!HasRing()) return {};
    return {r.base, r.end, r.head, r.tail, r.wrap_limit, r.size};
}

int qv_AR_BlockSlot(const std::uint8_t* block) { return ReadU16(block + 4); }
int qv_AR_BlockItemCount(const std::uint8_t* block) { return ReadU16(block + 6); }
std::int32_t qv_AR_BackLength(const std::uint8_t* at) { return ReadI32(at); }
