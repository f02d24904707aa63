// engine/system/jobs: threads and the work that runs on them. Engine threads and processor counts, the
// job system with its queues, fences, task forwarders and task groups, interlocked helpers, the
// read/write spin lock, the auto-reset event, ring queues and the job profilers.
//
// qv_Jobs: the job system. Short units of engine and game work ("jobs") run on a fixed set of worker
// threads and, for frame-bound work, on whichever thread calls the end-of-frame flip.
//
// Queues (all QV::RingQueue of job records, made at start, never grown):
//
//   queue              capacity        filled by                             emptied by
//   shared 0, 1        from start-up   shared submissions (groups use 1)     workers (1 first), helpers
//   immediate          127             immediate submissions; frame          qv_Jobs_RunImmediate
//                                      submissions in immediate mode
//   frame A, B         127 each        frame submissions (current one)       qv_Jobs_FlipFrame (other)
//   deferred ring      255             shared jobs whose fence is unsignalled workers and helpers
//
// The road of a shared job: the submitter counts it outstanding, pushes it (while the queue is full,
// taking jobs from its front and running them, or dropping the records of jobs already run by ticket) and
// releases the job semaphore once. A worker woken by the semaphore takes at most one job, from
// shared queue 1 or else 0; a job whose graphics fence is unsignalled is parked in the deferred ring and
// the semaphore registered on the fence; otherwise the job runs (timed on the job timeline) and is
// counted off, the waiters of qv_Jobs_WaitAll being woken when nothing is outstanding. Then the worker
// makes one pass over the deferred ring, running the parked jobs whose fences have been signalled (and
// registering the semaphore again on the fences of those it parks again).
//
// Frame jobs are neither counted nor signalled: those submitted during frame N run at the flip that ends
// frame N, on the flipping thread, in submission order, under the graphics lock.
//
// No job is ever dropped at a full queue: shared submissions run queued work until there is room. A
// frame or immediate submission that finds its queue full runs the job at once on the thread that started
// the system (it flips and runs the immediate queue: only its own next flip or run would make room; under
// the graphics lock), on a thread that holds the graphics lock or on one running a frame-bound queue
// itself (a flip on a worker: the queue cannot drain while it does). Any other thread waits until the
// flipping thread makes room (a job taken out, the frame queues switched) or the system stops (it then
// runs the job itself), as frame and immediate jobs may be submitted from any thread. Such a waiter holds
// its thread meanwhile: the thread that flips must not wait for it, and with the end-of-frame service's
// wait_for_workers, whose flip is a shared job, at least one worker must stay free to take the flip. A
// deferred job that finds the ring full stays with its worker, which waits for the fence and runs it.
//
// The graphics lock belongs to the graphics device, which sits above this library: start-up installs it
// here (qv_Jobs_SetGraphicsLock). Without one installed, the flip and the immediate run take no lock.
//
// Threads: submissions, helping and waiting from any thread; Init, Shutdown, the flip and the immediate
// run from the main thread (the flip also from the job the end-of-frame service submits for it).
#pragma once

#include "engine/system/jobs/qv_JobsGraphicsFence.h"
#include "engine/system/jobs/qv_TaskForwarder.h"
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/jobs/qv_ThreadTask.h"

#include <cstdint>

inline constexpr std::uint32_t kQvJobsMinSharedCapacity = 255;
inline constexpr std::uint32_t kQvJobsFrameCapacity = 127;
inline constexpr std::uint32_t kQvJobsImmediateCapacity = 127;
inline constexpr std::uint32_t kQvJobsDeferredCapacity = 255;
inline constexpr std::uint32_t kQvJobsWorkerStackSize = 0x200000;

// The graphics lock as the job system uses it (every entry must be set).
struct qvJobsGraphicsLock {
    void (*lock)();          // enters the recursive lock
    int (*unlock)();         // releases one level of the calling thread's hold; nothing when it holds none
    bool (*heldByCaller)();  // whether the calling thread holds it
};
// Installs the graphics lock (it must stay valid); null removes it.
void qv_Jobs_SetGraphicsLock(const qvJobsGraphicsLock* lock);
// The installed graphics lock, or null; layers below the graphics device take it through this too.
const qvJobsGraphicsLock* qv_Jobs_GetGraphicsLock();

// How many workers and how large shared queues a start-up request gives on a machine.
struct qvJobsSizing {
    int workers;
    std::uint32_t shared_capacity;
};
// Requested workers 0 or less: max(processors - 1, 1) workers and capacity 255 whatever is asked;
// otherwise min(requested, processors) workers and max(requested capacity, 255).
qvJobsSizing qv_Jobs_ComputeSizing(int processors, int requested_workers, int requested_capacity);

// Starts the job system (ignored while it runs): sizes it from the logical processor count, makes the
// queues and starts the workers "WorkerThread_0", "WorkerThread_1", ... (the last character raised by
// the worker index) with 2 MiB stacks. A worker that cannot be created is left out.
void qv_Jobs_Init(int requested_workers, int requested_capacity);
// Stops the workers and destroys the queues with any jobs still in them (ignored when not running).
void qv_Jobs_Shutdown();
// Shuts the job system down and returns it to its state before start-up: no graphics lock or thread
// creator installed, immediate mode off, the frame index at 0.
void qv_Jobs_ResetState();
bool qv_Jobs_IsRunning();
// What the running system was sized to (0 when not running), and the workers actually started.
int qv_Jobs_GetWorkerCount();
int qv_Jobs_GetStartedWorkerCount();
std::uint32_t qv_Jobs_GetSharedCapacity();

