// The ped's animation queue: the ring's order, what clearing keeps, the overflow that drops the oldest
// request instead of losing all of them, and the release.
#include <gtest/gtest.h>

#include "game/peds/animation/CAnimationQueue.h"
#include "support/system/log_capture.h"

namespace {

// The animation pointer is an invented address, 0x1000 plus the kind, so it is not null and
// differs from kind to kind. Nothing in these tests may read through it. The x of the target point
// tells requests apart.
AnimationRequest Request(std::int32_t kind, float x) {
    AnimationRequest r;
    r.kind = kind;
    r.targetPoint = {x, 0.0f, 0.0f};
    r.animation = reinterpret_cast<qvAnimation*>(static_cast<std::uintptr_t>(0x1000 + kind));
    return r;
}

TEST(AnimationQueue, PushesComeBackInOrderAndThePoppedOneStaysCurrent) {
    CAnimationQueue queue;
    EXPECT_EQ(queue.Peek(), nullptr);
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_EQ(queue.GetCurrent(), nullptr);
    EXPECT_EQ(queue.GetCurrentTarget(), nullptr);
    EXPECT_EQ(queue.PeekWriteSlot(), nullptr) << "nothing unread";
    // Around the ring twice: five at a time fill it without losing one.
    for (int round = 0; round < 2; ++round) {
        // With five slots the kinds run from 1 to 5 while x runs from 0 to 4, so request k carries
        // kind k + 1 and x = k.
        for (int k = 0; k < CAnimationQueue::kSlots; ++k) queue.Push(Request(k + 1, static_cast<float>(k)));
        for (int k = 0; k < CAnimationQueue::kSlots; ++k) {
            ASSERT_EQ(queue.Peek()->kind, k + 1);
            AnimationRequest* popped = queue.Pop();
            ASSERT_NE(popped, nullptr);
            EXPECT_EQ(popped->kind, k + 1);
            // This compares addresses, not contents: popping hands out the same slot that
            // GetCurrent reports.
            EXPECT_EQ(queue.GetCurrent(), popped);
            EXPECT_EQ(queue.GetCurrentTarget()->x, static_cast<float>(k));
        }
        EXPECT_EQ(queue.Pop(), nullptr);
        EXPECT_EQ(queue.GetCurrent()->kind, CAnimationQueue::kSlots) << "the last popped stays current";
    }
}

TEST(AnimationQueue, ClearingDropsTheUnreadAndKeepsTheCurrent) {
    CAnimationQueue queue;
    queue.Push(Request(PED_ANIMATION_TYPE_TURN_AROUND, 1.0f));
    queue.Push(Request(PED_ANIMATION_TYPE_CURVE_ANIMATION, 2.0f));
    // The address is kept so that the check after Clear proves the current request was not moved.
    AnimationRequest* turn = queue.Pop();
    ASSERT_NE(queue.PeekWriteSlot(), nullptr);
    queue.Clear();
    EXPECT_EQ(queue.Peek(), nullptr);
    EXPECT_EQ(queue.PeekWriteSlot(), nullptr);
    EXPECT_EQ(queue.GetCurrent(), turn);
    EXPECT_EQ(queue.GetCurrentTarget()->x, 1.0f);
    queue.Push(Request(PED_ANIMATION_TYPE_ANIMATION, 3.0f));
    EXPECT_EQ(queue.Pop()->kind, PED_ANIMATION_TYPE_ANIMATION) << "the cleared request never comes back";
}

TEST(AnimationQueue, AFullRingDropsTheOldestUnreadAndSaysSoOnce) {
    qv_test::LogCapture log;
    CAnimationQueue queue;
    // With five slots this pushes seven, x from 0 to 6. Numbers 0 and 1 fall out and 2 to 6
    // remain. The kind wraps to stay in range, so x is what identifies a request. Two are dropped,
    // yet one log line is expected.
    for (int k = 0; k < CAnimationQueue::kSlots + 2; ++k) queue.Push(Request(k % kPedAnimationKindCount, static_cast<float>(k)));
    EXPECT_EQ(queue.GetUnreadCount(), CAnimationQueue::kSlots);
    for (int k = 2; k < CAnimationQueue::kSlots + 2; ++k) EXPECT_EQ(queue.Pop()->targetPoint.x, static_cast<float>(k));
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_EQ(log.Count("animation queue full"), 1);
}

// Sees the slots as the release leaves them, just before the queue goes.
class WatchedQueue : public CAnimationQueue {
public:
    explicit WatchedQueue(int* animationsLeft) : m_left(animationsLeft) {}
    // A derived destructor runs before the base one, so the slots can still be read here. The int
    // behind m_left has to outlive the queue.
    ~WatchedQueue() override {
        *m_left = 0;
        for (int k = 0; k < kSlots; ++k) *m_left += GetSlot(k).animation != nullptr;
    }

private:
    int* m_left;
};

TEST(AnimationQueue, ReleaseForgetsEveryAnimationBeforeTheQueueGoes) {
    // Starting at -1 shows whether the destructor ran at all: without it the value could not
    // become 0.
    int left = -1;
    auto* queue = new WatchedQueue(&left);
    for (int k = 0; k < CAnimationQueue::kSlots; ++k) queue->Push(Request(k + 1, 0.0f));
    // One popped request makes the release deal with a current slot as well as four unread ones.
    queue->Pop();
    queue->Release();
    EXPECT_EQ(left, 0);
}

TEST(AnimationQueue, KindsAreNamedAndAnUnknownNumberIsMarkedInvalid) {
    EXPECT_STREQ(PedAnimationKind_Name(PED_ANIMATION_TYPE_TURN_AROUND), "PED_ANIMATION_TYPE_TURN_AROUND");
    EXPECT_STREQ(PedAnimationKind_Name(PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING),
                 "PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING");
    // 9 and -1 lie outside the range at either end, and both give the marker text instead of null.
    EXPECT_STREQ(PedAnimationKind_Name(9), "*PED_ANIMATION_TYPE_INVALID*");
    EXPECT_STREQ(PedAnimationKind_Name(-1), "*PED_ANIMATION_TYPE_INVALID*");
}

}  // namespace
