// qv_ARState: the replay library's process-wide state, shared by its sources. Not for use outside
// engine/replay.
//
// It is one record, ReplayState:
//   session   the recorder, its timing and the playback: qv_AR_Construct begins it at engine start, and
//             the shut-down (qv_AR_PrintMemoryDiagnostics) frees the types, the ring and the staging
//             buffers and puts it back to its starting values;
//   hooks     the table the libraries above fill and empty themselves;
//   effects   the localised effect registry, whose effects join and leave it themselves.
// The record's address never changes, so a reset is safe for the references into it.
#pragma once

#include "engine/replay/qv_ARPlayback.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

class qvLocalisedEffectNode;

struct qvARStagingBuffer {
    std::mutex lock;
    std::uint8_t* begin = nullptr;
    std::uint8_t* write = nullptr;
    std::uint8_t* limit = nullptr;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    std::atomic<qvARSessionType*> owner{nullptr};
};

namespace qv_ar_internal {

struct Ring {
    std::uint8_t* base = nullptr;
    std::uint8_t* end = nullptr;
    std::uint32_t size = 0;
    std::uint8_t* head = nullptr;
    std::uint8_t* tail = nullptr;        // null while empty
    std::uint8_t* wrap_limit = nullptr;
    std::uint8_t* cursor = nullptr;
    // Blocks are numbered as they are committed; the tail block's number rises with every eviction, so
    // a remembered block is still in the ring while its number is at least oldest_sequence.
    std::uint64_t next_sequence = 0;
    std::uint64_t oldest_sequence = 0;
    std::mutex lock;                     // head, tail, wrap limit and the sequence numbers during a commit
};

struct Recorder {
    std::atomic<int> state{0};
    std::uint32_t generation = 0;  // raised by every initialisation
    std::atomic<bool> record_switch{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> halted{false};
    std::atomic<bool> stepping{false};

    Ring ring;
    qvARStagingBuffer staging[kQvARStagingBuffers];
    std::mutex staging_lock;

    qvARSessionType* slots[kQvARSessionSlots] = {};
    int type_count = 0;
    int slot_high_water = 0;
    qvARSessionType* types = nullptr;    // list, newest first (retired types are not in it)
    qvARSessionType* frame_boundary_type = nullptr;
    qvARSessionType* rig_general_type = nullptr;
    qvARSessionType* dent_type = nullptr;

    // The last recorded frame boundary: where its payload lies and its block's number.
    std::uint8_t* boundary_payload = nullptr;
    std::uint64_t boundary_sequence = 0;
};

struct Timing {
    std::atomic<float> replay_time{0.0f};
    std::atomic<float> last_render_time{0.0f};
    std::atomic<float> actual_last_render_time{0.0f};
    std::atomic<float> period{0.0f};
    std::atomic<float> last_period{0.0f};
    std::atomic<float> actual_last_period{0.0f};
    float recorded_period = 0.0f;
    float recorded_last_period = 0.0f;
    float recorded_last_period_copy = 0.0f;
};

struct Playback {
    std::atomic<float> speed{-1.0f};
    qvARBlockCallback block_callback = nullptr;
    qvARFrameCallback frame_callback = nullptr;
    qvARStopTest stop_test = nullptr;
    qvARHaltCallback halt_callback = nullptr;
    qvARSpeedCallback speed_callback = nullptr;
    int frames_advanced = 0;
    std::atomic<std::int32_t> lag{0};
    bool catch_up = true;
    bool position_armed = false;
    float position = -1.0f;
    qvARPositionCallback position_callback = nullptr;
    bool position_fired = false;
    float seek_target = 0.0f;
    qvARStopTest saved_stop_test = nullptr;
    float timers[kQvARTimers] = {};
    float oldest_time = 0.0f;
    float newest_time = 0.0f;
    float replay_start = 0.0f;
    float last_duration = 0.0f;
    std::int32_t marked_time_ms = 0;
    // The last peak event recorded (qv_AR_RecordPeakEvent): its animation time and value.
    std::int32_t peak_time_ms = 0;
    float peak_value = 0.0f;
    bool peak_recorded = false;
    int command = 0;
    std::uint32_t command_argument = 0;
    char command_path[kQvARCommandPathChars + 1] = {};
    // Per step: for each (session type, object) the payload of the item chosen for a multi-frame step.
    std::map<std::pair<const qvARSessionType*, const void*>, const std::uint8_t*> object_map;
};

// The localised effect registry: an intrusive list (qv_LocalisedEffect.h).
struct LocalisedEffects {
    qvLocalisedEffectNode* first = nullptr;  // guarded by lock for the locked operations
    std::recursive_mutex lock;
    std::atomic<bool> suspended{false};
    std::atomic<std::uintptr_t> replayCurrent{0};
};

struct ReplaySession {
    Recorder recorder;
    Timing timing;
    Playback playback;
};

struct ReplayState {
    ReplaySession session;
    qvARHooks hooks = {};
    LocalisedEffects effects;
    // Counts the times every session type was freed at once (a shut-down, a second set-up): a kept type
    // pointer taken under another count names freed memory. Outside the session, which a shut-down resets.
    std::atomic<std::uint32_t> types_generation{0};
};

ReplayState& Replay();
// The session back to its starting values (the shut-down, once it has freed what the session holds).
void ResetReplaySession();

inline Recorder& AR() { return Replay().session.recorder; }
inline Timing& ARTiming() { return Replay().session.timing; }
inline Playback& ARPlayback() { return Replay().session.playback; }

inline int State() { return AR().state.load(std::memory_order_relaxed); }
inline bool HasRing() { return State() >= 2; }
inline bool Playing() { return AR().playing.load(std::memory_order_relaxed); }
inline bool Halted() { return AR().halted.load(std::memory_order_relaxed); }
inline float Speed() { return ARPlayback().speed.load(std::memory_order_relaxed); }
inline void SetSpeed(float speed) { ARPlayback().speed.store(speed, std::memory_order_relaxed); }

inline std::int32_t ReadI32(const std::uint8_t* at) {
    std::int32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
inline void WriteI32(std::uint8_t* at, std::int32_t v) { std::memcpy(at, &v, sizeof v); }
inline std::uint16_t ReadU16(const std::uint8_t* at) {
    std::uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
inline void* ReadObject(const std::uint8_t* at) {
    void* v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

inline std::uint32_t RoundUp4(std::uint32_t n) { return (n + 3u) & ~3u; }

// The bytes one item takes in a block: the object pointer (unless the type has none) and the payload.
std::uint32_t ItemBytes(const qvARSessionType* type, const std::uint8_t* item);

// The one walk over a block's items (the block's session type given): visit(object, payload) for each
// item in recorded order, the object null for types that record none. A visit that answers true stops the
// walk, which then answers true.
template <typename Visit>
bool ForEachBlockItem(const qvARSessionType* type, const std::uint8_t* block, Visit&& visit) {
    const bool has_object = (type->flags & kQvARNoObject) == 0;
    const int count = qv_AR_BlockItemCount(block);
    const std::uint8_t* at = block + 8;
    for (int i = 0; i < count; ++i) {
        void* object = has_object ? ReadObject(at) : nullptr;
        const std::uint8_t* payload = at + (has_object ? kQvARObjectBytes : 0u);
        at += ItemBytes(type, at);
        if (visit(object, payload)) return true;
    }
    return false;
}
// Empties the ring: head at base, no tail, wrap limit at the end, cursor at the head; drops the
// remembered boundary and frees retired session types.
void ResetRing();
// The replay side of clearing the ring: no command, not playing or halted, timers free.
void ResetPlaybackOnClear();
// The mechanics time in whole ms that walks measure from: the clock's frame time.
std::int32_t WalkStartTimeMs();
// The end check run after every stepping run: true when the cursor is not running into an end.
bool EndCheck();

}  // namespace qv_ar_internal
