// The reader-writer spin lock: re-entrant writers, the writer reading its own data, readers and writers
// keeping each other out, guards, and the plain spin lock. The blocking locks: exclusion through their
// guards, re-entry of the recursive one, shared readers, and condition waits through the unique lock.
#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

#include "jobs_TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <thread>
#include <vector>

namespace qv_rwlock_test {

using qv_jobs_test::Gate;
using qv_jobs_test::WaitUntil;

constexpr std::int32_t kWriterHeld = INT_MIN;

TEST(RWSpinLock, AWriterThatReentersTwiceNeedsThreeUnlocks) {
    qvRWSpinLock lock;
    lock.WriteLock();
    lock.WriteLock();
    lock.WriteLock();
    EXPECT_EQ(lock.GetRecursion(), 2);

    std::atomic<bool> other_entered{false};
    std::thread other([&] {
        lock.WriteLock();
        other_entered = true;
        lock.WriteUnlock();
    });
    for (int unlock = 1; unlock <= 2; ++unlock) {
        lock.WriteUnlock();
        EXPECT_EQ(lock.GetState(), kWriterHeld) << "after unlock " << unlock;
        EXPECT_EQ(lock.GetOwner(), qv_Thread_GetCurrentId());
        EXPECT_FALSE(other_entered.load());
    }
    lock.WriteUnlock();
    EXPECT_TRUE(WaitUntil([&] { return other_entered.load(); }));
    other.join();
    EXPECT_EQ(lock.GetState(), 0);
    EXPECT_EQ(lock.GetOwner(), 0u);
    EXPECT_EQ(lock.GetRecursion(), 0);
}

TEST(RWSpinLock, TheWriteOwnerReadLocksWithoutWaitingAndItsReadUnlockOnlyUndoesItsIncrement) {
    qvRWSpinLock lock;
    lock.WriteLock();
    lock.ReadLock();  // would spin forever if the owner were made to wait
    EXPECT_EQ(lock.GetState(), kWriterHeld + 1);
    lock.ReadUnlock();
    EXPECT_EQ(lock.GetState(), kWriterHeld);
    lock.WriteUnlock();
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(RWSpinLock, AWriterWaitsUntilBothReadersHaveUnlocked) {
    qvRWSpinLock lock;
    Gate release_readers;
    std::atomic<int> readers_in{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            lock.ReadLock();
            ++readers_in;
            release_readers.Wait();
            lock.ReadUnlock();
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return readers_in.load() == 2; }));

    std::atomic<bool> writer_trying{false};
    std::atomic<bool> writer_in{false};
    std::thread writer([&] {
        writer_trying = true;
        lock.WriteLock();
        writer_in = true;
        lock.WriteUnlock();
    });
    ASSERT_TRUE(WaitUntil([&] { return writer_trying.load(); }));
    // Two readers inside: the writer's compare-exchange from 0 cannot succeed.
    EXPECT_EQ(lock.GetState(), 2);
    EXPECT_FALSE(writer_in.load());

