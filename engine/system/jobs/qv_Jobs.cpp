// The job system: queues, workers, submission routes, the frame flip and the deferred ring.
#include "engine/system/jobs/qv_Jobs.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_Processor.h"
#include "engine/system/jobs/qv_RingQueue.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/jobs/qv_JobsState.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The frame-bound queue this thread is running now (qv_Jobs_RunQueue), if any: a job running there
// that submits to a full frame-bound queue must not wait for the very thread it runs on.
thread_local qvJobsTaskQueue* t_runningQueue = nullptr;

constexpr const char* kWorkerName = "WorkerThread_0";

qvJobsTaskQueue* Queue(const std::atomic<qvJobsTaskQueue*>& queue) { return queue.load(std::memory_order_acquire); }

void LockGraphics() {
    if (const qvJobsGraphicsLock* lock = qv_Jobs_State().run.graphicsLock.load(std::memory_order_acquire))
        lock->lock();
}
void UnlockGraphics() {
    if (const qvJobsGraphicsLock* lock = qv_Jobs_State().run.graphicsLock.load(std::memory_order_acquire))
        lock->unlock();
}
bool GraphicsLockHeldByCaller() {
    const qvJobsGraphicsLock* lock = qv_Jobs_State().run.graphicsLock.load(std::memory_order_acquire);
    return lock && lock->heldByCaller();
}

