// The job system: queues, workers, submission routes, the frame flip and the deferred ring.
#include "engine/system/jobs/qv_Jobs.h"

#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/jobs/qv_Processor.h"
#include "engine/system/jobs/qv_RingQueue.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/objects/qv_ProcessState.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

using TaskQueue = QV::RingQueue<QV::ThreadTask>;

// Objects that live for the whole process and are never destroyed: workers of an application that
// never shut the job system down may still wait on them while static destructors run.
template <class T>
class ProcessLifetime {
public:
    template <class... Args>
    explicit ProcessLifetime(Args&&... args) {
        new (m_storage) T(std::forward<Args>(args)...);
    }
    T& Get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

qvJobSemaphore& JobSemaphore() {
    static ProcessLifetime<qvJobSemaphore> semaphore(0);
    return semaphore.Get();
}

// Where qv_Jobs_WaitAll waits: every time the outstanding count reaches zero the round number moves on
// and every waiter is woken, so any number of threads can wait at once and each returns once the count
// has been zero after it began to wait.
class AllDoneSignal {
public:
    void Reached() {
        {
            qvLockGuard hold(m_mutex);
            ++m_round;
        }
        m_condition.notify_all();
    }
    std::uint64_t Round() {
        qvLockGuard hold(m_mutex);
        return m_round;
    }
    // Waits until the round has moved past `seen` or the condition holds.
    template <class Condition>
    void WaitPast(std::uint64_t seen, Condition condition) {
        qvUniqueLock<qvMutex> hold(m_mutex);
        while (m_round == seen && !condition()) m_condition.wait(hold.GetNative());
    }

private:
    qvMutex m_mutex;
    std::condition_variable m_condition;
    std::uint64_t m_round QV_GUARDED_BY(m_mutex) = 0;
};
AllDoneSignal& AllDone() {
    static ProcessLifetime<AllDoneSignal> signal;
    return signal.Get();
}

// The frame-bound queue this thread is running now (qv_Jobs_RunQueue), if any: a job running there
// that submits to a full frame-bound queue must not wait for the very thread it runs on.
thread_local TaskQueue* t_runningQueue = nullptr;

// The job system's process-wide state. The flags, counters and installed entries are atomic (any
// thread reads them); the queues are made by qv_Jobs_Init before any worker starts and destroyed by
// qv_Jobs_Shutdown after every worker has ended; the worker list belongs to the main thread (Init and
// Shutdown). The semaphore and the all-done signal are not part of it: they live for the process.
struct JobsState {
    std::atomic<bool> running{false};
    std::atomic<std::int32_t> outstanding{0};
    std::atomic<std::int32_t> deferred{0};
    std::atomic<std::int32_t> frameIndex{0};
    std::atomic<bool> immediateMode{false};
    std::atomic<int> workerCount{0};
    std::atomic<std::uint32_t> sharedCapacity{0};
    std::atomic<const qvJobsGraphicsLock*> graphicsLock{nullptr};
    std::atomic<qvJobsThreadCreator> threadCreator{nullptr};
    // Made by Init before any worker starts, destroyed by Shutdown after every worker has ended.
    std::atomic<TaskQueue*> shared[2] = {};
    std::atomic<TaskQueue*> immediate{nullptr};
    std::atomic<TaskQueue*> frame[2] = {};
    std::atomic<TaskQueue*> deferredRing{nullptr};
    // The engine's shared task group: made on first use while the system runs, deleted by Shutdown
    // before the workers stop (its destructor runs what is still queued).
    std::atomic<QV::TaskGroup*> sharedGroup{nullptr};
    // Held while a thread parks a job in the deferred ring and registers with its fence, and while a
    // deferred pass takes a job out. A fence lives only as long as its job is outstanding: once a parked
    // job is in the ring, another thread may take it, run it and count it off, and its fence may be gone
    // (a fence on its owner's stack), so the parker must be done with the fence before anyone can take
    // the job. Taken only while jobs are parked.
    qvMutex deferredLock;
    // Main thread only (Init and Shutdown).
    std::vector<qvThreadHandle> workers;
    // The thread that started the system: it flips the frames (or submits the job that does) and runs the
    // immediate queue, so it is the one thread that must never wait for room in them.
    std::atomic<std::thread::id> mainThread{};
};
JobsState g_jobs;

constexpr const char* kWorkerName = "WorkerThread_0";

TaskQueue* Queue(const std::atomic<TaskQueue*>& queue) { return queue.load(std::memory_order_acquire); }

void LockGraphics() {
    if (const qvJobsGraphicsLock* lock = g_jobs.graphicsLock.load(std::memory_order_acquire)) lock->lock();
}
void UnlockGraphics() {
    if (const qvJobsGraphicsLock* lock = g_jobs.graphicsLock.load(std::memory_order_acquire)) lock->unlock();
}
bool GraphicsLockHeldByCaller() {
    const qvJobsGraphicsLock* lock = g_jobs.graphicsLock.load(std::memory_order_acquire);
    return lock && lock->heldByCaller();
}

void CountOff() {
    if (g_jobs.outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) AllDone().Reached();
}

// Runs a record on this thread, timed under its name. False when it did not run (empty or claimed).
bool RunTimed(QV::ThreadTask& record) {
    qvJobTimer timer;
    qv_JobTimeline_Begin(&timer, record.GetName());
    const bool ran = record.Run();
    qv_JobTimeline_Record(timer.start, timer.name);
    return ran;
}

// A fenced job that cannot be parked stays with this thread: wait for its fence, then run it.
void WaitThenRun(QV::ThreadTask& record) {
    if (QV::GraphicsFence* fence = record.GetDependency()) fence->Wait();
    RunTimed(record);
}

// Takes a record popped from a shared queue: parks it while its fence is unsignalled, else runs it and
// counts it off (also when it was claimed elsewhere and does not run here).
bool TryRun(QV::ThreadTask& record) {
    QV::GraphicsFence* fence = record.GetDependency();
    if (fence && !fence->IsSignalled()) {
        TaskQueue* ring = Queue(g_jobs.deferredRing);
        g_jobs.deferred.fetch_add(1, std::memory_order_acq_rel);
        if (ring) {
            qvLockGuard hold(g_jobs.deferredLock);
            if (ring->Push(std::move(record))) {
                // A signal from here on releases the semaphore (registration checks the flag again).
                fence->AddWaiter(&JobSemaphore());
                return false;
            }
        }
        g_jobs.deferred.fetch_sub(1, std::memory_order_acq_rel);
        WaitThenRun(record);
        CountOff();
        return true;
    }
    RunTimed(record);
    CountOff();
    return true;
}

bool PopAndTryRun(int queue_index) {
    TaskQueue* queue = Queue(g_jobs.shared[queue_index & 1]);
    if (!queue) return false;
    QV::ThreadTask record;
    if (!queue->Pop(record)) return false;
    return TryRun(record);
}

// One pass over the jobs parked in the deferred ring.
void DeferredPass() {
    TaskQueue* ring = Queue(g_jobs.deferredRing);
    if (!ring) return;
    const std::int32_t parked = g_jobs.deferred.load(std::memory_order_acquire);
    for (std::int32_t i = 0; i < parked; ++i) {
        QV::ThreadTask record;
        bool parked_again = false;
        {
            qvLockGuard hold(g_jobs.deferredLock);
            if (!ring->Pop(record)) break;
            QV::GraphicsFence* fence = record.GetDependency();
            if (fence && !fence->IsSignalled() && ring->Push(std::move(record))) {
                // A signal since the job was parked emptied the fence's waiter list even if the fence
                // has been reset since: register again (once per fence), or the next signal would wake
                // nobody.
                fence->AddWaiterOnce(&JobSemaphore());
                parked_again = true;
            }
        }
        if (parked_again) continue;
        // The job is this thread's alone now: its fence lives until it is counted off.
        QV::GraphicsFence* fence = record.GetDependency();
        if (!fence || fence->IsSignalled()) {
            RunTimed(record);
        } else {
            WaitThenRun(record);  // the ring filled up meanwhile: this thread keeps the job
        }
        g_jobs.deferred.fetch_sub(1, std::memory_order_acq_rel);
        CountOff();
    }
}

bool HelpPass() {
    bool took = PopAndTryRun(1);
    if (!took) took = PopAndTryRun(0);
    DeferredPass();
    return took;
}

std::uint32_t WorkerMain(void*) {
    while (g_jobs.running.load(std::memory_order_acquire)) {
        JobSemaphore().acquire();
        HelpPass();
    }
    return 0;
}

int CreateWorker(qvThreadRoutine start, void* arg, std::uint32_t stack_size, const char* name, qvThreadHandle* out) {
    if (qvJobsThreadCreator creator = g_jobs.threadCreator.load(std::memory_order_acquire)) {
        return creator(start, arg, stack_size, name, out);
    }
    return qv_Thread_CreateNamed(start, arg, stack_size, name, out);
}

// Pushes on a frame or immediate queue, never dropping the job (see the header).
void PushFrameBound(QV::ThreadTask&& record, bool to_immediate) {
    for (;;) {
        const bool immediate = to_immediate || g_jobs.immediateMode.load(std::memory_order_acquire);
        TaskQueue* queue = immediate ? Queue(g_jobs.immediate) : Queue(g_jobs.frame[g_jobs.frameIndex.load(std::memory_order_acquire)]);
        if (!queue) {
            RunTimed(record);  // no job system: nothing would ever run it later
            return;
        }
        if (queue->Push(std::move(record))) return;
        if (GraphicsLockHeldByCaller() || t_runningQueue) {
            // The queue drains under the graphics lock, which this thread holds, or on this very thread,
            // which is running a frame-bound queue now: run the job here.
            WaitThenRun(record);
            return;
        }
        if (std::this_thread::get_id() == g_jobs.mainThread.load(std::memory_order_acquire)) {
            // Only this thread's own next flip or immediate run would make room: run the job now, under
            // the graphics lock as the flip would.
            LockGraphics();
            WaitThenRun(record);
            UnlockGraphics();
            return;
        }
        std::this_thread::yield();
    }
}

}  // namespace

