// Reference-count bases: deletion by the right Release, hooks, and many threads on one object.
#include "engine/system/objects/qv_ReferenceCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {
// Pins down when reference-counted objects are deleted, for the plain base and the threaded one.
// The spies report their destruction through pointers to counters in the test, because the object
// is gone by the time the test looks. A new object starts with one reference, so n calls to AddRef
// need n + 1 calls to Release. The threaded base also passes the new count to its hooks, and its
// Release answers true to the caller that brought the count to 0.
struct RefCountSpy final : QV::ReferenceCount {
    explicit RefCountSpy(int* deletions) : deletions(deletions) {}
    ~RefCountSpy() override { ++*deletions; }
    int* deletions;
};

// Records into vectors owned by the test, so the counts can still be read after deletion. The
// push_back calls are not synchronised, so use this spy on one thread.
struct ThreadedRefCountSpy final : QV::ThreadedReferenceCount {
    ThreadedRefCountSpy(std::vector<int>* addRefs, std::vector<int>* releases, int* deletions)
        : addRefs(addRefs), releases(releases), deletions(deletions) {}
    ~ThreadedRefCountSpy() override { ++*deletions; }
    void OnAddRef(int32_t count) override { addRefs->push_back(count); }
    void OnRelease(int32_t count) override { releases->push_back(count); }
    std::vector<int>* addRefs;
    std::vector<int>* releases;
    int* deletions;
};

// Lets a test put its own code inside OnRelease and so hold one Release there while another thread
// acts.
struct ThreadedHookRunner final : QV::ThreadedReferenceCount {
    explicit ThreadedHookRunner(std::atomic<int>* deletions) : deletions(deletions) {}
    ~ThreadedHookRunner() override { deletions->fetch_add(1); }
    void OnRelease(int32_t count) override {
        // Calling an empty std::function throws, so a runner without a function set must skip the
        // call.
        if (onRelease) onRelease(count);
    }
    std::function<void(int32_t)> onRelease;
    std::atomic<int>* deletions;
};

struct ThreadedDeleteCounter final : QV::ThreadedReferenceCount {
    explicit ThreadedDeleteCounter(std::atomic<int>* deletions) : deletions(deletions) {}
    ~ThreadedDeleteCounter() override { deletions->fetch_add(1); }
    std::atomic<int>* deletions;
};
}  // namespace

TEST(RefCount, FreshObjectIsDeletedByItsFirstRelease) {
    int deletions = 0;
    auto* object = new RefCountSpy(&deletions);
    object->Release();
    EXPECT_EQ(deletions, 1);
}

TEST(RefCount, EachAddRefDefersDeletionByOneRelease) {
    int deletions = 0;
    auto* object = new RefCountSpy(&deletions);
    object->AddRef();
    object->AddRef();
    object->Release();
    object->Release();
    EXPECT_EQ(deletions, 0);
    // The count went 1, 2, 3 and then 2, 1; this third Release takes it to 0.
    object->Release();
    EXPECT_EQ(deletions, 1);
}

TEST(RefCount, ThreadedCountStartsAtOneAndReportsEachChange) {
    std::vector<int> addRefs, releases;
    int deletions = 0;
    auto* object = new ThreadedRefCountSpy(&addRefs, &releases, &deletions);
    object->AddRef();
    EXPECT_FALSE(object->Release());
    EXPECT_EQ(deletions, 0);
    EXPECT_TRUE(object->Release());
    EXPECT_EQ(deletions, 1);
    // Hooks get the count after the change: 2 for the AddRef, then 1 and 0. The final 0 shows that
    // the hook also runs for the release that deletes.
    EXPECT_EQ(addRefs, std::vector<int>({2}));
    EXPECT_EQ(releases, std::vector<int>({1, 0}));
}

TEST(RefCount, ThreadedCountSurvivesManyThreadsAndIsDeletedOnce) {
    // Every thread holds one reference, churns the count, then drops its reference: exactly one of the
    // final Releases brings the count to 0 and deletes.
    constexpr int kThreads = 8;
    constexpr int kRounds = 1000000;
    std::atomic<int> deletions{0};
    std::atomic<int> deletingReleases{0};
    auto* object = new ThreadedDeleteCounter(&deletions);
    // Starts at 1 because the creator's reference serves as one thread's share: 7 calls make 8
    // references. They are taken before any thread starts, or an early finisher could delete the
    // object under the others.
    for (int t = 1; t < kThreads; ++t) object->AddRef();

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([object, &deletingReleases] {
            for (int i = 0; i < kRounds; ++i) {
                // The thread still holds its own reference, so the count cannot reach 0 within the
                // loop.
                object->AddRef();
                object->Release();
            }
            if (object->Release()) deletingReleases.fetch_add(1);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(deletingReleases.load(), 1);
    EXPECT_EQ(deletions.load(), 1);
}

TEST(RefCount, LastReleaseWhileAnotherReleaseIsInItsHookDoesNotDeleteUnderIt) {
    // Thread A drops a reference (2 -> 1) and, inside OnRelease(1), lets the main thread drop the last
    // one. The object must outlive A's hook and be deleted exactly once, after it.
    std::atomic<int> deletions{0};
    auto* object = new ThreadedHookRunner(&deletions);
    object->AddRef();

    std::promise<void> inHook, lastReleased;
    std::shared_future<void> lastReleasedSeen = lastReleased.get_future().share();
    std::atomic<int> deletionsSeenInHook{-1};
    object->onRelease = [&](int32_t count) {
        // The last Release reports 0 through this same hook; going on would set the promise a
        // second time, which throws.
        if (count != 1) return;
        inHook.set_value();
        ASSERT_EQ(lastReleasedSeen.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        deletionsSeenInHook = deletions.load();
    };

    std::thread releaser([object] { EXPECT_FALSE(object->Release()); });
    ASSERT_EQ(inHook.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(object->Release());  // brings the count to 0
    // Signalled after the last Release has returned, so the hook reads the deletion count when the
    // reference count is already 0.
    lastReleased.set_value();
    releaser.join();
    EXPECT_EQ(deletionsSeenInHook.load(), 0);
    EXPECT_EQ(deletions.load(), 1);
}