void CountOff() {
    const std::int32_t before = qv_Jobs_State().run.outstanding.fetch_sub(1, std::memory_order_acq_rel);
    QV_ASSERT_MSG(before > 0, "a job is counted off once, after it was counted outstanding");
    if (before == 1) qv_Jobs_State().allDone.Reached();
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
bool qv_Jobs_TryRun(QV::ThreadTask& record) {
    qvJobsRunState& state = qv_Jobs_State().run;
    QV::GraphicsFence* fence = record.GetDependency();
    if (fence && !fence->IsSignalled()) {
        qvJobsTaskQueue* ring = Queue(state.deferredRing);
        state.deferred.fetch_add(1, std::memory_order_acq_rel);
        if (ring) {
            qvLockGuard hold(state.deferredLock);
            if (ring->Push(std::move(record))) {
                // A signal from here on releases the semaphore (registration checks the flag again).
                fence->AddWaiter(&qv_Jobs_State().semaphore);
                return false;
            }
        }
        state.deferred.fetch_sub(1, std::memory_order_acq_rel);
        WaitThenRun(record);
        CountOff();
        return true;
    }
    RunTimed(record);
    CountOff();
    return true;
}

bool PopAndTryRun(int queue_index) {
    qvJobsTaskQueue* queue = Queue(qv_Jobs_State().run.shared[queue_index & 1]);
    if (!queue) return false;
    QV::ThreadTask record;
    if (!queue->Pop(record)) return false;
    return qv_Jobs_TryRun(record);
}

// One pass over the jobs parked in the deferred ring.
void DeferredPass() {
    qvJobsRunState& state = qv_Jobs_State().run;
    qvJobsTaskQueue* ring = Queue(state.deferredRing);
    if (!ring) return;
    const std::int32_t parked = state.deferred.load(std::memory_order_acquire);
    for (std::int32_t i = 0; i < parked; ++i) {
        QV::ThreadTask record;
        bool parked_again = false;
        {
            qvLockGuard hold(state.deferredLock);
            if (!ring->Pop(record)) break;
            QV::GraphicsFence* fence = record.GetDependency();
            if (fence && !fence->IsSignalled() && ring->Push(std::move(record))) {
                // A signal since the job was parked emptied the fence's waiter list even if the fence
                // has been reset since: register again (once per fence), or the next signal would wake
                // nobody.
                fence->AddWaiterOnce(&qv_Jobs_State().semaphore);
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
        const std::int32_t before = state.deferred.fetch_sub(1, std::memory_order_acq_rel);
        QV_ASSERT_MSG(before > 0, "the deferred count matches the jobs parked in the ring");
        CountOff();
    }
}

bool HelpPass() {
    bool took = PopAndTryRun(1);
    if (!took) took = PopAndTryRun(0);
    DeferredPass();
    return took;
}

std::uint32_t qv_Jobs_WorkerMain(void*) {
    while (qv_Jobs_State().run.running.load(std::memory_order_acquire)) {
        qv_Jobs_State().semaphore.acquire();
        HelpPass();
    }
    return 0;
}

int CreateWorker(qvThreadRoutine start, void* arg, std::uint32_t stack_size, const char* name, qvThreadHandle* out) {
    if (qvJobsThreadCreator creator = qv_Jobs_State().run.threadCreator.load(std::memory_order_acquire)) {
        return creator(start, arg, stack_size, name, out);
    }
    return qv_Thread_CreateNamed(start, arg, stack_size, name, out);
}

// Waits until the frame-bound queue a push found full may have room: the flip or the immediate run
// has taken a job out of a frame-bound queue, the flip has switched the current frame queue, or the job
// system is stopping. The waiter is counted before it looks again, so that a thread making room sees it:
// both sides reach the count with a read-modify-write, so whichever comes second sees the other's work (a
// signaller's after the count sees the waiter; a waiter's after the signaller's sees the room it made).
// Fences would do the same, but the thread checker cannot follow them.
void WaitForFrameBoundRoom(qvJobsTaskQueue* full, std::int32_t frame_index) {
    // Only the flipping thread makes room: it would wait for itself.
    QV_ASSERT_MSG(!t_runningQueue && !GraphicsLockHeldByCaller() &&
                      std::this_thread::get_id() != qv_Jobs_State().run.mainThread.load(std::memory_order_acquire),
                  "the thread that flips the frame-bound queues never waits for room in them");
    qvJobsState& state = qv_Jobs_State();
    qvJobsRunState& jobs = state.run;
    state.frameRoomWaiters.fetch_add(1, std::memory_order_acq_rel);
    const auto room = [&] {
        return !jobs.running.load(std::memory_order_acquire) ||
               jobs.frameIndex.load(std::memory_order_acquire) != frame_index ||
               full->GetCount() < full->GetCapacity();
    };
    const std::uint64_t round = state.frameRoom.Round();
    if (!room()) state.frameRoom.WaitPast(round, room);
    state.frameRoomWaiters.fetch_sub(1, std::memory_order_acq_rel);
}

// Pushes on a frame or immediate queue, never dropping the job (see the header).
void PushFrameBound(QV::ThreadTask&& record, bool to_immediate) {
    qvJobsRunState& jobs = qv_Jobs_State().run;
    for (;;) {
        const bool immediate = to_immediate || jobs.immediateMode.load(std::memory_order_acquire);
        const std::int32_t frame_index = jobs.frameIndex.load(std::memory_order_acquire);
        qvJobsTaskQueue* queue = immediate ? Queue(jobs.immediate) : Queue(jobs.frame[frame_index & 1]);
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
        if (std::this_thread::get_id() == jobs.mainThread.load(std::memory_order_acquire) ||
            !jobs.running.load(std::memory_order_acquire)) {
            // The starting thread flips and runs the immediate queue itself: its own next flip or run is
            // the only room that would come, so it never waits. Nor does anyone once the system stops.
            // The job runs now, under the graphics lock as the flip would.
            LockGraphics();
            WaitThenRun(record);
            UnlockGraphics();
            return;
        }
        // Any other thread waits for the flipping thread to make room.
        WaitForFrameBoundRoom(queue, frame_index);
    }
}

// Wakes the submitters waiting for room in a frame-bound queue, when there are any.
void SignalFrameBoundRoom() {
    qvJobsState& state = qv_Jobs_State();
    if (state.frameRoomWaiters.fetch_add(0, std::memory_order_acq_rel) > 0) state.frameRoom.Reached();
}

}  // namespace

void qv_Jobs_SetGraphicsLock(const qvJobsGraphicsLock* lock) {
    qv_Jobs_State().run.graphicsLock.store(lock, std::memory_order_release);
}

const qvJobsGraphicsLock* qv_Jobs_GetGraphicsLock() {
    return qv_Jobs_State().run.graphicsLock.load(std::memory_order_acquire);
}
void qv_Jobs_SetThreadCreator(qvJobsThreadCreator creator) {
    qv_Jobs_State().run.threadCreator.store(creator, std::memory_order_release);
}

qvJobsSizing qv_Jobs_ComputeSizing(int processors, int requested_workers, int requested_capacity) {
    if (requested_workers <= 0) return {std::max(processors - 1, 1), kQvJobsMinSharedCapacity};
    const std::uint32_t capacity = requested_capacity > static_cast<int>(kQvJobsMinSharedCapacity)
                                       ? static_cast<std::uint32_t>(requested_capacity)
                                       : kQvJobsMinSharedCapacity;
    return {std::min(requested_workers, std::max(processors, 1)), capacity};
}

void qv_Jobs_Init(int requested_workers, int requested_capacity) {
    qvJobsRunState& jobs = qv_Jobs_State().run;
    const int processors = qv_GetProcessorCount(true);
    if (jobs.running.load(std::memory_order_acquire)) return;
    const qvJobsSizing sizing = qv_Jobs_ComputeSizing(processors, requested_workers, requested_capacity);

    jobs.shared[0].store(new qvJobsTaskQueue(sizing.shared_capacity), std::memory_order_release);
    jobs.shared[1].store(new qvJobsTaskQueue(sizing.shared_capacity), std::memory_order_release);
    jobs.immediate.store(new qvJobsTaskQueue(kQvJobsImmediateCapacity), std::memory_order_release);
    jobs.frame[0].store(new qvJobsTaskQueue(kQvJobsFrameCapacity), std::memory_order_release);
    jobs.frame[1].store(new qvJobsTaskQueue(kQvJobsFrameCapacity), std::memory_order_release);
    jobs.deferredRing.store(new qvJobsTaskQueue(kQvJobsDeferredCapacity), std::memory_order_release);
    jobs.sharedCapacity.store(sizing.shared_capacity, std::memory_order_relaxed);
    jobs.mainThread.store(std::this_thread::get_id(), std::memory_order_release);
    jobs.running.store(true, std::memory_order_release);
    jobs.workerCount.store(sizing.workers, std::memory_order_relaxed);
    jobs.workers.reserve(static_cast<std::size_t>(sizing.workers));

    for (int i = 0; i < sizing.workers; ++i) {
        char name[] = "WorkerThread_0";
        name[sizeof name - 2] = static_cast<char>(kWorkerName[sizeof name - 2] + i);
        qvThreadHandle handle = nullptr;
        if (CreateWorker(qv_Jobs_WorkerMain, nullptr, kQvJobsWorkerStackSize, name, &handle) != 0 || !handle) continue;
        qv_Thread_SetPriority(handle, kQvThreadPriorityNormal);
        jobs.workers.push_back(handle);
    }
}

void qv_Jobs_Shutdown() {
    qvJobsRunState& jobs = qv_Jobs_State().run;
    delete jobs.sharedGroup.exchange(nullptr, std::memory_order_acq_rel);
    if (!jobs.running.exchange(false, std::memory_order_acq_rel)) return;
    // A worker waiting for room in a frame-bound queue runs its job itself now: nobody flips any more.
    SignalFrameBoundRoom();
    for (std::size_t i = 0; i < jobs.workers.size(); ++i) qv_Jobs_WakeOne();
    for (qvThreadHandle worker : jobs.workers) qv_Thread_Wait(worker);
    jobs.workers.clear();

    delete jobs.immediate.exchange(nullptr, std::memory_order_acq_rel);
    delete jobs.frame[0].exchange(nullptr, std::memory_order_acq_rel);
    delete jobs.frame[1].exchange(nullptr, std::memory_order_acq_rel);
    delete jobs.shared[0].exchange(nullptr, std::memory_order_acq_rel);
    delete jobs.shared[1].exchange(nullptr, std::memory_order_acq_rel);
    delete jobs.deferredRing.exchange(nullptr, std::memory_order_acq_rel);
    // The queues are gone with whatever they held, and the wake-ups above counted nothing real.
    jobs.outstanding.store(0, std::memory_order_release);
    jobs.deferred.store(0, std::memory_order_release);
    jobs.workerCount.store(0, std::memory_order_relaxed);
    jobs.sharedCapacity.store(0, std::memory_order_relaxed);
    jobs.mainThread.store(std::thread::id{}, std::memory_order_release);
}

void qv_Jobs_ResetState() {
    qv_Jobs_Shutdown();
    qv_ProcessState_Reset(qv_Jobs_State().run);
}

QV::TaskGroup* qv_Jobs_GetSharedTaskGroup() {
    qvJobsRunState& jobs = qv_Jobs_State().run;
    if (QV::TaskGroup* group = jobs.sharedGroup.load(std::memory_order_acquire)) return group;
    if (!jobs.running.load(std::memory_order_acquire)) return nullptr;
    QV::TaskGroup* made = qv_NewTaskGroup(0);
    if (!made) return nullptr;
    QV::TaskGroup* expected = nullptr;
    if (jobs.sharedGroup.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
    delete made;  // another thread made it first
    return expected;
}

bool qv_Jobs_IsRunning() { return qv_Jobs_State().run.running.load(std::memory_order_acquire); }
int qv_Jobs_GetWorkerCount() { return qv_Jobs_State().run.workerCount.load(std::memory_order_relaxed); }
int qv_Jobs_GetStartedWorkerCount() { return static_cast<int>(qv_Jobs_State().run.workers.size()); }
std::uint32_t qv_Jobs_GetSharedCapacity() {
    return qv_Jobs_State().run.sharedCapacity.load(std::memory_order_relaxed);
}

QV::TaskHandle qv_Jobs_SubmitSharedRecord(QV::ThreadTask&& record, int queue_index) {
    std::int32_t unreleased = 0;
    const QV::TaskHandle handle = qv_Jobs_PushSharedRecord(std::move(record), queue_index, &unreleased);
    qv_Jobs_ReleaseWorkers(unreleased);
    return handle;
}

QV::TaskHandle qv_Jobs_PushSharedRecord(QV::ThreadTask&& record, int queue_index, std::int32_t* unreleased) {
    qvJobsRunState& jobs = qv_Jobs_State().run;
    qvJobsTaskQueue* queue = Queue(jobs.shared[queue_index & 1]);
    if (!queue) {
        RunTimed(record);  // no workers: nothing would ever run it later
        return {};
    }
    // The ticket is read before the push: once pushed, the slot may be taken and reused at any time.
    const std::uint32_t ticket = record.GetTicket();
    // Counted before it can run, so the count never dips below the jobs still to come.
    jobs.outstanding.fetch_add(1, std::memory_order_acq_rel);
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
    if (count > 0) qv_Jobs_State().semaphore.release(count);
}

void qv_Jobs_SubmitFrameRecord(QV::ThreadTask&& record) { PushFrameBound(std::move(record), false); }
void qv_Jobs_SubmitImmediateRecord(QV::ThreadTask&& record) { PushFrameBound(std::move(record), true); }

void qv_Jobs_FlipFrame(qvJobSemaphore* done_semaphore) {
    qvJobsRunState& jobs = qv_Jobs_State().run;
    LockGraphics();
    const std::int32_t old = jobs.frameIndex.fetch_xor(1, std::memory_order_acq_rel);
    SignalFrameBoundRoom();  // the other frame queue is current now, and it is empty
    if (done_semaphore) done_semaphore->release();
    qv_Jobs_RunQueue(Queue(jobs.frame[old & 1]));
    UnlockGraphics();
}

void qv_Jobs_RunImmediate() {
    LockGraphics();
    qv_Jobs_RunQueue(Queue(qv_Jobs_State().run.immediate));
    UnlockGraphics();
}

void qv_Jobs_RunQueue(QV::RingQueue<QV::ThreadTask>* queue) {
    if (!queue) return;
    qvJobsTaskQueue* const outer = t_runningQueue;
    t_runningQueue = queue;
    struct Restore {
        qvJobsTaskQueue* outer;
        ~Restore() { t_runningQueue = outer; }
    } restore{outer};
    for (;;) {
        QV::ThreadTask record;
        if (!queue->Pop(record)) return;
        SignalFrameBoundRoom();
        WaitThenRun(record);
    }
}

void qv_Jobs_SetImmediateMode(bool on) {
    qv_Jobs_State().run.immediateMode.store(on, std::memory_order_release);
}
bool qv_Jobs_GetImmediateMode() { return qv_Jobs_State().run.immediateMode.load(std::memory_order_acquire); }
int qv_Jobs_GetFrameIndex() { return qv_Jobs_State().run.frameIndex.load(std::memory_order_acquire); }

bool qv_Jobs_RunOne(int queue_index) {
    if (queue_index >= 2) return qv_Jobs_HelpOnce();
    return PopAndTryRun(queue_index);
}

bool qv_Jobs_HelpOnce() { return HelpPass(); }

void qv_Jobs_WaitAll(bool help) {
    auto done = [] { return qv_Jobs_State().run.outstanding.load(std::memory_order_acquire) == 0; };
    while (!done()) {
        const std::uint64_t round = qv_Jobs_State().allDone.Round();
        if (done()) return;
        if (help && qv_Jobs_RunOne(2)) continue;
        qv_Jobs_State().allDone.WaitPast(round, done);
    }
}

void qv_Jobs_WakeOne() {
    qv_Jobs_State().run.outstanding.fetch_add(1, std::memory_order_acq_rel);
    qv_Jobs_State().semaphore.release();
}

std::int32_t qv_Jobs_GetOutstanding() { return qv_Jobs_State().run.outstanding.load(std::memory_order_acquire); }
std::int32_t qv_Jobs_GetFrameBoundWaiters() {
    return qv_Jobs_State().frameRoomWaiters.load(std::memory_order_acquire);
}
std::int32_t qv_Jobs_GetDeferred() { return qv_Jobs_State().run.deferred.load(std::memory_order_acquire); }
void qv_Jobs_WaitSemaphore() { qv_Jobs_State().semaphore.acquire(); }
qvJobSemaphore& qv_Jobs_GetSemaphore() { return qv_Jobs_State().semaphore; }
