#include "engine/system/containers/qv_LockFreeList.h"

#include <new>
#include <thread>

#include "engine/system/jobs/qv_FixedBlockPool.h"

namespace QV {

LockFreeList::LockFreeList()
    : m_head(new Node), m_tail(m_head), m_pool(std::make_unique<FixedBlockPool>(sizeof(Node), 0)) {}

LockFreeList::~LockFreeList() {
    Clear();
    delete m_head;
}

LockFreeList::Node* LockFreeList::Push(std::uintptr_t value) {
    // Counted in before looking: a Clear that starts later waits for this push to end.
    if (m_state.fetch_add(1, std::memory_order_acq_rel) + 1 < 0)
        while (m_state.load(std::memory_order_acquire) < 0) std::this_thread::yield();
    Node* node = new (m_pool->Alloc()) Node;
    node->value.store(value, std::memory_order_relaxed);
    for (;;) {
        Node* tail = m_tail.load(std::memory_order_acquire);
        Node* expected = nullptr;
        if (tail->next.compare_exchange_weak(expected, node, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
        std::this_thread::yield();  // another push linked first: its tail swing is on its way
    }
    m_tail.exchange(node, std::memory_order_acq_rel);
    m_state.fetch_sub(1, std::memory_order_acq_rel);
    return node;
}

void LockFreeList::Clear() {
    for (;;) {
        std::int32_t idle = 0;
        if (m_state.compare_exchange_weak(idle, static_cast<std::int32_t>(kClearing), std::memory_order_acq_rel))
            break;
        std::this_thread::yield();
    }
    Node* node = m_head->next.load(std::memory_order_acquire);
    while (node) {
        Node* next = node->next.load(std::memory_order_acquire);
        node->~Node();
        m_pool->Free(node);
        node = next;
    }
    m_head->next.store(nullptr, std::memory_order_release);
    m_tail.store(m_head, std::memory_order_release);
    m_state.fetch_and(static_cast<std::int32_t>(~kClearing), std::memory_order_acq_rel);
}

LockFreeList::Position LockFreeList::First() const {
    const Node* first = m_head->next.load(std::memory_order_acquire);
    if (!first) return {};
    return {first->value.load(std::memory_order_relaxed), first->next.load(std::memory_order_acquire)};
}

LockFreeList::Position LockFreeList::Next(const Position& at) {
    if (!at.next) return {};
    return {at.next->value.load(std::memory_order_relaxed), at.next->next.load(std::memory_order_acquire)};
}

}  // namespace QV
