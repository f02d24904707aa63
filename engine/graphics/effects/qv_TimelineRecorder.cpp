/*
 * Keeps one process-wide ring of recorded property values and finds the newest one for an owner
 * and key. A property first counts itself live and then asks for the recorder, because none is
 * made while the count is zero; the removal that brings the count back to zero deletes it. The
 * recorder pointer is used under the lock, while capacity and counters are atomics read without
 * it.
 */
#include "engine/graphics/effects/qv_TimelineRecorder.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"

namespace {

struct TimelineRecording {
    qvMutex lock;
    qvTimelineRecorder* recorder QV_GUARDED_BY(lock) = nullptr;  // owned; see the header for its life
    std::atomic<std::uint32_t> capacity{0};
    std::atomic<std::uint32_t> liveProperties{0};
    std::atomic<std::uint32_t> idCounter{0};
};

TimelineRecording g_recording;

}  // namespace

void qvTimelineRecorder::Record(const void* owner, std::uint32_t key, float value) {
    // The capacity is also 0 when the array could not be allocated, and the modulo below would
    // then divide by zero.
    if (m_capacity == 0) return;
    const std::uint32_t count = m_written.fetch_add(1, std::memory_order_relaxed) + 1;
    // With capacity 4, the fifth record has count 5 and lands in slot 0, over the oldest entry.
    qvTimelineEntry& entry = m_entries[(count - 1) % m_capacity];
    entry.owner = owner;
    entry.key = key;
    entry.value = value;
}

const qvTimelineEntry* qvTimelineRecorder::Find(const void* owner, std::uint32_t key) const {
    const std::uint32_t written = GetWriteCount();
    const std::uint32_t capacity = GetCapacity();
    // Written 6 with capacity 4 holds 4 entries, visited in slots 1, 0, 3, 2. An empty or
    // zero-capacity ring holds 0, which skips the loop and its modulo.
    const std::uint32_t held = written < capacity ? written : capacity;
    for (std::uint32_t back = 1; back <= held; ++back) {
        const qvTimelineEntry& entry = m_entries[(written - back) % capacity];
        if (entry.owner == owner && entry.key == key) return &entry;
    }
    return nullptr;
}

void qv_Timeline_SetRecorderCapacity(std::uint32_t capacity) {
    g_recording.capacity.store(capacity, std::memory_order_relaxed);
}

std::uint32_t qv_Timeline_GetRecorderCapacity() { return g_recording.capacity.load(std::memory_order_relaxed); }

void qv_Timeline_EnsureRecorder() {
    const std::uint32_t capacity = qv_Timeline_GetRecorderCapacity();
    if (capacity == 0) return;
    qvLockGuard<qvMutex> hold(g_recording.lock);
    // Tested under the lock, so two callers cannot both make a recorder.
    if (g_recording.recorder || g_recording.liveProperties.load(std::memory_order_relaxed) == 0) return;
    g_recording.recorder = new qvTimelineRecorder(capacity);
}

bool qv_Timeline_HasRecorder() {
    qvLockGuard<qvMutex> hold(g_recording.lock);
    return g_recording.recorder != nullptr;
}

void qv_Timeline_Record(const void* owner, std::uint32_t key, float value) {
    qvLockGuard<qvMutex> hold(g_recording.lock);
    if (g_recording.recorder) g_recording.recorder->Record(owner, key, value);
}

bool qv_Timeline_Find(const void* owner, std::uint32_t key, float* out) {
    QV_ASSERT_MSG(out, "qv_Timeline_Find needs its number");
    qvLockGuard<qvMutex> hold(g_recording.lock);
    // The entry points into the ring, so its value is copied out before the lock is released.
    const qvTimelineEntry* entry = g_recording.recorder ? g_recording.recorder->Find(owner, key) : nullptr;
    if (!entry) return false;
    *out = entry->value;
    return true;
}

void qv_Timeline_AddLiveProperty() { g_recording.liveProperties.fetch_add(1, std::memory_order_relaxed); }

void qv_Timeline_RemoveLiveProperty() {
    qvLockGuard<qvMutex> hold(g_recording.lock);
    // fetch_sub returns the count before the step: 1 means the last property has gone.
    if (g_recording.liveProperties.fetch_sub(1, std::memory_order_relaxed) != 1) return;
    delete g_recording.recorder;
    g_recording.recorder = nullptr;
}

std::uint32_t qv_Timeline_GetLiveProperties() { return g_recording.liveProperties.load(std::memory_order_relaxed); }

// Ids start at 1: 0 stays "no id" (a property made, not copied).
std::uint32_t qv_Timeline_NextPropertyId() { return g_recording.idCounter.fetch_add(1, std::memory_order_relaxed) + 1; }