void qv_Jobs_SetGraphicsLock(const qvJobsGraphicsLock* lock) { g_jobs.graphicsLock.store(lock, std::memory_order_release); }

const qvJobsGraphicsLock* qv_Jobs_GetGraphicsLock() { return g_jobs.graphicsLock.load(std::memory_order_acquire); }
void qv_Jobs_SetThreadCreator(qvJobsThreadCreator creator) { g_jobs.threadCreator.store(creator, std::memory_order_release); }

qvJobsSizing qv_Jobs_ComputeSizing(int processors, int requested_workers, int requested_capacity) {
    if (requested_workers <= 0) return {std::max(processors - 1, 1), kQvJobsMinSharedCapacity};
    const std::uint32_t capacity = requested_capacity > static_cast<int>(kQvJobsMinSharedCapacity)
                                       ? static_cast<std::uint32_t>(requested_capacity)
                                       : kQvJobsMinSharedCapacity;
    return {std::min(requested_workers, std::max(processors, 1)), capacity};
}

void qv_Jobs_Init(int requested_workers, int requested_capacity) {
    const int processors = qv_GetProcessorCount(true);
    if (g_jobs.running.load(std::memory_order_acquire)) return;
    const qvJobsSizing sizing = qv_Jobs_ComputeSizing(processors, requested_workers, requested_capacity);

    g_jobs.shared[0].store(new TaskQueue(sizing.shared_capacity), std::memory_order_release);
    g_jobs.shared[1].store(new TaskQueue(sizing.shared_capacity), std::memory_order_release);
    g_jobs.immediate.store(new TaskQueue(kQvJobsImmediateCapacity), std::memory_order_release);
    g_jobs.frame[0].store(new TaskQueue(kQvJobsFrameCapacity), std::memory_order_release);
    g_jobs.frame[1].store(new TaskQueue(kQvJobsFrameCapacity), std::memory_order_release);
    g_jobs.deferredRing.store(new TaskQueue(kQvJobsDeferredCapacity), std::memory_order_release);
    g_jobs.sharedCapacity.store(sizing.shared_capacity, std::memory_order_relaxed);
    g_jobs.mainThread.store(std::this_thread::get_id(), std::memory_order_release);
    g_jobs.running.store(true, std::memory_order_release);
    g_jobs.workerCount.store(sizing.workers, std::memory_order_relaxed);
    g_jobs.workers.reserve(static_cast<std::size_t>(sizing.workers));

    for (int i = 0; i < sizing.workers; ++i) {
        char name[] = "WorkerThread_0";
        name[sizeof name - 2] = static_cast<char>(kWorkerName[sizeof name - 2] + i);
        qvThreadHandle handle = nullptr;
        if (CreateWorker(WorkerMain, nullptr, kQvJobsWorkerStackSize, name, &handle) != 0 || !handle) continue;
        qv_Thread_SetPriority(handle, kQvThreadPriorityNormal);
        g_jobs.workers.push_back(handle);
    }
}