// Pushes a built job record on a shared queue (0 or 1), running jobs from that queue while it is full;
// counts it outstanding and releases the job semaphore once. Returns where the job sits. While the job system is
// not running, the job runs at once on the calling thread instead and the handle is empty.
QV::TaskHandle qv_Jobs_SubmitSharedRecord(QV::ThreadTask&& record, int queue_index);
// The same push without the release: the job is counted in *unreleased, and the caller releases the
// semaphore once for a whole batch of such jobs (qv_Jobs_ReleaseWorkers), so that a fan-out of many
// small jobs wakes sleeping workers with one release instead of one per job. Until then only helping
// threads can take the job. While the queue is full, the units held back are released first (the workers
// then drain the queue with the pushing thread). A job run at once (no job system) is not counted.
QV::TaskHandle qv_Jobs_PushSharedRecord(QV::ThreadTask&& record, int queue_index, std::int32_t* unreleased);
// Releases the job semaphore count times in one call (nothing for 0 or less).
void qv_Jobs_ReleaseWorkers(std::int32_t count);
// Pushes a built job record on the current frame queue (the immediate queue in immediate mode).
void qv_Jobs_SubmitFrameRecord(QV::ThreadTask&& record);
// Pushes a built job record on the immediate queue.
void qv_Jobs_SubmitImmediateRecord(QV::ThreadTask&& record);

// Submits a callable as a job to a shared queue (see qv_Jobs_SubmitSharedRecord).
template <class T>
QV::TaskHandle qv_Jobs_SubmitShared(const T& task, const char* name, int queue_index, QV::GraphicsFence* dependency = nullptr) {
    return qv_Jobs_SubmitSharedRecord(QV::MakeThreadTask(task, name, dependency), queue_index);
}
// The same with a completion callable that runs after the task.
template <class T, class C>
QV::TaskHandle qv_Jobs_SubmitSharedWithCompletion(const T& task, const C& completion, const char* name, int queue_index,
                                                  QV::GraphicsFence* dependency = nullptr) {
    return qv_Jobs_SubmitSharedRecord(QV::MakeThreadTask(task, completion, name, dependency), queue_index);
}
// The same pushed without the release (see qv_Jobs_PushSharedRecord).
template <class T, class C>
QV::TaskHandle qv_Jobs_PushSharedWithCompletion(const T& task, const C& completion, const char* name, int queue_index,
                                                std::int32_t* unreleased) {
    return qv_Jobs_PushSharedRecord(QV::MakeThreadTask(task, completion, name, nullptr), queue_index, unreleased);
}
// Submits a callable as a frame job: it runs at the flip that ends this frame.
template <class T>
void qv_Jobs_SubmitFrame(const T& task, const char* name, QV::GraphicsFence* dependency = nullptr) {
    qv_Jobs_SubmitFrameRecord(QV::MakeThreadTask(task, name, dependency));
}
// Submits a callable to the immediate queue: it runs at the next qv_Jobs_RunImmediate.
template <class T>
void qv_Jobs_SubmitImmediate(const T& task, const char* name, QV::GraphicsFence* dependency = nullptr) {
    qv_Jobs_SubmitImmediateRecord(QV::MakeThreadTask(task, name, dependency));
}

// The end-of-frame flip: under the graphics lock, switches the current frame queue, releases the
// semaphore (when given) so that its waiter goes on, and runs the jobs of the frame queue that was
// current on this thread.
void qv_Jobs_FlipFrame(qvJobSemaphore* done_semaphore);
// Under the graphics lock, runs every job of the immediate queue on this thread.
void qv_Jobs_RunImmediate();
// Runs every job of a queue on this thread, waiting for unsignalled fences (the flip and the immediate
// run use it).
void qv_Jobs_RunQueue(QV::RingQueue<QV::ThreadTask>* queue);
// Immediate mode: frame submissions go to the immediate queue.
void qv_Jobs_SetImmediateMode(bool on);
bool qv_Jobs_GetImmediateMode();
// The current frame-queue index (0 or 1).
int qv_Jobs_GetFrameIndex();

// Queue 0 or 1: pops one job of that shared queue and takes it (runs it, or parks it while its fence is
// unsignalled). 2 or more: one helping pass. Returns whether a job was taken.
bool qv_Jobs_RunOne(int queue_index);
// One worker wake-up on the calling thread, without the semaphore wait: at most one shared job, then a
// pass over the deferred ring. Returns whether a job was taken from a shared queue.
bool qv_Jobs_HelpOnce();
// Returns once nothing is outstanding. With help, runs jobs meanwhile; otherwise (and when there is
// nothing to help with) waits until the count next reaches zero. Any number of threads may wait at once.
void qv_Jobs_WaitAll(bool help);
// Counts one outstanding and releases the job semaphore once.
void qv_Jobs_WakeOne();
// Jobs pushed on the shared queues and not yet counted off; jobs parked in the deferred ring.
std::int32_t qv_Jobs_GetOutstanding();
std::int32_t qv_Jobs_GetDeferred();
// Threads waiting now for room in a full frame or immediate queue.
std::int32_t qv_Jobs_GetFrameBoundWaiters();
// Waits on the job semaphore without time-out.
void qv_Jobs_WaitSemaphore();
// The job semaphore (lives for the whole process).
qvJobSemaphore& qv_Jobs_GetSemaphore();

// How workers are started: qv_Thread_CreateNamed by default. Tests install a creator that fails.
using qvJobsThreadCreator = int (*)(qvThreadRoutine start, void* arg, std::uint32_t stack_size, const char* name,
                                    qvThreadHandle* out_handle);
void qv_Jobs_SetThreadCreator(qvJobsThreadCreator creator);
