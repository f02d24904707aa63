// Data channels: named values that game code publishes on an effect instance ("skid_factor",
// "emit_direction", ...) so that modifier channels can drive particle parameters from them, and the
// process-wide sample ring that keeps the values modifiers consumed, frame by frame, so that an action
// replay shows the same effects.
//
// A record (QV::VFXDataChannel) points at the publisher's one or three floats (not owned), carries an id
// that is never 0, the CRC-32 of its name, the parameter it drives without a subscription (0..17, 18 for
// none) and a changed flag. Records that are not "unrecorded" count as live; while any is live and the
// capacity is not 0 the ring is in use.
//
// The ring holds (id, frame) entries with a float each; id 0 marks the start of a frame. Each frame's
// entries are its marker followed by its samples in recording order, so the positions form one run, or
// two once the write counter passed the capacity (positions 0..k-1 the newer, k..capacity-1 the older,
// k = counter mod capacity), each ascending by frame. A frame in which nothing was recorded leaves no
// marker of its own: the next frame's marker replaces it. When the frame number goes back the ring starts
// again at position 0.
//
//   entry: id (u32, 0 = frame marker) | frame (u32)        value: f32 (0 for markers)
//
// Life: the ring's memory is made once per VFX session, on first use, and freed only at the VFX shutdown
// (qv_VFXDataChannel_Shutdown), after the effects' jobs are done. The release of the last live record
// empties it (counter 0, last marked frame 0) instead of deleting it: particle jobs may still be pushing
// into it or reading it.
//
// Threads: ids, the live count, the write counter and the changed flags are atomic (records are made and
// released by game code while modifiers consume and push on the workers); the frame advance runs on the
// VFX update before the frame's jobs are submitted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/system/memory/qv_ClearMemory.h"

namespace QV {

struct VFXDataChannelEntry {
    std::uint32_t id = 0;  // 0: the marker of its frame
    std::uint32_t frame = 0;
};

class VFXDataChannelRing {
public:
    static constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

    explicit VFXDataChannelRing(std::uint32_t capacity);

    // Appends at the next position (any thread).
    void Push(std::uint32_t id, std::uint32_t frame, float value);
    // Rewrites the entry at position (ignored at or past the capacity).
    void Overwrite(std::uint32_t position, std::uint32_t id, std::uint32_t frame);
    // The position of the entry (id, frame), searched in the newer run and then, once the ring wrapped,
    // the older one; kNotFound when neither holds it. Exact for markers (the first entry of their frame).
    std::uint32_t Find(std::uint32_t id, std::uint32_t frame) const;
    // Back to empty (the counter to 0).
    void Reset() { m_written.store(0, std::memory_order_release); }

    std::uint32_t Capacity() const { return m_capacity; }
    // Entries appended since the last reset. Kept 64-bit: a 32-bit counter wrapping with a capacity that is
    // no power of two would break the position sequence.
    std::uint64_t Written() const { return m_written.load(std::memory_order_acquire); }
    std::uint32_t CurrentPosition() const { return static_cast<std::uint32_t>(Written() % m_capacity); }
    // The last written position (0 while empty).
    std::uint32_t NewestPosition() const;
    const VFXDataChannelEntry& EntryAt(std::uint32_t position) const { return m_entries[position]; }
    float ValueAt(std::uint32_t position) const { return m_values[position]; }
    // Test set-up: the counter as if that many entries had been appended.
    void SetWritten(std::uint64_t written) { m_written.store(written, std::memory_order_release); }

private:
    // Lower bound of (frame, id) in [first, last).
    std::uint32_t Search(std::uint32_t first, std::uint32_t last, std::uint32_t id, std::uint32_t frame) const;

    std::uint32_t m_capacity;
    // Zeroed on the heap: a ring costs the pages it has reached, not its whole capacity.
    ZeroedArray<VFXDataChannelEntry> m_entries;
    ZeroedArray<float> m_values;
    std::atomic<std::uint64_t> m_written{0};
};

class VFXDataChannel {
public:
    static constexpr std::int32_t kNoParameter = 18;

    // A record of one or three components (the publisher's floats, which it keeps valid while the record
    // exists); counts as live.
    VFXDataChannel(std::uint32_t nameKey, const float* values, std::int32_t defaultParameter,
                   std::uint32_t components = 1);
    // A new id, everything else copied; live unless the source is unrecorded.
    VFXDataChannel(const VFXDataChannel& other);
    VFXDataChannel& operator=(const VFXDataChannel&) = delete;
    // Releases the record unless its owner did.
    ~VFXDataChannel();

    // The owner is done with the record: it stops counting as live (the last live one empties the ring).
    // Once only.
    void Release();
    // The flag set when the first value is not 0 (NaN counts as not 0), else cleared.
    void MarkChanged();
    // Takes the flag (atomically, leaving 0); when it was set, no replay frame is given (null), the record
    // has one component and the ring is in use, the first value is pushed as a sample of the last marked
    // frame. Whether the flag was set.
    bool ConsumeChanged(const std::uint32_t* replayFrame);
    // The value recorded for the frame, or 0; without a ring in use the current first value of an
    // unrecorded record and 0 for the others.
    float ReadSample(std::uint32_t frame) const;

    std::uint32_t GetId() const { return m_id; }
    std::uint32_t GetNameKey() const { return m_nameKey; }
    std::uint32_t GetComponentCount() const { return m_components; }
    std::int32_t GetDefaultParameter() const { return m_defaultParameter; }
    const float* GetValues() const { return m_values; }
    void SetValues(const float* values) { m_values = values; }
    // The publisher is done with its floats: the record keeps a copy of their current values (or zeros,
    // when they may be gone already) and reads that from now on (until SetValues points it at new ones).
    void HoldValues(bool keepLast);
    bool IsChanged() const { return m_changed.load(std::memory_order_relaxed) != 0; }
    bool IsUnrecorded() const { return m_unrecorded; }

private:
    float First() const { return m_values ? m_values[0] : 0.0f; }

    std::uint32_t m_id;
    const float* m_values;
    float m_held[3] = {};  // the copy HoldValues keeps
    std::uint32_t m_components;
    std::int32_t m_defaultParameter;
    std::uint32_t m_nameKey;
    std::atomic<std::int32_t> m_changed{0};
    bool m_unrecorded = false;
    bool m_released = false;
};

}  // namespace QV

// A new record id: from 1, never 0.
std::uint32_t qv_VFXDataChannel_NewId();
// Puts the ring in use (made on first use) when the capacity is not 0, it is not in use and records live.
void qv_VFXDataChannel_EnsureRing();
// The VFX update's step at the start of every update, with the VFX frame number (see the file comment).
void qv_VFXDataChannel_AdvanceFrame(std::uint32_t frame);
// The ring's capacity: three quarters (rounded down) of the engine's replay recording size (VFX start-up).
void qv_VFXDataChannel_SetCapacity(std::uint32_t replayBytes);
std::uint32_t qv_VFXDataChannel_GetCapacity();
// The ring in use, or null.
QV::VFXDataChannelRing* qv_VFXDataChannel_GetRing();
std::uint32_t qv_VFXDataChannel_GetLastMarkedFrame();
std::int32_t qv_VFXDataChannel_GetLiveCount();
// Test set-up: the id counter's value.
void qv_VFXDataChannel_SetIdCounter(std::uint32_t value);
// VFX shutdown (the effects' jobs done): the ring's memory freed, the state back to its start (ids keep
// counting).
void qv_VFXDataChannel_Shutdown();
