/*
 * Records a checkpoint's display change as a small payload and plays it back through
 * Checkpoint_SetDisplayState. One session type, held in an atomic pointer, links the two halves:
 * registration publishes it, recording reads it, and playback arrives through the function handed
 * over at registration.
 */
#include "game/levels/accessories/CheckpointReplay.h"

#include <atomic>
#include <mutex>

#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/levels/accessories/IAccessoryTrack.h"
#include "game/levels/accessories/CCheckpoint.h"

namespace {

// Undone by playing the item backwards.
constexpr int kQvCheckpointReverseByApply = 0x1;

// Readers load this pointer without the lock; the mutex below only orders registering and
// unregistering against each other.
std::atomic<qvARSessionType*> g_type{nullptr};
std::mutex g_registration;

// The object of a record is one of the current track's checkpoints, or nothing to play.
CCheckpoint* LiveCheckpoint(void* object) {
    const IAccessoryTrack* track = IAccessoryTrack::GetCurrent();
    if (!track || !object) return nullptr;
    for (const auto& checkpoint : track->GetCheckpoints()) {
        // The recorded object is compared as a bare address and never dereferenced, since its
        // checkpoint may be gone by now.
        if (checkpoint.get() == object) return checkpoint.get();
    }
    return nullptr;
}

void QvPlayCheckpointItem(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    CCheckpoint* checkpoint = LiveCheckpoint(object);
    if (!checkpoint || !payload) return;
    // Either sign alone selects the old state; the two do not cancel, so a negative direction at a
    // negative speed still plays backwards.
    const bool backwards = direction < 0.0f || qv_AR_GetReplaySpeed() < 0.0f;
    Checkpoint_PlayChange(*checkpoint, static_cast<const std::uint8_t*>(payload), backwards);
}

}  // namespace

qvARSessionType* Checkpoint_RegisterReplayType() {
    if (qvARSessionType* type = g_type.load(std::memory_order_acquire)) return type;
    std::lock_guard<std::mutex> hold(g_registration);
    // Another thread may have registered the type between the first load and the lock, so it is
    // looked up again before a second registration could happen.
    if (qvARSessionType* type = g_type.load(std::memory_order_relaxed)) return type;
    qvARSessionType* type = qv_AR_RegisterSessionType(kCheckpointReplayBytes, nullptr, nullptr, QvPlayCheckpointItem, 0,
                                                      kQvCheckpointReverseByApply, nullptr, kCheckpointReplayName,
                                                      kCheckpointReplayWindowMs);
    g_type.store(type, std::memory_order_release);
    return type;
}

void Checkpoint_UnregisterReplayType() {
    std::lock_guard<std::mutex> hold(g_registration);
    if (qvARSessionType* type = g_type.exchange(nullptr, std::memory_order_acq_rel)) qv_AR_UnregisterSessionType(type);
}

qvARSessionType* Checkpoint_GetReplayType() { return g_type.load(std::memory_order_acquire); }

// Only the low byte of each state is kept, so states must lie in 0 to 255 to come back unchanged.
void Checkpoint_RecordChange(CCheckpoint& checkpoint, std::int32_t oldState, std::int32_t newState) {
    qvARSessionType* type = Checkpoint_GetReplayType();
    if (!type) return;
    // The recorder stores whole 4-byte words: the two bytes and two of padding.
    const std::uint8_t payload[4] = {static_cast<std::uint8_t>(oldState), static_cast<std::uint8_t>(newState), 0, 0};
    qv_AR_RecordEvent(type, &checkpoint, payload);
}

void Checkpoint_PlayChange(CCheckpoint& checkpoint, const std::uint8_t* payload, bool backwards) {
    QV_ASSERT_MSG(payload, "Checkpoint_PlayChange needs its payload");
    // A change from 1 to 2 is stored as 1, 2, 0, 0: forwards sets 2, backwards sets 1.
    Checkpoint_SetDisplayState(checkpoint, payload[backwards ? 0 : 1]);
}
