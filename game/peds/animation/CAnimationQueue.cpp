/*
 * Hands a ped's animation requests on in the order they were pushed, out of a ring of slots. Push
 * writes at the write position and Pop advances the read position and makes the popped slot
 * current, while the unread count moves with both, as equal positions can mean an empty ring or a
 * full one. Clear drops the unread requests by moving the read position up to the write position,
 * and Release takes the animations out of the slots before it deletes the queue.
 */
#include "game/peds/animation/CAnimationQueue.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

namespace {

constexpr const char* kKindNames[kPedAnimationKindCount] = {
    "PED_ANIMATION_TYPE_INVALID",
    "PED_ANIMATION_TYPE_ANIMATION",
    "PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP",
    "PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP",
    "PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY",
    "PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_MOVING",
    "PED_ANIMATION_TYPE_TURN_AROUND",
    "PED_ANIMATION_TYPE_CURVE_ANIMATION",
    "PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING",
};

int Next(int index) { return (index + 1) % CAnimationQueue::kSlots; }

}  // namespace

const char* PedAnimationKind_Name(std::int32_t kind) {
    return kind >= 0 && kind < kPedAnimationKindCount ? kKindNames[kind] : "*PED_ANIMATION_TYPE_INVALID*";
}

AnimationRequest* CAnimationQueue::Peek() {
    return m_unread > 0 ? &m_entries[static_cast<std::size_t>(m_read)] : nullptr;
}

void CAnimationQueue::Push(const AnimationRequest& request) {
    if (m_unread == kSlots) {
        if (!m_overflowReported) {
            m_overflowReported = true;
            const std::int32_t oldest = m_entries[static_cast<std::size_t>(m_read)].kind;
            qv_Log("PEDS: animation queue full: the oldest request (%s) is dropped", PedAnimationKind_Name(oldest));
        }
        // With five unread and both positions at 2, the read position goes to 3, so the new
        // request takes slot 2 and becomes the newest.
        m_read = Next(m_read);
        --m_unread;
    }
    m_entries[static_cast<std::size_t>(m_write)] = request;
    m_write = Next(m_write);
    ++m_unread;
    // The unread requests run from the read position up to the write position, round the ring.
    QV_ASSERT(m_unread >= 1 && m_unread <= kSlots && (m_read + m_unread) % kSlots == m_write);
}

AnimationRequest* CAnimationQueue::Pop() {
    if (m_unread == 0) return nullptr;
    m_current = &m_entries[static_cast<std::size_t>(m_read)];
    m_read = Next(m_read);
    --m_unread;
    return m_current;
}

void CAnimationQueue::Clear() {
    m_read = m_write;
    m_unread = 0;
}

AnimationRequest* CAnimationQueue::PeekWriteSlot() {
    return m_unread > 0 ? &m_entries[static_cast<std::size_t>(m_write)] : nullptr;
}

void CAnimationQueue::Release() {
    for (AnimationRequest& entry : m_entries) entry.animation = nullptr;
    delete this;
}

CAnimationQueue& CAnimationQueue::operator=(const CAnimationQueue& other) {
    if (this == &other) return *this;
    m_write = other.m_write;
    m_read = other.m_read;
    m_unread = other.m_unread;
    m_overflowReported = other.m_overflowReported;
    m_entries = other.m_entries;
    // The current request is found again by its slot index; copied as it is, the pointer would
    // lead into the other queue's array.
    m_current = other.m_current ? &m_entries[static_cast<std::size_t>(other.m_current - other.m_entries.data())] : nullptr;
    return *this;
}
