// A ped's queue of animation requests: what its animation manager asks the low-level animation to play
// next (a turn and the animation after it, at most two in normal play), in a ring of five slots.
//
// A request holds the animation (owned by the ped type's animation files), how it is blended in, where it
// heads and the effective flags. The entry last popped stays current, and readable in its slot, until the
// slot is written again.
//
// A push into a full ring drops the oldest unread request (logged once per queue) instead of overwriting it
// and leaving the ring reading as empty, which would lose every request in it.
//
// Threads: the ped's update (one ped per job); no lock.
#pragma once

#include <array>
#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"

class qvAnimation;
class CLuaPedOnFrame;

// The kinds of request; the names are the ones the low-level animation reports.
enum PedAnimationKind : std::int32_t {
    PED_ANIMATION_TYPE_INVALID = 0,
    PED_ANIMATION_TYPE_ANIMATION = 1,
    PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP = 2,
    PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP = 3,
    PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY = 4,
    PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_MOVING = 5,
    PED_ANIMATION_TYPE_TURN_AROUND = 6,
    PED_ANIMATION_TYPE_CURVE_ANIMATION = 7,
    PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING = 8,
};
inline constexpr int kPedAnimationKindCount = 9;
// "PED_ANIMATION_TYPE_<kind>", or "*PED_ANIMATION_TYPE_INVALID*" for a number outside the kinds.
const char* PedAnimationKind_Name(std::int32_t kind);

// One request (in memory only; copied by value).
struct AnimationRequest {
    qvAnimation* animation = nullptr;  // not owned
    std::int32_t kind = PED_ANIMATION_TYPE_INVALID;
    float blendTime = 0.0f;            // seconds; 0: no blend
    bool restart = false;              // the caller forced a restart of an animation already playing
    qvV3 targetPoint{};                // the world point the animation heads for
    qvV3 direction{};                  // the facing wanted at its end
    const CLuaPedOnFrame* onFrame = nullptr;  // the entry's on-frame action, or null
    std::uint32_t flags = 0;           // the effective animation flags
    const void* faceObject = nullptr;  // a turn only: the lump (QV::Lump) the ped turns to face, or null
};

class IAnimationQueue {
public:
    virtual ~IAnimationQueue() = default;
    // The next unread request, or null when there is none.
    virtual AnimationRequest* Peek() = 0;
    virtual void Push(const AnimationRequest& request) = 0;
    // The next unread request, which becomes the current one; null when there is none.
    virtual AnimationRequest* Pop() = 0;
    virtual AnimationRequest* GetCurrent() = 0;
    // Drops every unread request; the current one stays.
    virtual void Clear() = 0;
    // The slot the next push fills; null when nothing is unread.
    virtual AnimationRequest* PeekWriteSlot() = 0;
    // The current request's target point, or null without a current request.
    virtual const qvV3* GetCurrentTarget() = 0;
    // Forgets the animations of every slot and deletes the queue.
    virtual void Release() = 0;
};

class CAnimationQueue : public IAnimationQueue {
public:
    static constexpr int kSlots = 5;

    CAnimationQueue() = default;
    // A copy (a ped's state snapshot) whose current request is the copy's own slot of the same index.
    CAnimationQueue(const CAnimationQueue& other) { *this = other; }
    CAnimationQueue& operator=(const CAnimationQueue& other);

    AnimationRequest* Peek() override;
    void Push(const AnimationRequest& request) override;
    AnimationRequest* Pop() override;
    AnimationRequest* GetCurrent() override { return m_current; }
    void Clear() override;
    AnimationRequest* PeekWriteSlot() override;
    const qvV3* GetCurrentTarget() override { return m_current ? &m_current->targetPoint : nullptr; }
    void Release() override;

    int GetUnreadCount() const { return m_unread; }
    const AnimationRequest& GetSlot(int index) const {
        QV_ASSERT(index >= 0 && index < kSlots);
        return m_entries[static_cast<std::size_t>(index)];
    }

private:
    int m_write = 0;
    int m_read = 0;
    int m_unread = 0;  // 0..kSlots: a full ring is not an empty one
    bool m_overflowReported = false;
    AnimationRequest* m_current = nullptr;
    std::array<AnimationRequest, kSlots> m_entries{};
};
