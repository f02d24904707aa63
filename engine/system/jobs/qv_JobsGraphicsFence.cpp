// Graphics fences: the flag, its waiters and the registered semaphores.
#include "engine/system/jobs/qv_JobsGraphicsFence.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_TaskForwarder.h"

#include <thread>

namespace QV {

GraphicsFence::~GraphicsFence() {
    QV_ASSERT_MSG(m_blocked.load(std::memory_order_acquire) == 0, "a fence outlives the threads that wait on it");
    WaiterList* list = m_waiters.load(std::memory_order_acquire);
    if (!list) return;
    QV_ASSERT_MSG(list->guard.load(std::memory_order_acquire) == 0, "a fence outlives the threads that register with it");
    // Nodes still listed go back to the pool without a release of their semaphores, before
    // deleting the list takes the pool with it.
    for (WaiterNode* node = list->head.load(std::memory_order_acquire); node;) {
        WaiterNode* next = node->next;
        list->pool.Free(node);
        node = next;
    }
    delete list;
}

GraphicsFence::WaiterList* GraphicsFence::GetWaiterList() {
    WaiterList* list = m_waiters.load(std::memory_order_acquire);
    if (list) return list;
    auto* made = new WaiterList();
    // Several threads may each build a list, but one exchange wins. A failed exchange writes the
    // winner's pointer into list, which the loser then returns.
    if (m_waiters.compare_exchange_strong(list, made, std::memory_order_acq_rel)) return made;
    delete made;  // another thread installed its list first
    return list;
}

void GraphicsFence::Signal() {
    {
        // Wait tests the flag under this mutex before it sleeps. A store made without the mutex
        // could fall between test and sleep, and the notify would be lost.
        qvLockGuard hold(m_mutex);
        m_signalled.store(true, std::memory_order_release);
    }
    m_condition.notify_all();
    // Runs after the flag is set, so an adder that enters once the clearer has left finds it set,
    // unless a Reset came between.
    ReleaseWaiters();
}

void GraphicsFence::ReleaseWaiters() {
    WaiterList* list = m_waiters.load(std::memory_order_acquire);
    if (!list || !list->head.load(std::memory_order_acquire)) return;
    // Take the list exclusively: wait until no adder is inside, then keep them out.
    for (;;) {
        // A failed exchange overwrites expected with the current guard. Left at 2, say, the next
        // try could succeed while two adders were still inside.
        std::int32_t expected = 0;
        if (list->guard.compare_exchange_weak(expected, static_cast<std::int32_t>(0x80000000u), std::memory_order_acquire)) break;
        std::this_thread::yield();
    }
    // Detaches the whole chain in one step; nodes were pushed at the head, so the latest is
    // released first.
    WaiterNode* node = list->head.exchange(nullptr, std::memory_order_acq_rel);
    while (node) {
        WaiterNode* next = node->next;
        node->semaphore->release();
        list->pool.Free(node);
        node = next;
    }
    list->guard.fetch_and(0x7FFFFFFF, std::memory_order_release);
}

void GraphicsFence::Reset() {
    qvLockGuard hold(m_mutex);
    m_signalled.store(false, std::memory_order_release);
}

void GraphicsFence::Wait() {
    if (IsSignalled()) return;
    qvJobTimer timer;
    qv_JobTimeline_Begin(&timer, kQvJobTimelineFenceWait);
    {
        // The flag is written only under this mutex, so the loop's relaxed load is enough; looping
        // also absorbs spurious wake-ups.
        qvUniqueLock<qvMutex> hold(m_mutex);
        m_blocked.fetch_add(1, std::memory_order_acq_rel);
        while (!m_signalled.load(std::memory_order_relaxed)) m_condition.wait(hold.GetNative());
        m_blocked.fetch_sub(1, std::memory_order_acq_rel);
    }
    qv_JobTimeline_Record(timer.start, timer.name);
}

void GraphicsFence::AddWaiter(qvJobSemaphore* semaphore) { Register(semaphore, false); }
void GraphicsFence::AddWaiterOnce(qvJobSemaphore* semaphore) { Register(semaphore, true); }

void GraphicsFence::Register(qvJobSemaphore* semaphore, bool once) {
    if (!semaphore) return;
    bool release_now = IsSignalled();
    if (!release_now) {
        WaiterList* list = GetWaiterList();
        // Enter as an adder; a clearer holding the top bit makes us wait.
        for (;;) {
            std::int32_t guard = list->guard.load(std::memory_order_relaxed);
            // The top bit makes the signed word negative. Otherwise it counts the adders inside: a
            // second one takes it from 1 to 2.
            if (guard < 0) {
                std::this_thread::yield();
                continue;
            }
            if (list->guard.compare_exchange_weak(guard, guard + 1, std::memory_order_acquire)) break;
        }
        bool present = false;
        if (once) {
            // The raised guard keeps the clearer out, so no node is freed during this walk.
            for (WaiterNode* n = list->head.load(std::memory_order_acquire); n && !present; n = n->next)
                present = n->semaphore == semaphore;
        }
        if (!present) {
            auto* node = static_cast<WaiterNode*>(list->pool.Alloc());
            node->semaphore = semaphore;
            // A failed exchange reloads node->next with the current head, so the loop needs no
            // body. Release order publishes the filled node.
            node->next = list->head.load(std::memory_order_relaxed);
            while (!list->head.compare_exchange_weak(node->next, node, std::memory_order_release,
                                                     std::memory_order_relaxed)) {
            }
        }
        list->guard.fetch_sub(1, std::memory_order_release);
        // A signal that came while we registered may have cleared the list before our node went in.
        release_now = IsSignalled();
    }
    if (release_now) semaphore->release();
}

void onCompletionDelegate::operator()() const {
    if (fence) fence->Signal();
}

}  // namespace QV