    release_readers.Open();
    for (auto& reader : readers) reader.join();
    EXPECT_TRUE(WaitUntil([&] { return writer_in.load(); }));
    writer.join();
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(RWSpinLock, AReaderArrivingDuringAForeignWriteProceedsAtTheFinalUnlock) {
    qvRWSpinLock lock;
    lock.WriteLock();
    lock.WriteLock();
    std::atomic<bool> reader_in{false};
    std::thread reader([&] {
        lock.ReadLock();
        reader_in = true;
        lock.ReadUnlock();
    });
    // The reader announces itself by its increment even while the writer holds the lock.
    ASSERT_TRUE(WaitUntil([&] { return lock.GetState() == kWriterHeld + 1; }));
    EXPECT_FALSE(reader_in.load());
    lock.WriteUnlock();
    EXPECT_EQ(lock.GetState(), kWriterHeld + 1);
    EXPECT_FALSE(reader_in.load());
    lock.WriteUnlock();
    EXPECT_TRUE(WaitUntil([&] { return reader_in.load(); }));
    reader.join();
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(RWSpinLock, GuardsHoldTheirLockUntilReleasedAndEmptyGuardsDoNothing) {
    qvRWSpinLock lock;
    {
        qvRWSpinLockReadGuard read;
        qv_RWSpinLock_AcquireReadGuard(&lock, read);
        EXPECT_EQ(read.GetLock(), &lock);
        EXPECT_EQ(lock.GetState(), 1);
        qv_RWSpinLock_ReleaseReadGuard(read);
        EXPECT_EQ(lock.GetState(), 0);
        qv_RWSpinLock_ReleaseReadGuard(read);  // empty now
        EXPECT_EQ(lock.GetState(), 0);
    }
    {
        qvRWSpinLockWriteGuard write;
        qv_RWSpinLock_AcquireWriteGuard(&lock, write);
        EXPECT_EQ(lock.GetState(), kWriterHeld);
        qvRWSpinLockWriteGuard moved(std::move(write));
        EXPECT_EQ(write.GetLock(), nullptr);
        qv_RWSpinLock_ReleaseWriteGuard(write);  // empty: nothing
        EXPECT_EQ(lock.GetState(), kWriterHeld);
    }  // `moved` releases
    EXPECT_EQ(lock.GetState(), 0);
    {
        qvRWSpinLockReadGuard a(lock);
        qvRWSpinLockReadGuard b(lock);
        EXPECT_EQ(lock.GetState(), 2);
    }
    EXPECT_EQ(lock.GetState(), 0);
}

// Writers keep a pair of values equal under the write lock; readers must never see them differ, and
// no write may be lost.
TEST(RWSpinLock, ReadersNeverSeeAHalfDoneWriteAndNoWriteIsLost) {
    qvRWSpinLock lock;
    long long first = 0, second = 0;  // guarded by lock
    constexpr int kWriters = 2, kReaders = 4, kWrites = 5000, kReads = 20000;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&] {
            for (int i = 0; i < kWrites; ++i) {
                qvRWSpinLockWriteGuard hold(lock);
                ++first;
                qvRWSpinLockWriteGuard again(lock);  // re-entered
                ++second;
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < kReads; ++i) {
                qvRWSpinLockReadGuard hold(lock);
                if (first != second) ++torn;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first, kWriters * kWrites);
    EXPECT_EQ(second, kWriters * kWrites);
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(SpinLock, KeepsThreadsOutOfEachOthersIncrements) {
    qvSpinLock lock;
    long long counter = 0;  // guarded by lock
    constexpr int kThreads = 4, kIncrements = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                qvSpinLockGuard hold(lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, kThreads * kIncrements);
    EXPECT_FALSE(lock.IsLocked());
    lock.Lock();
    EXPECT_TRUE(lock.IsLocked());
    lock.Unlock();
    EXPECT_FALSE(lock.IsLocked());
}

// Each thread's increments are a read and a write apart: without exclusion some are lost.
template <class Lock>
int CountUnder(Lock& lock) {
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    int count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                qvLockGuard hold(lock);
                const int seen = count;
                count = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return count == kThreads * kIncrements ? count : -count;
}

TEST(Mutex, GuardsKeepEveryIncrementOfEveryThread) {
    qvMutex plain;
    qvRecursiveMutex recursive;
    qvSharedMutex shared;
    EXPECT_EQ(CountUnder(plain), 80000);
    EXPECT_EQ(CountUnder(recursive), 80000);
    EXPECT_EQ(CountUnder(shared), 80000);
}

TEST(Mutex, TheRecursiveOneIsFreeOnlyAfterAsManyUnlocksAsLocks) {
    qvRecursiveMutex lock;
    lock.Lock();
    ASSERT_TRUE(lock.TryLock());
    const auto other_gets_it = [&] {
        bool got = false;
        std::thread other([&] {
            got = lock.TryLock();
            if (got) lock.Unlock();
        });
        other.join();
        return got;
    };
    EXPECT_FALSE(other_gets_it());
    lock.Unlock();
    EXPECT_FALSE(other_gets_it());
    lock.Unlock();
    EXPECT_TRUE(other_gets_it());
}

TEST(Mutex, ReadersShareTheLockAndAWriterWaitsForThem) {
    qvSharedMutex lock;
    Gate second_reader_in;
    Gate writer_may_try;
    std::atomic<bool> writer_in{false};
    std::thread writer;
    {
        qvSharedLockGuard first(lock);
        std::thread reader([&] {
            qvSharedLockGuard second(lock);
            second_reader_in.Open();
        });
        EXPECT_TRUE(second_reader_in.Wait());
        reader.join();
        writer = std::thread([&] {
            writer_may_try.Open();
            qvLockGuard hold(lock);
            writer_in = true;
        });
        EXPECT_TRUE(writer_may_try.Wait());
        EXPECT_FALSE(writer_in.load());
    }
    writer.join();
    EXPECT_TRUE(writer_in.load());
}

TEST(Mutex, AConditionWaitThroughTheUniqueLockSeesTheGuardedChange) {
    struct Shared {
        qvMutex lock;
        std::condition_variable changed;
        int value QV_GUARDED_BY(lock) = 0;
    } shared;
    std::thread setter([&] {
        qvUniqueLock hold(shared.lock, std::defer_lock);
        hold.Lock();
        shared.value = 42;
        hold.Unlock();
        shared.changed.notify_all();
    });
    int seen = 0;
    {
        qvUniqueLock hold(shared.lock);
        while (shared.value == 0) shared.changed.wait(hold.GetNative());
        seen = shared.value;
    }
    setter.join();
    EXPECT_EQ(seen, 42);
}

}  // namespace qv_rwlock_test
