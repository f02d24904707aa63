// QV::GraphicsFence: a one-shot completion flag that jobs may depend on.
//
// The graphics system owns its fences and signals them from completion forwarders
// (QV::onCompletionDelegate). A job whose dependency is an unsignalled fence does not run yet: a worker
// parks it in the job system's deferred ring and registers the job semaphore on the fence; Signal
// releases every registered semaphore once, so a worker wakes and runs the parked job on its next pass.
// A thread that runs jobs itself (the frame flip, the immediate run) waits on the fence instead.
//
// The waiter list is a singly linked list of (semaphore, next) nodes from a pool of 15 blocks (the heap
// beyond that), made on first use. A guard word keeps adders and the clearer apart: adders raise it
// (waiting while its top bit is set), the clearer sets the top bit once no adder is inside.
//
// Threads: every operation may be called from any thread. Errors of the mutex and condition-variable
// calls surface as std::system_error.
#pragma once

#include "engine/system/jobs/qv_JobSemaphore.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_FixedBlockPool.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>

namespace QV {

class GraphicsFence {
public:
    GraphicsFence() = default;
    GraphicsFence(const GraphicsFence&) = delete;
    GraphicsFence& operator=(const GraphicsFence&) = delete;
    ~GraphicsFence();

    // Sets the flag, wakes the threads waiting on it and releases every registered semaphore once.
    void Signal();
    // Clears the flag (the waiter list stays).
    void Reset();
    // Returns at once when signalled; otherwise waits for the signal, timed on the job timeline as
    // "wait_graphics_fence".
    void Wait();
    // Registers a semaphore to be released once at the next signal; releases it at once when the fence
    // is signalled already (or becomes signalled while it is being registered). Each registration is
    // released once.
    void AddWaiter(qvJobSemaphore* semaphore);
    // The same, but a semaphore that is registered already is not added again (one release at the
    // signal however often it is registered).
    void AddWaiterOnce(qvJobSemaphore* semaphore);
    bool IsSignalled() const { return m_signalled.load(std::memory_order_acquire); }
    // Threads blocked in Wait now (diagnostics).
    int GetBlockedWaiters() const { return m_blocked.load(std::memory_order_acquire); }

private:
    struct WaiterNode {
        qvJobSemaphore* semaphore;
        WaiterNode* next;
    };
    struct WaiterList {
        FixedBlockPool pool{sizeof(WaiterNode), 15};
        std::atomic<WaiterNode*> head{nullptr};
        std::atomic<std::int32_t> guard{0};
    };

    WaiterList* GetWaiterList();
    void ReleaseWaiters();
    void Register(qvJobSemaphore* semaphore, bool once);

    std::atomic<bool> m_signalled{false};  // written under m_mutex, read anywhere
    qvMutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<int> m_blocked{0};
    std::atomic<WaiterList*> m_waiters{nullptr};
};

// Binds to a fence and resets it on construction.
class GraphicsFenceReset {
public:
    explicit GraphicsFenceReset(GraphicsFence& fence) : m_fence(&fence) { fence.Reset(); }
    GraphicsFence* GetFence() const { return m_fence; }

private:
    GraphicsFence* m_fence;
};

}  // namespace QV
