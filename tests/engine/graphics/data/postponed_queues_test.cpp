// The postponed-work holders: re-entrant write holds released through guards, shut to other threads
// until the last release.
#include "engine/graphics/data/loading/qv_PostponedQueues.h"

#include <gtest/gtest.h>

#include <future>

namespace {

// Whether another thread could read the lock now (it never waits).
bool OtherThreadCanRead(qvRWSpinLock& lock) {
    return std::async(std::launch::async, [&lock] {
               if (!lock.TryReadLock()) return false;
               lock.ReadUnlock();
               return true;
           }).get();
}

TEST(PostponedQueues, AHolderTakenTwiceOnOneThreadIsFreeOnlyAfterTheSecondRelease) {
    qvRWSpinLockWriteGuard outer, inner;
    QV::PostponedValueQueue& values = qv_Postponed_LockValues(outer);
    values.items.push_back(7);
    EXPECT_EQ(outer.GetLock(), &values.lock);
    EXPECT_EQ(&qv_Postponed_LockValues(inner), &values);
    EXPECT_EQ(values.lock.GetRecursion(), 1);

    qv_RWSpinLock_ScopedWriteRelease(inner);
    EXPECT_EQ(inner.GetLock(), nullptr);
    EXPECT_FALSE(OtherThreadCanRead(values.lock)) << "still held once";
    qv_RWSpinLock_ScopedWriteRelease(outer);
    EXPECT_EQ(values.lock.GetState(), 0);
    EXPECT_EQ(values.lock.GetOwner(), 0u);
    EXPECT_TRUE(OtherThreadCanRead(values.lock));

    // Releasing an empty guard changes nothing.
    qv_RWSpinLock_ScopedWriteRelease(outer);
    EXPECT_EQ(values.lock.GetState(), 0);

    // The contents stay for the next holder; each holder is its own.
    {
        qvRWSpinLockWriteGuard guard;
        QV::PostponedValueQueue& again = qv_Postponed_LockValues(guard);
        ASSERT_EQ(again.items.size(), 1u);
        EXPECT_EQ(again.items[0], 7u);
        again.items.clear();
        qvRWSpinLockWriteGuard models;
        EXPECT_NE(static_cast<void*>(&qv_Postponed_LockVertexBuffers(models)), static_cast<void*>(&again));
    }
    qvRWSpinLockWriteGuard images;
    QV::PostponedImageQueue& pending = qv_Postponed_LockImages(images);
    EXPECT_TRUE(pending.items.empty());
}

}  // namespace
