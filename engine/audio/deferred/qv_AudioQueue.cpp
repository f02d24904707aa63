// The call queue, its lock, and the routing of call memory between the pool and the heap.
#include "engine/audio/deferred/qv_AudioCallPool.h"
#include "engine/audio/deferred/qv_AudioDeferredCall.h"
#include "engine/audio/deferred/qv_AudioThread.h"
#include "engine/audio/deferred/qv_AudioProxyLock.h"
#include "engine/system/diag/qv_Log.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <new>

using QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall;

namespace {

struct CallQueue {
    std::recursive_mutex lock;
    std::deque<IFMODDeferredCall*> calls;  // guarded by lock
    bool lateLogged = false;               // guarded by lock
};
// Never destroyed: a run that ends without shutting the audio down (a benchmark quits right after its
// report) leaves the audio thread polling the queue while the process's statics go.
CallQueue& Queue() {
    static CallQueue* queue = new CallQueue;
    return *queue;
}

}  // namespace

void qv_AudioQueueLock_Enter() { Queue().lock.lock(); }
void qv_AudioQueueLock_Leave() { Queue().lock.unlock(); }

void* qv_AudioCall_Allocate(std::size_t size) {
    std::lock_guard<std::recursive_mutex> guard(Queue().lock);
    if (size > QV::SOUNDSYSTEM_DEFERRED::kQvAudioCallSlotSize) return ::operator new(size);
    return qv_AudioCallPool_Alloc(qv_AudioCallPool_Get());
}

void qv_AudioCall_Free(void* block) {
    if (!block) return;
    std::lock_guard<std::recursive_mutex> guard(Queue().lock);
    if (!qv_AudioCallPool_Free(qv_AudioCallPool_Get(), block)) ::operator delete(block);
}

void qv_AudioCall_Delete(IFMODDeferredCall* call) { delete call; }

void* IFMODDeferredCall::operator new(std::size_t size) { return qv_AudioCall_Allocate(size); }
void IFMODDeferredCall::operator delete(void* block) { qv_AudioCall_Free(block); }

void qv_AudioQueue_Push(IFMODDeferredCall* call) {
    if (!call) return;
    CallQueue& queue = Queue();
    {
        std::lock_guard<std::recursive_mutex> guard(queue.lock);
        if (!qv_AudioThread_HasDrained()) {
            queue.calls.push_back(call);
            return;
        }
        if (!queue.lateLogged) {
            queue.lateLogged = true;
            qv_Log("AUDIO: call queued after the audio thread stopped");
        }
    }
    // Never run: freed (with whatever heap copies it holds) outside the queue lock's list work.
    delete call;
}

IFMODDeferredCall* qv_AudioQueue_PopFront() {
    CallQueue& queue = Queue();
    std::lock_guard<std::recursive_mutex> guard(queue.lock);
    if (queue.calls.empty()) return nullptr;
    IFMODDeferredCall* call = queue.calls.front();
    queue.calls.pop_front();
    return call;
}

int qv_AudioQueue_Count() {
    CallQueue& queue = Queue();
    std::lock_guard<std::recursive_mutex> guard(queue.lock);
    return int(queue.calls.size());
}

template <class V>
void QV::SOUNDSYSTEM_DEFERRED::AlterValueDeferredCall<V>::Execute() {
    qvAudioProxyLock guard;
    *m_destination = m_value;
}
template class QV::SOUNDSYSTEM_DEFERRED::AlterValueDeferredCall<bool>;
template class QV::SOUNDSYSTEM_DEFERRED::AlterValueDeferredCall<float>;

void qv_QueueDeferredAlterBool(bool* destination, bool value) {
    qv_AudioQueue_Make<QV::SOUNDSYSTEM_DEFERRED::AlterValueDeferredCall<bool>>(destination, value);
}
void qv_QueueDeferredAlterFloat(float* destination, float value) {
    qv_AudioQueue_Make<QV::SOUNDSYSTEM_DEFERRED::AlterValueDeferredCall<float>>(destination, value);
}