void qv_Jobs_Shutdown() {
    delete g_jobs.sharedGroup.exchange(nullptr, std::memory_order_acq_rel);
    if (!g_jobs.running.exchange(false, std::memory_order_acq_rel)) return;
    for (std::size_t i = 0; i < g_jobs.workers.size(); ++i) qv_Jobs_WakeOne();
    for (qvThreadHandle worker : g_jobs.workers) qv_Thread_Wait(worker);
    g_jobs.workers.clear();

    delete g_jobs.immediate.exchange(nullptr, std::memory_order_acq_rel);
    delete g_jobs.frame[0].exchange(nullptr, std::memory_order_acq_rel);
    delete g_jobs.frame[1].exchange(nullptr, std::memory_order_acq_rel);
    delete g_jobs.shared[0].exchange(nullptr, std::memory_order_acq_rel);
    delete g_jobs.shared[1].exchange(nullptr, std::memory_order_acq_rel);
    delete g_jobs.deferredRing.exchange(nullptr, std::memory_order_acq_rel);
    // The queues are gone with whatever they held, and the wake-ups above counted nothing real.
    g_jobs.outstanding.store(0, std::memory_order_release);
    g_jobs.deferred.store(0, std::memory_order_release);
    g_jobs.workerCount.store(0, std::memory_order_relaxed);
    g_jobs.sharedCapacity.store(0, std::memory_order_relaxed);
    g_jobs.mainThread.store(std::thread::id{}, std::memory_order_release);
}

