// Data channel records and the replay sample ring.
#include "engine/graphics/effects/qv_VFXDataChannel.h"

#include <new>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Three quarters of the replay recording size make the ring's capacity.
constexpr std::uint64_t kCapacityShareNumerator = 3;
constexpr std::uint64_t kCapacityShareDenominator = 4;

// A record sees the ring only through inUse; when live falls to 0 the flag drops, but the pointer
// stays for the next use.
struct DataChannelState {
    std::atomic<std::uint32_t> ids{0};
    std::atomic<std::int32_t> live{0};
    std::atomic<std::uint32_t> capacity{0};
    // Made once per session and never replaced while the effects run; inUse is whether records see it.
    std::atomic<QV::VFXDataChannelRing*> ring{nullptr};
    std::atomic<bool> inUse{false};
    std::atomic<std::uint32_t> lastMarkedFrame{0};
};

// Built on the first call, so a record made during static initialisation finds it ready.
DataChannelState& State() {
    static DataChannelState state;
    return state;
}

QV::VFXDataChannelRing* RingInUse() {
    DataChannelState& state = State();
    return state.inUse.load(std::memory_order_acquire) ? state.ring.load(std::memory_order_acquire) : nullptr;
}

// Orders by frame, then by id, so a marker (id 0) comes first in its frame: frame 7 id 9, frame 8
// id 0, frame 8 id 3.
bool Before(const QV::VFXDataChannelEntry& entry, std::uint32_t id, std::uint32_t frame) {
    return entry.frame != frame ? entry.frame < frame : entry.id < id;
}

}  // namespace

