// QV::LockFreeList: an append-only list of pointer-sized values that any thread may walk without a lock
// while others append; the renderer keeps the upload buffers of each frame slot in one.
//
//   head -> sentinel {0, next} -> node -> node -> ... -> node (tail)
//
// Push links a fully written node after the tail with a compare-exchange of the tail's link (release), then
// swings the tail; a walker reads each link with acquire, so it never sees a half-written node. Nodes are
// never freed while the list lives, except by Clear, which holds pushers out with bit 31 of the state word
// (the low bits count the pushes in progress) but not walkers: it runs only when no walk can be in progress
// (the renderer clears its lists only when it destroys all dynamic vertex memory).
//
// Nodes come from a block pool of no preallocated blocks, i.e. from the heap.
//
// Threads: Push from any number of threads at once; walks from any thread; Clear and the destructor alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace QV {

class FixedBlockPool;

class LockFreeList {
public:
    struct Node {
        std::atomic<std::uintptr_t> value{0};
        std::atomic<Node*> next{nullptr};
    };
    // A walk's position: the current node's value and its link; {0, null} is the end.
    struct Position {
        std::uintptr_t value = 0;
        const Node* next = nullptr;
    };

    LockFreeList();
    // Clears, then frees the sentinel and the pool.
    ~LockFreeList();
    LockFreeList(const LockFreeList&) = delete;
    LockFreeList& operator=(const LockFreeList&) = delete;

    // Appends the value; waits (yielding) while a Clear holds the list. Returns the node.
    Node* Push(std::uintptr_t value);
    // Frees every node; the list is empty afterwards. Waits (yielding) for the pushes in progress.
    void Clear();
    // The first node's position, or the end for an empty list.
    Position First() const;
    // The position after this one, or the end.
    static Position Next(const Position& at);

    std::int32_t GetState() const { return m_state.load(std::memory_order_acquire); }

private:
    static constexpr std::uint32_t kClearing = 0x80000000u;

    std::atomic<std::int32_t> m_state{0};
    Node* m_head;                 // the sentinel, owned
    std::atomic<Node*> m_tail;
    std::unique_ptr<FixedBlockPool> m_pool;
};

}  // namespace QV