void qv_Jobs_ResetState() {
    qv_Jobs_Shutdown();
    qv_ProcessState_Reset(g_jobs);
}

QV::TaskGroup* qv_Jobs_GetSharedTaskGroup() {
    if (QV::TaskGroup* group = g_jobs.sharedGroup.load(std::memory_order_acquire)) return group;
    if (!g_jobs.running.load(std::memory_order_acquire)) return nullptr;
    QV::TaskGroup* made = qv_NewTaskGroup(0);
    if (!made) return nullptr;
    QV::TaskGroup* expected = nullptr;
    if (g_jobs.sharedGroup.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
    delete made;  // another thread made it first
    return expected;
}

bool qv_Jobs_IsRunning() { return g_jobs.running.load(std::memory_order_acquire); }
int qv_Jobs_GetWorkerCount() { return g_jobs.workerCount.load(std::memory_order_relaxed); }
int qv_Jobs_GetStartedWorkerCount() { return static_cast<int>(g_jobs.workers.size()); }
std::uint32_t qv_Jobs_GetSharedCapacity() { return g_jobs.sharedCapacity.load(std::memory_order_relaxed); }

QV::TaskHandle qv_Jobs_SubmitSharedRecord(QV::ThreadTask&& record, int queue_index) {
    std::int32_t unreleased = 0;
    const QV::TaskHandle handle = qv_Jobs_PushSharedRecord(std::move(record), queue_index, &unreleased);
    qv_Jobs_ReleaseWorkers(unreleased);
    return handle;
}

QV::TaskHandle qv_Jobs_PushSharedRecord(QV::ThreadTask&& record, int queue_index, std::int32_t* unreleased) {
    TaskQueue* queue = Queue(g_jobs.shared[queue_index & 1]);
    if (!queue) {
        RunTimed(record);  // no workers: nothing would ever run it later
        return {};
    }
    // The ticket is read before the push: once pushed, the slot may be taken and reused at any time.
    const std::uint32_t ticket = record.GetTicket();
    // Counted before it can run, so the count never dips below the jobs still to come.
    g_jobs.outstanding.fetch_add(1, std::memory_order_acq_rel);
    // While the queue is full this thread takes from its front: a job still queued runs here, the record
    // of one already run elsewhere (claimed by ticket) is dropped. Only yielding for room deadlocked once
    // every thread was here, each inside a job that submits, and the queue full of such records. The
    // workers are woken for the jobs held back first, so that they drain the queue too.
    QV::ThreadTask* slot = nullptr;
    while (!(slot = queue->Push(std::move(record)))) {
        qv_Jobs_ReleaseWorkers(*unreleased);
        *unreleased = 0;
        if (!PopAndTryRun(queue_index)) std::this_thread::yield();
    }
    ++*unreleased;
    return {slot, ticket};
}

void qv_Jobs_ReleaseWorkers(std::int32_t count) {
    if (count > 0) JobSemaphore().release(count);
}

void qv_Jobs_SubmitFrameRecord(QV::ThreadTask&& record) { PushFrameBound(std::move(record), false); }
void qv_Jobs_SubmitImmediateRecord(QV::ThreadTask&& record) { PushFrameBound(std::move(record), true); }

void qv_Jobs_FlipFrame(qvJobSemaphore* done_semaphore) {
    LockGraphics();
    const std::int32_t old = g_jobs.frameIndex.fetch_xor(1, std::memory_order_acq_rel);
    if (done_semaphore) done_semaphore->release();
    qv_Jobs_RunQueue(Queue(g_jobs.frame[old & 1]));
    UnlockGraphics();
}

void qv_Jobs_RunImmediate() {
    LockGraphics();
    qv_Jobs_RunQueue(Queue(g_jobs.immediate));
    UnlockGraphics();
}

void qv_Jobs_RunQueue(QV::RingQueue<QV::ThreadTask>* queue) {
    if (!queue) return;
    TaskQueue* const outer = t_runningQueue;
    t_runningQueue = queue;
    struct Restore {
        TaskQueue* outer;
        ~Restore() { t_runningQueue = outer; }
    } restore{outer};
    for (;;) {
        QV::ThreadTask record;
        if (!queue->Pop(record)) return;
        WaitThenRun(record);
    }
}

void qv_Jobs_SetImmediateMode(bool on) { g_jobs.immediateMode.store(on, std::memory_order_release); }
bool qv_Jobs_GetImmediateMode() { return g_jobs.immediateMode.load(std::memory_order_acquire); }
int qv_Jobs_GetFrameIndex() { return g_jobs.frameIndex.load(std::memory_order_acquire); }

bool qv_Jobs_RunOne(int queue_index) {
    if (queue_index >= 2) return qv_Jobs_HelpOnce();
    return PopAndTryRun(queue_index);
}

bool qv_Jobs_HelpOnce() { return HelpPass(); }

void qv_Jobs_WaitAll(bool help) {
    auto done = [] { return g_jobs.outstanding.load(std::memory_order_acquire) == 0; };
    while (!done()) {
        const std::uint64_t round = AllDone().Round();
        if (done()) return;
        if (help && qv_Jobs_RunOne(2)) continue;
        AllDone().WaitPast(round, done);
    }
}

void qv_Jobs_WakeOne() {
    g_jobs.outstanding.fetch_add(1, std::memory_order_acq_rel);
    JobSemaphore().release();
}

std::int32_t qv_Jobs_GetOutstanding() { return g_jobs.outstanding.load(std::memory_order_acquire); }
std::int32_t qv_Jobs_GetDeferred() { return g_jobs.deferred.load(std::memory_order_acquire); }
void qv_Jobs_WaitSemaphore() { JobSemaphore().acquire(); }
qvJobSemaphore& qv_Jobs_GetSemaphore() { return JobSemaphore(); }
