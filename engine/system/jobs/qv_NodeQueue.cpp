// The node queue.
#include "engine/system/jobs/qv_NodeQueue.h"

#include <new>
#include <thread>

#include "engine/system/diag/qv_Assert.h"

namespace QV {

NodeQueue::NodeQueue() : m_pool(std::make_unique<FixedBlockPool>(static_cast<std::uint32_t>(sizeof(QueueNode)), kPoolNodes)) {
    m_head = new QueueNode();
    m_tail.store(m_head, std::memory_order_relaxed);
}

NodeQueue::~NodeQueue() {
    QV_ASSERT_MSG(m_lock.load(std::memory_order_acquire) == 0, "a node queue outlives its producers and its drain");
    Drain();
    delete m_head;
}

QueueNode* NodeQueue::Push(std::uint32_t value) {
    // Announce the push; while a drain holds bit 31, step back out and wait for it to finish, so that a
    // waiting producer never keeps the drain from seeing the word go to 0.
    for (;;) {
        const std::uint32_t word = m_lock.fetch_add(1, std::memory_order_acq_rel) + 1;
        if ((word & kDrainBit) == 0) break;
        m_lock.fetch_sub(1, std::memory_order_acq_rel);
        while (m_lock.load(std::memory_order_acquire) & kDrainBit) std::this_thread::yield();
    }
    void* block = m_pool->Alloc();
    auto* node = new (block) QueueNode();
    node->value = value;
    // Link behind the current tail; a producer that loses the race finds the new tail next time round.
    QueueNode* tail = m_tail.load(std::memory_order_acquire);
    for (;;) {
        QueueNode* expected = nullptr;
        if (tail->next.compare_exchange_weak(expected, node, std::memory_order_acq_rel)) break;
        tail = expected;
    }
    // Two producers may publish their nodes out of order, leaving the tail a node or two short of the
    // end for a moment; the link loop above walks on from any such node, so that costs a step, never a node.
    m_tail.exchange(node, std::memory_order_acq_rel);
    m_lock.fetch_sub(1, std::memory_order_acq_rel);
    return node;
}

void NodeQueue::LockForDrain() {
    std::uint32_t expected = 0;
    while (!m_lock.compare_exchange_weak(expected, kDrainBit, std::memory_order_acq_rel)) {
        expected = 0;
        std::this_thread::yield();
    }
}

std::uint32_t NodeQueue::Drain(void (*visit)(std::uint32_t value, void* user), void* user) {
    LockForDrain();
    return DrainLocked(visit, user);
}

std::uint32_t NodeQueue::DrainLocked(void (*visit)(std::uint32_t value, void* user), void* user) {
    QV_ASSERT((m_lock.load(std::memory_order_acquire) & kDrainBit) != 0);
    QueueNode* node = m_head->next.exchange(nullptr, std::memory_order_acq_rel);
    m_tail.store(m_head, std::memory_order_release);
    std::uint32_t count = 0;
    while (node) {
        QueueNode* next = node->next.load(std::memory_order_acquire);
        if (visit) visit(node->value, user);
        node->~QueueNode();
        m_pool->Free(node);
        node = next;
        ++count;
    }
    m_lock.fetch_and(~kDrainBit, std::memory_order_acq_rel);
    return count;
}

void NodeQueue::PeekFirst(NodePair* out) const {
    QV_ASSERT_MSG(out, "PeekFirst needs its node pair");
    QueueNode* first = m_head->next.load(std::memory_order_acquire);
    if (!first) {
        qv_NodePair_Clear(out);
        return;
    }
    out->value = first->value;
    out->next = first->next.load(std::memory_order_acquire);
}

bool NodeQueue::IsEmpty() const { return m_head->next.load(std::memory_order_acquire) == nullptr; }

}  // namespace QV

void qv_NodePair_Clear(QV::NodePair* pair) {
    QV_ASSERT_MSG(pair, "qv_NodePair_Clear needs its pair");
    pair->value = 0;
    pair->next = nullptr;
}

void qv_NodePair_Next(QV::NodePair* pair) {
    QV_ASSERT_MSG(pair, "qv_NodePair_Next needs its pair");
    QV::QueueNode* next = pair->next;
    if (!next) {
        qv_NodePair_Clear(pair);
        return;
    }
    pair->value = next->value;
    pair->next = next->next.load(std::memory_order_acquire);
}

std::uint32_t qv_NodePair_GetValue(const QV::NodePair* pair) { return pair->value; }
