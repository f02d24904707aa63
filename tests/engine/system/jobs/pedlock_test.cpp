// The global pedestrian lock: re-entrant for its owner, exclusive against other threads, and fatal when a
// thread that does not hold it releases it.
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/jobs/qv_PedLock.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(PedLock, NestedAcquisitionsNeedAsManyReleasesBeforeAnotherThreadGetsIn) {
    std::atomic<bool> allReleased{false};
    std::atomic<bool> sawReleased{false};
    {
        PedLockGuard a, b, c;
        PedLock_Acquire(a);
        PedLock_Acquire(b);
        PedLock_Acquire(c);
        EXPECT_EQ(PedLock_Get().GetRecursion(), 2);

        std::thread other([&] {
            PedLockGuard mine;
            PedLock_Acquire(mine);
            // It got in only once the owner's last release was made.
            sawReleased = allReleased.load();
        });
        PedLock_Release(c);
        PedLock_Release(b);
        EXPECT_TRUE(PedLock_Get().IsWriteHeldByCaller());
        allReleased = true;
        PedLock_Release(a);
        EXPECT_FALSE(a.IsHeld());
        other.join();
    }
    EXPECT_TRUE(sawReleased);
    EXPECT_EQ(PedLock_Get().GetState(), 0);
    EXPECT_EQ(PedLock_Get().GetOwner(), 0u);
}

TEST(PedLock, TheGuardReleasesAtTheEndOfItsScopeAndAnEmptyGuardReleasesNothing) {
    {
        PedLockGuard guard;
        PedLock_Acquire(guard);
        EXPECT_TRUE(PedLock_Get().IsWriteHeldByCaller());
    }
    EXPECT_EQ(PedLock_Get().GetState(), 0);
    PedLockGuard empty;
    PedLock_Release(empty);
    EXPECT_EQ(PedLock_Get().GetState(), 0);
}

TEST(PedLock, AReleaseFromAThreadThatDoesNotHoldItIsFatal) {
    // In a child: a process reports only its first fatal error, so one raised here would silence the
    // fatal errors that later tests of this process expect.
    QV_RUN_IN_CHILD({
        PedLockGuard held;
        PedLock_Acquire(held);
        bool raised = false;
        std::thread other([&] {
            try {
                PedLock_Release(held);
            } catch (const QV::FatalErrorException&) {
                raised = true;
            }
        });
        other.join();
        QV_CHILD_CHECK(raised);
        // The owner still holds it and lets it go itself.
        QV_CHILD_CHECK(PedLock_Get().IsWriteHeldByCaller());
        PedLock_Get().WriteUnlock();
        QV_CHILD_CHECK(PedLock_Get().GetState() == 0);
    });
}