namespace QV {

// ---- The ring ---------------------------------------------------------------------------------------------

VFXDataChannelRing::VFXDataChannelRing(std::uint32_t capacity)
    : m_capacity(capacity > 0 ? capacity : 1),
      m_entries(qv_MakeZeroedArray<VFXDataChannelEntry>(m_capacity)),
      m_values(qv_MakeZeroedArray<float>(m_capacity)) {
    // A null array becomes an exception, so the methods can index both arrays without checking.
    if (!m_entries || !m_values) throw std::bad_alloc();
}

// The count keeps rising past the capacity and its remainder picks the slot. With capacity 4 and 5
// entries written, the next lands at position 1, over the oldest one. The atomic add gives
// concurrent callers separate counts.
void VFXDataChannelRing::Push(std::uint32_t id, std::uint32_t frame, float value) {
    const auto position = static_cast<std::uint32_t>(m_written.fetch_add(1, std::memory_order_acq_rel) % m_capacity);
    m_entries[position] = VFXDataChannelEntry{id, frame};
    m_values[position] = value;
}

// Changes only the entry; the value beside it and the written count stay as they are.
void VFXDataChannelRing::Overwrite(std::uint32_t position, std::uint32_t id, std::uint32_t frame) {
    if (position >= m_capacity) return;
    m_entries[position] = VFXDataChannelEntry{id, frame};
}

// An empty ring also gives 0, so check Written() before trusting the entry there.
std::uint32_t VFXDataChannelRing::NewestPosition() const {
    const std::uint64_t written = Written();
    return written == 0 ? 0u : static_cast<std::uint32_t>((written - 1) % m_capacity);
}

// Lower bound over [first, last): returns the first position not before the key, or last if there
// is none. The range must be sorted as Before orders it.
std::uint32_t VFXDataChannelRing::Search(std::uint32_t first, std::uint32_t last, std::uint32_t id,
                                         std::uint32_t frame) const {
    while (first < last) {
        const std::uint32_t middle = first + (last - first) / 2;
        if (Before(m_entries[middle], id, frame)) {
            first = middle + 1;
        } else {
            last = middle;
        }
    }
    return first;
}

// Once wrapped, the ring is two sorted runs split at k. With capacity 4 and 6 written, k is 2:
// positions 0 and 1 hold the newest entries, 2 and 3 the older ones. A marker lookup needs only
// the frames to rise, as id 0 sorts first in its frame.
std::uint32_t VFXDataChannelRing::Find(std::uint32_t id, std::uint32_t frame) const {
    const std::uint64_t written = Written();
    const bool wrapped = written >= m_capacity;
    const std::uint32_t k = wrapped ? static_cast<std::uint32_t>(written % m_capacity)
                                    : static_cast<std::uint32_t>(written);
    // Search returns an insertion point, so the entry must still be compared, and only after
    // checking that it lies inside the run.
    const auto matches = [&](std::uint32_t at, std::uint32_t end) {
        return at < end && m_entries[at].id == id && m_entries[at].frame == frame;
    };
    const std::uint32_t newer = Search(0, k, id, frame);
    if (matches(newer, k)) return newer;
    if (wrapped) {
        const std::uint32_t older = Search(k, m_capacity, id, frame);
        if (matches(older, m_capacity)) return older;
    }
    return kNotFound;
}

// ---- Records ----------------------------------------------------------------------------------------------

VFXDataChannel::VFXDataChannel(std::uint32_t nameKey, const float* values, std::int32_t defaultParameter,
                               std::uint32_t components)
    : m_id(qv_VFXDataChannel_NewId()),
      m_values(values),
      m_components(components == 3 ? 3u : 1u),
      m_defaultParameter(defaultParameter),
      m_nameKey(nameKey) {
    // Counted first, because EnsureRing does nothing while live is 0.
    State().live.fetch_add(1, std::memory_order_acq_rel);
    qv_VFXDataChannel_EnsureRing();
}

VFXDataChannel::VFXDataChannel(const VFXDataChannel& other)
    : m_id(qv_VFXDataChannel_NewId()),
      m_values(other.m_values),
      m_components(other.m_components),
      m_defaultParameter(other.m_defaultParameter),
      m_nameKey(other.m_nameKey),
      m_changed(other.m_changed.load(std::memory_order_relaxed)),
      m_unrecorded(other.m_unrecorded) {
    // The copied pointer would lead into the other record's own storage and dangle once that
    // record is gone, so the copy holds its own values. Outside values stay shared.
    if (other.m_values == other.m_held) {
        std::copy(std::begin(other.m_held), std::end(other.m_held), std::begin(m_held));
        m_values = m_held;
    }
    // Must mirror Release, which lowers the count only for recorded channels.
    if (!m_unrecorded) State().live.fetch_add(1, std::memory_order_acq_rel);
    qv_VFXDataChannel_EnsureRing();
}

VFXDataChannel::~VFXDataChannel() { Release(); }

// Moves the record off the caller's storage, which may then go away. A second call changes
// nothing, so values already held are not zeroed by a later keepLast of false.
void VFXDataChannel::HoldValues(bool keepLast) {
    if (!m_values || m_values == m_held) return;
    if (keepLast) std::copy(m_values, m_values + m_components, m_held);
    else std::fill(std::begin(m_held), std::end(m_held), 0.0f);
    m_values = m_held;
}

// May run before the destructor calls it again; m_released keeps live from being lowered twice.
void VFXDataChannel::Release() {
    if (m_released) return;
    m_released = true;
    if (m_unrecorded) return;
    DataChannelState& state = State();
    // fetch_sub returns the old count, so just the caller that brings it to 0 goes on.
    if (state.live.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0) return;
    // The last live record: the ring is emptied, not freed (jobs may still use it).
    if (state.inUse.exchange(false, std::memory_order_acq_rel)) {
        if (VFXDataChannelRing* ring = state.ring.load(std::memory_order_acquire)) ring->Reset();
    }
    state.lastMarkedFrame.store(0, std::memory_order_release);
}

// Looks at the first component alone. Zero also clears a change that is still pending.
void VFXDataChannel::MarkChanged() {
    const float first = First();
    m_changed.store(first != 0.0f || std::isnan(first) ? 1 : 0, std::memory_order_release);
}

// The exchange hands a change to one caller only. The sample is filed under the last marked frame,
// so AdvanceFrame has to run before it for ReadSample to find it behind that frame's marker.
// Replayed and three-component channels report the change without recording.
bool VFXDataChannel::ConsumeChanged(const std::uint32_t* replayFrame) {
    const bool changed = m_changed.exchange(0, std::memory_order_acq_rel) == 1;
    if (changed && !replayFrame && m_components == 1) {
        if (VFXDataChannelRing* ring = RingInUse())
            ring->Push(m_id, State().lastMarkedFrame.load(std::memory_order_acquire), First());
    }
    return changed;
}

// Finds the frame's marker, then walks forward to this record's id. With the marker at 5 and ids 4
// and 9 behind it, id 9 is read from position 7. If an id was pushed twice in a frame, the earlier
// sample wins. No sample reads as 0.
float VFXDataChannel::ReadSample(std::uint32_t frame) const {
    const VFXDataChannelRing* ring = RingInUse();
    if (!ring) return m_unrecorded ? First() : 0.0f;
    std::uint32_t position = ring->Find(0, frame);
    if (position == VFXDataChannelRing::kNotFound) return 0.0f;
    // One pass at most, and only over written entries.
    const std::uint64_t written = ring->Written();
    const std::uint64_t bound = written < ring->Capacity() ? written : ring->Capacity();
    for (std::uint64_t step = 1; step < bound; ++step) {
        position = position + 1 == ring->Capacity() ? 0 : position + 1;
        const VFXDataChannelEntry& entry = ring->EntryAt(position);
        // An entry of another frame ends this frame's run.
        if (entry.frame != frame) return 0.0f;
        if (entry.id == m_id) return ring->ValueAt(position);
    }
    return 0.0f;
}

}  // namespace QV

