// QV::LockFreeList: walks in push order, the empty list, and pushes from several threads while others
// walk and one clear holds them out.
#include "engine/system/containers/qv_LockFreeList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Collects a list's values by following its positions until one holds 0, which marks the end, so
// the tests push only non-zero values. They use this walk to check push order on one thread, then
// several pushers with walkers beside them, and last a push racing a clear. Threads are joined
// before the final walk, so its result is settled.
std::vector<std::uintptr_t> Walk(const QV::LockFreeList& list) {
    std::vector<std::uintptr_t> values;
    for (QV::LockFreeList::Position at = list.First(); at.value != 0; at = QV::LockFreeList::Next(at))
        values.push_back(at.value);
    return values;
}

TEST(LockFreeList, WalksInPushOrderAndStartsAgainAfterAClear) {
    QV::LockFreeList list;
    EXPECT_EQ(list.First().value, 0u);
    EXPECT_EQ(list.First().next, nullptr);
    int a = 0, b = 0, c = 0;
    for (int* p : {&a, &b, &c}) list.Push(reinterpret_cast<std::uintptr_t>(p));
    EXPECT_EQ(Walk(list), (std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(&a),
                                                       reinterpret_cast<std::uintptr_t>(&b),
                                                       reinterpret_cast<std::uintptr_t>(&c)}));
    list.Clear();
    EXPECT_EQ(list.First().value, 0u);
    EXPECT_EQ(list.First().next, nullptr);
    list.Push(7);
    EXPECT_EQ(Walk(list), std::vector<std::uintptr_t>{7});
    // The state is back at 0 once no push or clear is under way.
    EXPECT_EQ(list.GetState(), 0);
}

TEST(LockFreeList, ConcurrentPushesAllAppearOnceWhileWalkersReadTheGrowingList) {
    constexpr int kPushers = 4;
    constexpr std::uintptr_t kValues = 100000;
    QV::LockFreeList list;
    // Counts the pushers still running; the walkers stop when it reaches 0.
    std::atomic<int> pushing{kPushers};
    std::atomic<bool> badWalk{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kPushers; ++t) {
        // The pusher's number is copied because the loop variable changes while the thread runs;
        // the rest is shared and outlives the join.
        threads.emplace_back([&, t] {
            // Each pusher has its own range: number 2 pushes 200001 to 300000. The added 1 keeps
            // out 0.
            for (std::uintptr_t i = 0; i < kValues; ++i) list.Push(1 + static_cast<std::uintptr_t>(t) * kValues + i);
            pushing.fetch_sub(1);
        });
    }
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&] {
            while (pushing.load() > 0) {
                // Each pusher's values appear in its own order: a half-linked node would break that.
                std::vector<std::uintptr_t> last(kPushers, 0);
                for (std::uintptr_t value : Walk(list)) {
                    const std::size_t owner = (value - 1) / kValues;
                    // The owner is checked first so that it cannot index past the end of last. A
                    // value not above the previous one from the same pusher is a repeat or out of
                    // order.
                    if (owner >= kPushers || value <= last[owner]) badWalk = true;
                    else last[owner] = value;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(badWalk.load());
    // Indexed by value, from 1 to 400000, hence the extra entry.
    std::vector<char> seen(kPushers * kValues + 1, 0);
    std::size_t count = 0;
    for (std::uintptr_t value : Walk(list)) {
        ASSERT_LT(value, seen.size());
        EXPECT_EQ(seen[value]++, 0) << value;
        ++count;
    }
    // With no value seen twice, the full count proves that none was lost.
    EXPECT_EQ(count, kPushers * kValues);
}

TEST(LockFreeList, APushThatMeetsAClearWaitsAndAppendsToTheEmptiedList) {
    QV::LockFreeList list;
    for (std::uintptr_t i = 1; i <= 1000; ++i) list.Push(i);
    // Holds the pusher back until just before the clear, so that the two are likely to overlap.
    std::atomic<bool> go{false};
    std::thread pusher([&] {
        while (!go.load()) std::this_thread::yield();
        // 5000 lies outside the 1 to 1000 pushed earlier, so a leftover cannot be mistaken for it.
        list.Push(5000);
    });
    go = true;
    list.Clear();
    pusher.join();
    // Either the push came first (and was cleared) or after (and is alone): never a mix.
    const std::vector<std::uintptr_t> left = Walk(list);
    EXPECT_TRUE(left.empty() || left == std::vector<std::uintptr_t>{5000}) << left.size();
    EXPECT_EQ(list.GetState(), 0);
}

}  // namespace
