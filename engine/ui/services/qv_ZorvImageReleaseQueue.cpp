#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/services/qv_ZorvImageReleaseQueue.h"

#include <new>
#include <thread>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/system/jobs/qv_Jobs.h"

namespace {

constexpr std::uint32_t kDrainBit = 0x80000000u;
// The jobs system's second shared queue (index 1) takes the slow background work.
constexpr int kReleaseJobQueue = 1;

// The shared queues run their own jobs while full, so the push always succeeds.
bool PostToWorkers(CZorvImageReleaseQueue* queue) {
    qv_Jobs_SubmitShared([queue] { CZorvImageReleaseQueue::RunJob(queue); }, CZorvImageReleaseQueue::kJobName,
                         kReleaseJobQueue);
    return true;
}

}  // namespace

CZorvImageReleaseQueue::CZorvImageReleaseQueue() : CZorvImageReleaseQueue(Poster(&PostToWorkers)) {}

CZorvImageReleaseQueue::CZorvImageReleaseQueue(Poster poster)
    : m_poster(std::move(poster)),
      m_pool(std::make_unique<QV::FixedBlockPool>(static_cast<std::uint32_t>(sizeof(Node)), kPoolNodes)) {}

CZorvImageReleaseQueue::~CZorvImageReleaseQueue() {
    // A job already queued may still run against this object only when its poster outlives us; wait for a
    // running one, then release what is left here rather than leak it.
    while (m_running.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    Drain();
}

CZorvImageReleaseQueue& CZorvImageReleaseQueue::Get() {
    static CZorvImageReleaseQueue* queue = new CZorvImageReleaseQueue();
    return *queue;
}

CZorvImageReleaseQueue::Node* CZorvImageReleaseQueue::NewNode(qvImage* image) {
    void* block = m_pool->Alloc();
    if (m_pool->Owns(block))
        m_pool_nodes.fetch_add(1, std::memory_order_relaxed);
    else
        m_heap_nodes.fetch_add(1, std::memory_order_relaxed);
    Node* node = static_cast<Node*>(block);
    node->image = image;
    new (&node->next) std::atomic<Node*>(nullptr);
    return node;
}

void CZorvImageReleaseQueue::FreeNode(Node* node) {
    if (m_pool->Owns(node))
        m_pool_nodes.fetch_sub(1, std::memory_order_relaxed);
    else
        m_heap_nodes.fetch_sub(1, std::memory_order_relaxed);
    node->next.~atomic();
    m_pool->Free(node);
}

void CZorvImageReleaseQueue::Post(qvImage* image) {
    if (!image) return;
    // Shared hold: count ourselves in, and step back while a drain detaches the list.
    for (;;) {
        std::uint32_t word = m_lock.fetch_add(1, std::memory_order_acquire);
        if ((word & kDrainBit) == 0) break;
        m_lock.fetch_sub(1, std::memory_order_release);
        while (m_lock.load(std::memory_order_acquire) & kDrainBit) std::this_thread::yield();
    }
    Node* node = NewNode(image);
    Node* tail = m_tail.load(std::memory_order_acquire);
    for (;;) {
        Node* expected = nullptr;
        if (tail->next.compare_exchange_weak(expected, node, std::memory_order_acq_rel)) break;
        tail = expected ? expected : m_tail.load(std::memory_order_acquire);
        // Follow the chain to its end: another appender linked after `tail` and may not have moved m_tail yet.
        while (Node* next = tail->next.load(std::memory_order_acquire)) tail = next;
    }
    // The tail only ever moves forward to a node that has no successor at the time it is linked; the
    // exchange may briefly publish an older tail, which the walk above tolerates.
    Node* previous = m_tail.exchange(node, std::memory_order_acq_rel);
    (void)previous;
    m_pending.fetch_add(1, std::memory_order_acq_rel);
    m_lock.fetch_sub(1, std::memory_order_release);
    Schedule();
}

void CZorvImageReleaseQueue::Schedule() {
    if (m_scheduled.fetch_or(1u, std::memory_order_acq_rel) & 1u) return;
    m_jobs_queued.fetch_add(1, std::memory_order_relaxed);
    m_running.fetch_add(1, std::memory_order_acq_rel);
    bool queued = m_poster(this);
    if (!queued) {
        m_running.fetch_sub(1, std::memory_order_acq_rel);
        m_scheduled.fetch_and(~1u, std::memory_order_acq_rel);
    }
}

void CZorvImageReleaseQueue::Reschedule() {
    if (GetPending() > 0 && !IsScheduled()) Schedule();
}

void CZorvImageReleaseQueue::RunJob(CZorvImageReleaseQueue* queue) {
    QV_ASSERT_MSG(queue, "RunJob needs its queue");
    queue->Drain();
    queue->m_running.fetch_sub(1, std::memory_order_acq_rel);
}

void CZorvImageReleaseQueue::Drain() {
    std::uint32_t expected = 0;
    while (!m_lock.compare_exchange_weak(expected, kDrainBit, std::memory_order_acq_rel)) {
        expected = 0;
        std::this_thread::yield();
    }
    m_scheduled.fetch_and(~1u, std::memory_order_acq_rel);
    Node* first = m_head_node.next.exchange(nullptr, std::memory_order_acq_rel);
    m_tail.store(&m_head_node, std::memory_order_release);
    m_lock.store(0, std::memory_order_release);

    std::int32_t released = 0;
    while (first) {
        Node* next = first->next.load(std::memory_order_acquire);
        qv_Image_Release(first->image);
        ++released;
        FreeNode(first);
        first = next;
    }
    if (released) m_pending.fetch_sub(released, std::memory_order_acq_rel);
}
