// QV::TaskGroup: a batch of jobs submitted to one shared queue, which the owner helps run and waits
// for.
//
// Each submission takes the next slot of a ring of `capacity` slots (a power of two), waits while the
// slot's previous job is still in its queue or running (running it here, by ticket, while it is still
// queued, and other jobs of the group's queue while it runs elsewhere), raises the pending count and
// submits the job with a completion
// that lowers the count again (setting the group's event at zero). The slot keeps the job's handle, so
// Wait(1) can claim still-queued jobs by ticket and run them on the waiting thread: a batch keeps
// moving even when every worker is busy. A job runs exactly once, whoever takes it.
//
// Wait flags: 1 run the group's still-queued jobs here first; 2 (without 1) run jobs from the group's
// shared queue while any remain pending; 8 poll every millisecond instead of waiting on the event.
//
// Cost: submitting allocates nothing (the callable lives in the job record). A job should be worth a
// few microseconds of work: each costs a queue push and pop, a semaphore release and two atomic updates
// of the group.
//
// Threads: any number of threads may submit to one group; Wait from any thread, typically the owner's.
// The group must outlive its jobs: the destructor waits for them (running the still-queued ones).
#pragma once

#include "engine/system/jobs/qv_AutoResetEvent.h"
#include "engine/system/jobs/qv_Jobs.h"

#include <atomic>
#include <cstdint>

namespace QV {

class TaskGroup;

// The completion of a group's job: counts the group down.
struct TaskGroupCompletion {
    TaskGroup* group;
    std::uint32_t slot;
    void operator()() const;
};

class TaskGroup {
public:
    static constexpr std::uint32_t kWaitRunQueued = 1;
    static constexpr std::uint32_t kWaitHelpQueue = 2;
    static constexpr std::uint32_t kWaitPlain = 4;
    static constexpr std::uint32_t kWaitPoll = 8;

    // A group of `capacity` slots (rounded up to a power of two, at least 1) on shared queue 0 or 1.
    TaskGroup(std::uint32_t capacity, int queue_index);
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    // Waits for the pending jobs, running the still-queued ones.
    ~TaskGroup();

    // Submits a callable as one job of the group.
    template <class T>
    void Submit(const T& task, const char* name = nullptr) {
        const std::uint32_t slot = ReserveSlot();
        StoreHandle(slot, qv_Jobs_SubmitSharedWithCompletion(task, TaskGroupCompletion{this, slot}, name, m_queue_index));
    }
    // Submits a callable as one job of the group without waking a worker for it: the job is counted in
    // *unreleased for the caller to release with others (see TaskBatch). Before this thread waits for a
    // slot, the units held back are released.
    template <class T>
    void SubmitHeld(const T& task, const char* name, std::int32_t* unreleased) {
        const std::uint32_t slot = ReserveSlot(unreleased);
        StoreHandle(slot, qv_Jobs_PushSharedWithCompletion(task, TaskGroupCompletion{this, slot}, name, m_queue_index,
                                                           unreleased));
    }
    // Waits until no job of the group is pending (see the flags above). Returns 0.
    int Wait(std::uint32_t flags);

    // Claims back every job of the group still waiting in its queue (it will not run) and counts each
    // down as done. Returns whether nothing is pending afterwards (false while a job runs elsewhere).
    bool CancelQueued();

    std::int32_t PendingCount() const { return m_pending.load(std::memory_order_acquire); }
    std::uint32_t GetCapacity() const { return m_capacity; }
    int GetQueueIndex() const { return m_queue_index; }
    // The handle a slot holds now.
    TaskHandle GetSlotHandle(std::uint32_t slot) const;

    // The completion of one of the group's jobs (run, or forwarded and finished elsewhere): counts it
    // down and wakes the waiter at zero.
    void JobDone();

private:
    struct alignas(64) Slot {
        std::atomic<ThreadTask*> task{nullptr};
        std::atomic<std::uint32_t> ticket{0};
    };

    // Steps before the push: take the next slot, wait for its previous job to leave the queue, count
    // the new job pending.
    std::uint32_t ReserveSlot(std::int32_t* unreleased = nullptr);
    void StoreHandle(std::uint32_t slot, const TaskHandle& handle);
    // Whether the slot's handle designates a job still in its queue slot with a state of at least
    // `min_state` that has not finished.
    bool SlotHoldsLiveJob(std::uint32_t slot, std::uint32_t min_state, TaskHandle* handle) const;

    Slot* m_slots;
    alignas(64) std::atomic<std::uint32_t> m_submit{0};
    alignas(64) std::atomic<std::int32_t> m_pending{0};
    // Completions between their count-down and leaving the group; the destructor waits for them.
    alignas(64) std::atomic<std::int32_t> m_completing{0};
    alignas(64) std::uint32_t m_capacity;
    int m_queue_index;
    CAutoResetEvent m_event;
};

// Submissions from one thread (to any groups) whose worker wake-ups are released together: every
// kWakeBatch jobs, before the thread waits for a group slot or for room in the queue, and at Release or
// destruction. A walk that submits many small jobs in a row then wakes the sleeping workers a few at a
// time instead of paying a wake-up per job on the submitting thread, which left the workers waiting on
// it. Every job still gets its own unit of the job semaphore, so it runs exactly as a plain submission
// would; a job held back can meanwhile be taken by helping threads only. Release before waiting for
// the jobs (a group's Wait still runs them, but the workers would not join in).
//
// Threads: one thread's; it lives on that thread's stack.
class TaskBatch {
public:
    static constexpr std::int32_t kWakeBatch = 16;

    TaskBatch() = default;
    TaskBatch(const TaskBatch&) = delete;
    TaskBatch& operator=(const TaskBatch&) = delete;
    ~TaskBatch() { Release(); }

    template <class T>
    void Submit(TaskGroup& group, const T& task, const char* name = nullptr) {
        group.SubmitHeld(task, name, &m_unreleased);
        if (m_unreleased >= kWakeBatch) Release();
    }
    // Wakes workers for the jobs held back so far.
    void Release() {
        qv_Jobs_ReleaseWorkers(m_unreleased);
        m_unreleased = 0;
    }
    std::int32_t GetUnreleased() const { return m_unreleased; }

private:
    std::int32_t m_unreleased = 0;
};

}  // namespace QV

// A group of 64 slots on the given shared queue, on the engine heap; null when it cannot be had.
QV::TaskGroup* qv_NewTaskGroup(int queue_index);
// The engine's shared task group (64 slots on queue 0), into which any code of the frame may put jobs
// that a later step waits for: made on first use while the job system runs, deleted by its shut-down
// (null while it does not run, or when it cannot be had).
QV::TaskGroup* qv_Jobs_GetSharedTaskGroup();
