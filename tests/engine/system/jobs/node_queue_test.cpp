// The node queue: concurrent pushes, the drain that holds producers off, the pool and its heap overflow;
// and the small record operations beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "engine/system/jobs/qv_NodeQueue.h"
#include "engine/system/jobs/qv_TaskForwarder.h"
#include "engine/system/jobs/qv_TaskGroup.h"

namespace {

TEST(NodeQueue, DrainReturnsEveryPushedValue) {
    constexpr std::uint32_t kProducers = 8;
    constexpr std::uint32_t kPerProducer = 100000;
    QV::NodeQueue queue;
    std::latch start(kProducers);
    std::vector<std::thread> producers;
    for (std::uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            start.arrive_and_wait();
            for (std::uint32_t i = 0; i < kPerProducer; ++i) queue.Push(p * kPerProducer + i);
        });
    }
    for (std::thread& t : producers) t.join();

    struct Seen {
        std::vector<std::uint8_t> hits = std::vector<std::uint8_t>(kProducers * kPerProducer, 0);
        std::vector<std::int64_t> last = std::vector<std::int64_t>(kProducers, -1);
        bool ordered = true;
    } seen;
    const std::uint32_t drained = queue.Drain(
        [](std::uint32_t value, void* user) {
            auto* s = static_cast<Seen*>(user);
            ++s->hits[value];
            const std::uint32_t producer = value / kPerProducer;
            if (static_cast<std::int64_t>(value) <= s->last[producer]) s->ordered = false;
            s->last[producer] = value;
        },
        &seen);
    EXPECT_EQ(drained, kProducers * kPerProducer);
    EXPECT_TRUE(seen.ordered) << "each producer's values keep their order";
    for (std::uint8_t hit : seen.hits) ASSERT_EQ(hit, 1);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.GetLockWord(), 0u);
}

TEST(NodeQueue, PushStartedDuringADrainLandsAfterIt) {
    QV::NodeQueue queue;
    queue.Push(1);
    queue.LockForDrain();
    std::latch started(1);
    std::thread producer([&] {
        started.count_down();
        queue.Push(2);
    });
    started.wait();
    // Whether the producer is already waiting or not there yet, its node cannot be in this drain.
    std::vector<std::uint32_t> values;
    queue.DrainLocked([](std::uint32_t v, void* user) { static_cast<std::vector<std::uint32_t>*>(user)->push_back(v); }, &values);
    producer.join();
    EXPECT_EQ(values, std::vector<std::uint32_t>{1});
    QV::NodePair first;
    queue.PeekFirst(&first);
    EXPECT_EQ(qv_NodePair_GetValue(&first), 2u);
    EXPECT_EQ(first.next, nullptr);
}

TEST(NodeQueue, NodesBeyondThePoolComeFromTheHeapAndAreFreed) {
    QV::NodeQueue queue;
    QV::NodePair pair;
    queue.PeekFirst(&pair);
    EXPECT_EQ(pair.value, 0u);
    EXPECT_EQ(pair.next, nullptr);

    int pooled = 0;
    for (std::uint32_t i = 0; i < 40; ++i) pooled += queue.GetPool().Owns(queue.Push(i + 1)) ? 1 : 0;
    EXPECT_EQ(pooled, 15);
    EXPECT_EQ(queue.GetPool().GetBlockSize(), sizeof(QV::QueueNode));

    // Walking the pairs visits the values in order.
    queue.PeekFirst(&pair);
    std::uint32_t expected = 1;
    for (; pair.value != 0; qv_NodePair_Next(&pair)) EXPECT_EQ(pair.value, expected++);
    EXPECT_EQ(expected, 41u);
    qv_NodePair_Clear(&pair);
    EXPECT_EQ(pair.next, nullptr);

    // The 25 heap nodes went back to the heap (the sanitizer build checks they are not lost), the 15 pool
    // nodes to the ring, which hands them out again.
    EXPECT_EQ(queue.Drain(), 40u);
    pooled = 0;
    for (std::uint32_t i = 0; i < 15; ++i) pooled += queue.GetPool().Owns(queue.Push(i)) ? 1 : 0;
    EXPECT_EQ(pooled, 15);
}

TEST(ThreadTask, GroupMoveConstructAndForwarderRelease) {
    int runs = 0;
    QV::ThreadTask plain = QV::MakeThreadTask([&runs] { ++runs; }, "Plain");
    EXPECT_EQ(plain.GetGroup(), nullptr);
    QV::TaskGroup group(4, 0);
    QV::ThreadTask grouped = QV::MakeThreadTask([] {}, QV::TaskGroupCompletion{&group, 3}, "Grouped");
    EXPECT_EQ(grouped.GetGroup(), &group);

    QV::ThreadTask moved;
    moved.MoveConstruct(plain);
    EXPECT_TRUE(moved.IsQueued());
    EXPECT_FALSE(plain.IsQueued());
    moved.ReleaseForwarder();
    EXPECT_EQ(moved.GetForwarder(), nullptr);
    grouped.ReleaseForwarder();
    EXPECT_EQ(runs, 0);
}

}  // namespace
