// QV::NodeQueue: a multi-producer queue of small nodes (a 32-bit value and a link) that one consumer
// drains all at once; the job system hands signals and small records between threads through it.
//
// Producers never block each other: a push appends with a compare-exchange on the tail node's link and
// an exchange of the tail pointer. The lock word counts the producers inside a push in its low bits; the
// consumer drains only when the word is 0 and sets bit 31 for the length of the drain, which holds new
// producers at the door (they yield until the bit clears). So a drain never sees a half-linked list.
//
//   head -> sentinel {0, next} -> node -> node -> ... -> node (tail)
//
// Nodes come from a QV::FixedBlockPool of 15 nodes with a bounded free ring; when the ring is empty a node
// comes from the heap, and the drain gives such nodes back to the heap rather than to the ring. A node is
// 16 bytes ({u32 value, pointer}, the pointer aligned), so the pool's element size is 16.
//
// Threads: any number of producers; one consumer at a time drains (a second drain waits for the first).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/system/jobs/qv_FixedBlockPool.h"

namespace QV {

struct QueueNode {
    std::uint32_t value = 0;
    std::atomic<QueueNode*> next{nullptr};
};
static_assert(sizeof(QueueNode) == 16, "a queue node is a value and a link");

// A copy of a node: its value and its link (both 0 at the end of a list).
struct NodePair {
    std::uint32_t value = 0;
    QueueNode* next = nullptr;
};

class NodeQueue {
public:
    static constexpr std::uint32_t kPoolNodes = 15;
    static constexpr std::uint32_t kDrainBit = 0x80000000u;

    NodeQueue();
    ~NodeQueue();
    NodeQueue(const NodeQueue&) = delete;
    NodeQueue& operator=(const NodeQueue&) = delete;

    // Appends a node holding value and returns it (valid until the next drain).
    QueueNode* Push(std::uint32_t value);
    // Waits until no producer is inside a push, then sets bit 31; DrainLocked releases it.
    void LockForDrain();
    // Takes the lock, detaches every node, gives them back (to the ring when they are the pool's and the
    // ring has room, else to the heap), empties the queue and clears bit 31. Returns how many nodes it
    // took; their values go to visit, in order, when one is given.
    std::uint32_t Drain(void (*visit)(std::uint32_t value, void* user) = nullptr, void* user = nullptr);
    // The drain of a consumer that already holds the lock (LockForDrain).
    std::uint32_t DrainLocked(void (*visit)(std::uint32_t value, void* user) = nullptr, void* user = nullptr);
    // The first node's value and link, or zeros when the queue is empty.
    void PeekFirst(NodePair* out) const;
    bool IsEmpty() const;

    const FixedBlockPool& GetPool() const { return *m_pool; }
    std::uint32_t GetLockWord() const { return m_lock.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint32_t> m_lock{0};
    QueueNode* m_head = nullptr;                // the sentinel, owned
    std::atomic<QueueNode*> m_tail{nullptr};
    std::unique_ptr<FixedBlockPool> m_pool;
};

}  // namespace QV

// Both words 0.
void qv_NodePair_Clear(QV::NodePair* pair);
// The pair becomes a copy of the node its link points at, or zeros at the end.
void qv_NodePair_Next(QV::NodePair* pair);
std::uint32_t qv_NodePair_GetValue(const QV::NodePair* pair);
// A critical section held over a drain or a pool take is held by the scoped guards of qv_Mutex.h: their
// destructors leave the section, also when the scope is left by an exception, so no separate "leave the
// guard's section and clear its held flag" step exists.
