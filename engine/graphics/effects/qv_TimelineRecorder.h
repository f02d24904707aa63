// The timeline recorder: a process-wide ring of (owner, key, value) entries into which the float timeline
// properties record their value changes, so that a value can be read back later for the same owner and
// key. Each record takes the next slot of an atomic write counter (modulo the capacity), so properties on
// several threads record without waiting for each other; a slot being overwritten while it is read gives
// one stale value, never a torn ring.
//
// Life: the recorder exists only while recording is asked for (a capacity above 0) and at least one
// recordable property is live. The properties drive it: a property copy counts itself live and makes the
// recorder on demand (qv_Timeline_EnsureRecorder); the last live property to go deletes it. The record
// holding it is constant-initialised and has no destructor, so properties destroyed at process exit
// still find it.
//
// Threads: making and deleting the recorder, recording and finding hold the recording lock; the write
// counter inside the recorder is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/system/memory/qv_ClearMemory.h"

struct qvTimelineEntry {
    const void* owner = nullptr;
    std::uint32_t key = 0;
    float value = 0.0f;
};

class qvTimelineRecorder {
public:
    explicit qvTimelineRecorder(std::uint32_t capacity)
        : m_entries(QV::qv_MakeZeroedArray<qvTimelineEntry>(capacity)), m_capacity(m_entries ? capacity : 0) {}

    // Appends an entry in slot (count - 1) modulo the capacity, count being the incremented write count.
    void Record(const void* owner, std::uint32_t key, float value);
    // The latest entry of the owner and key among those the ring still holds, searching back from the
    // newest; null when there is none.
    const qvTimelineEntry* Find(const void* owner, std::uint32_t key) const;
    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint32_t GetWriteCount() const { return m_written.load(std::memory_order_relaxed); }

private:
    // Zeroed on the heap: the ring costs the pages its records have reached, not its whole capacity.
    QV::ZeroedArray<qvTimelineEntry> m_entries;
    std::uint32_t m_capacity;
    std::atomic<std::uint32_t> m_written{0};
};

// The capacity of the recorder made on demand; 0 (the default, and after the VFX shut-down) records nothing.
// The VFX start-up sets it to the data channels' ring capacity.
void qv_Timeline_SetRecorderCapacity(std::uint32_t capacity);
std::uint32_t qv_Timeline_GetRecorderCapacity();
// With a capacity, no recorder and at least one live property: makes the recorder with that capacity.
void qv_Timeline_EnsureRecorder();
// Whether a recorder exists now.
bool qv_Timeline_HasRecorder();
// Records into the recorder; nothing without one.
void qv_Timeline_Record(const void* owner, std::uint32_t key, float value);
// The latest recorded value of the owner and key into *out: false, *out untouched, without a recorder
// or without such an entry.
bool qv_Timeline_Find(const void* owner, std::uint32_t key, float* out);
// The live recordable properties: a copy that is not static adds one; its destruction removes it and
// the last one deletes the recorder.
void qv_Timeline_AddLiveProperty();
void qv_Timeline_RemoveLiveProperty();
std::uint32_t qv_Timeline_GetLiveProperties();
// The next property id of the process: 1, 2, ...
std::uint32_t qv_Timeline_NextPropertyId();
