/*
 * Checks a recursive lock reached through free functions that record its owning thread and its
 * depth. That state is shared by all the tests here, so each one must leave the lock unheld for
 * the next. Two tests use one thread to pin the counting; the other two add a second thread and
 * order the steps with promises instead of sleeps.
 */
#include "engine/graphics/device/qv_GraphicsLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {
constexpr auto kGenerousWait = std::chrono::seconds(30);

TEST(GraphicsLock, RecursiveHoldRecordsOwnerAndDepth) {
    ASSERT_FALSE(qv_Graphics_LockIsOwned());
    qv_Graphics_Lock();
    qv_Graphics_Lock();
    EXPECT_EQ(qv_Graphics_LockOwner(), std::this_thread::get_id());
    EXPECT_EQ(qv_Graphics_LockDepth(), 2);

    // Unlock returns the depth before the release: 2, then 1 for the call that frees the lock, and
    // 0 when the caller holds nothing.
    EXPECT_EQ(qv_Graphics_Unlock(), 2);
    EXPECT_EQ(qv_Graphics_LockOwner(), std::this_thread::get_id()) << "still held once";
    EXPECT_EQ(qv_Graphics_Unlock(), 1);
    EXPECT_FALSE(qv_Graphics_LockIsOwned());
    EXPECT_EQ(qv_Graphics_LockDepth(), 0);
}

TEST(GraphicsLock, UnlockWithoutHoldDoesNothing) {
    EXPECT_EQ(qv_Graphics_Unlock(), 0);
    EXPECT_EQ(qv_Graphics_LockDepth(), 0);
    EXPECT_FALSE(qv_Graphics_LockIsOwned());
}

TEST(GraphicsLock, AnotherThreadCannotReleaseTheHold) {
    std::promise<void> locked, release;
    std::thread holder([&] {
        qv_Graphics_Lock();
        locked.set_value();
        release.get_future().wait();
        qv_Graphics_Unlock();
    });
    ASSERT_EQ(locked.get_future().wait_for(kGenerousWait), std::future_status::ready);
    // The id is copied before the join, after which the thread object no longer has one.
    const std::thread::id holder_id = holder.get_id();

    EXPECT_EQ(qv_Graphics_Unlock(), 0);
    EXPECT_EQ(qv_Graphics_LockOwner(), holder_id);
    EXPECT_EQ(qv_Graphics_LockDepth(), 1);

    release.set_value();
    holder.join();
    EXPECT_FALSE(qv_Graphics_LockIsOwned());
}

TEST(GraphicsLock, SecondThreadWaitsForTheOwnerToLetGo) {
    qv_Graphics_Lock();
    std::promise<void> trying;
    std::promise<std::thread::id> owner_seen;
    std::thread waiter([&] {
        trying.set_value();
        qv_Graphics_Lock();
        owner_seen.set_value(qv_Graphics_LockOwner());
        qv_Graphics_Unlock();
    });
    ASSERT_EQ(trying.get_future().wait_for(kGenerousWait), std::future_status::ready);
    auto seen = owner_seen.get_future();
    EXPECT_EQ(qv_Graphics_LockOwner(), std::this_thread::get_id());
    qv_Graphics_Unlock();

    ASSERT_EQ(seen.wait_for(kGenerousWait), std::future_status::ready);
    // Compared before the join for the same reason: a joined thread reports an empty id.
    EXPECT_EQ(seen.get(), waiter.get_id());
    waiter.join();
    EXPECT_FALSE(qv_Graphics_LockIsOwned());
}
}  // namespace