// ---- Process-wide -----------------------------------------------------------------------------------------

std::uint32_t qv_VFXDataChannel_NewId() {
    std::atomic<std::uint32_t>& ids = State().ids;
    std::uint32_t raised = ids.fetch_add(1, std::memory_order_relaxed) + 1;
    // The raised value 1 would give id 0 (a marker's): skip it, also after the counter wrapped.
    if (raised == 1) raised = ids.fetch_add(1, std::memory_order_relaxed) + 1;
    // From a counter of 0, the raises give 1 and then 2, so the first id is 1.
    return raised - 1;
}

// Can be called at any time: it acts only when a capacity is set, a record is live and the ring is
// not yet in use.
void qv_VFXDataChannel_EnsureRing() {
    DataChannelState& state = State();
    const std::uint32_t capacity = state.capacity.load(std::memory_order_acquire);
    if (capacity == 0 || state.inUse.load(std::memory_order_acquire) ||
        state.live.load(std::memory_order_acquire) <= 0)
        return;
    QV::VFXDataChannelRing* ring = state.ring.load(std::memory_order_acquire);
    if (!ring) {
        auto made = std::make_unique<QV::VFXDataChannelRing>(capacity);
        // If another thread stored its ring first, the failed exchange loads that one into ring,
        // and made frees the spare.
        if (state.ring.compare_exchange_strong(ring, made.get(), std::memory_order_acq_rel)) ring = made.release();
    }
    // Only the caller that switches the ring on empties it, which drops samples left from an
    // earlier use.
    if (!state.inUse.exchange(true, std::memory_order_acq_rel)) ring->Reset();
}

// Opens a frame by writing its marker, behind which the frame's samples follow. Repeating the same
// frame does nothing.
void qv_VFXDataChannel_AdvanceFrame(std::uint32_t frame) {
    QV::VFXDataChannelRing* ring = RingInUse();
    DataChannelState& state = State();
    const std::uint32_t last = state.lastMarkedFrame.load(std::memory_order_acquire);
    if (!ring || frame == last) return;
    if (last > frame) ring->Reset();  // frames went back: start again at position 0
    state.lastMarkedFrame.store(frame, std::memory_order_release);
    const std::uint64_t written = ring->Written();
    if (written > 0) {
        const QV::VFXDataChannelEntry& newest = ring->EntryAt(ring->NewestPosition());
        if (newest.id == 0 && newest.frame == frame) return;
    }
    const std::uint32_t k = ring->CurrentPosition();
    if (k != 0) {
        const QV::VFXDataChannelEntry& previous = ring->EntryAt(k - 1);
        // If the previous frame's marker is still the last entry, that frame took no samples and
        // its marker is moved on: frame 10's becomes frame 11's. A jump from 10 to 13 pushes a new
        // marker instead.
        if (previous.id == 0 && previous.frame == frame - 1) {
            ring->Overwrite(k - 1, 0, frame);  // an empty frame leaves no marker of its own
            return;
        }
    }
    ring->Push(0, frame, 0.0f);
}

// The product is formed in 64 bits, since three times a 32-bit size can overflow. 1000 gives 750
// entries; 1 gives 0, which keeps EnsureRing from making a ring. A ring already made keeps its
// size.
void qv_VFXDataChannel_SetCapacity(std::uint32_t replayBytes) {
    State().capacity.store(static_cast<std::uint32_t>(static_cast<std::uint64_t>(replayBytes) *
                                                      kCapacityShareNumerator / kCapacityShareDenominator),
                           std::memory_order_release);
}

std::uint32_t qv_VFXDataChannel_GetCapacity() { return State().capacity.load(std::memory_order_acquire); }
// Null while the ring is out of use, even if its memory still exists.
QV::VFXDataChannelRing* qv_VFXDataChannel_GetRing() { return RingInUse(); }
std::uint32_t qv_VFXDataChannel_GetLastMarkedFrame() { return State().lastMarkedFrame.load(std::memory_order_acquire); }
std::int32_t qv_VFXDataChannel_GetLiveCount() { return State().live.load(std::memory_order_acquire); }
void qv_VFXDataChannel_SetIdCounter(std::uint32_t value) { State().ids.store(value, std::memory_order_relaxed); }

// Unlike Release, this frees the ring, on return, so no job may still hold a pointer to it. inUse
// drops first, so new lookups get null. With the capacity at 0, no ring is made until SetCapacity
// runs again.
void qv_VFXDataChannel_Shutdown() {
    DataChannelState& state = State();
    state.inUse.store(false, std::memory_order_release);
    const std::unique_ptr<QV::VFXDataChannelRing> freed(state.ring.exchange(nullptr, std::memory_order_acq_rel));
    state.lastMarkedFrame.store(0, std::memory_order_release);
    state.capacity.store(0, std::memory_order_release);
}
