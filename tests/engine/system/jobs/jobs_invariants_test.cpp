// The invariants the locks and task groups assert: a lock is released by the thread that holds it, a
// guard takes a lock only while empty, a group counts down no more jobs than it submitted. Each broken rule
// runs in a child: a process reports only its first fatal error.
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/locks/qv_ThreadSafety.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// The misuses below are what the analysis would refuse to compile in engine code.
void WriteUnlockOnAnotherThread() QV_NO_THREAD_SAFETY_ANALYSIS {
    qvRWSpinLock lock;
    lock.WriteLock();
    std::string raised;
    std::thread other([&] { raised = qv_test::RaisedText([&] { lock.WriteUnlock(); }); });
    other.join();
    lock.WriteUnlock();  // the holder still can
    if (!raised.empty()) throw QV::FatalErrorException(raised.c_str());
}
void ReadUnlockWithoutReadLock() QV_NO_THREAD_SAFETY_ANALYSIS {
    qvRWSpinLock lock;
    lock.ReadUnlock();
}
void SpinUnlockWithoutLock() QV_NO_THREAD_SAFETY_ANALYSIS {
    qvSpinLock lock;
    lock.Unlock();
}
void ReadGuardTakenTwice() QV_NO_THREAD_SAFETY_ANALYSIS {
    qvRWSpinLock first;
    qvRWSpinLock second;
    qvRWSpinLockReadGuard guard;
    qv_RWSpinLock_ScopedReadLock(&first, guard);
    qv_RWSpinLock_ScopedReadLock(&second, guard);
}
void GroupCountedDownPastItsJobs() {
    // Left to the child's end: a group whose count went below zero would wait for ever in its destructor.
    auto* group = new QV::TaskGroup(4, 0);
    group->JobDone();
}

TEST(JobsInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    const struct {
        const char* broken;
        void (*body)();
        const char* expected;
    } cases[] = {
        {"a write lock released by another thread", WriteUnlockOnAnotherThread,
         "the write lock is released by the thread that holds it"},
        {"a read lock released without a reader", ReadUnlockWithoutReadLock, "a read unlock matches a read lock"},
        {"a spin lock released while free", SpinUnlockWithoutLock, "a spin lock is released while held"},
        {"a guard that holds a lock taking another", ReadGuardTakenTwice, "a guard takes a lock only while empty"},
        {"a group counted down past its jobs", GroupCountedDownPastItsJobs,
         "a group's pending count matches the jobs it submitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        QV_EXPECT_FATAL_ERROR(c.body(), c.expected);
    }
}

TEST(JobsInvariants, AWriteHolderIsKnownToItsLockOnItsOwnThreadOnly) {
    qvRWSpinLock lock;
    EXPECT_FALSE(lock.IsWriteHeldByCaller());
    {
        qvRWSpinLockWriteGuard hold(lock);
        EXPECT_TRUE(lock.IsWriteHeldByCaller());
        bool elsewhere = true;
        std::thread other([&] { elsewhere = lock.IsWriteHeldByCaller(); });
        other.join();
        EXPECT_FALSE(elsewhere);
        qvRWSpinLockReadGuard again(lock);  // the writer reads at once, and still writes
        EXPECT_TRUE(lock.IsWriteHeldByCaller());
    }
    EXPECT_FALSE(lock.IsWriteHeldByCaller());
    qvRWSpinLockReadGuard read(lock);
    EXPECT_FALSE(lock.IsWriteHeldByCaller()) << "a reader does not write";
}

}  // namespace
