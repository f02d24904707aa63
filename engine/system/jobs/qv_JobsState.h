// The jobs' part of the system library's record (qvSystemState::jobs): the job system's run (its queues,
// counters, workers and installed entries), the semaphore and the all-done signal that waiters sleep on,
// the job timeline, the processor topology's root, the periodic profilers' switch, the threads' own
// registry and the job records' ticket counter. Only the sources of engine/system/jobs use it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/system/jobs/qv_JobSemaphore.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_ProfilerManager.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/system/jobs/qv_RingQueue.h"
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/jobs/qv_ThreadTask.h"

namespace QV {
class TaskGroup;
}

using qvJobsTaskQueue = QV::RingQueue<QV::ThreadTask>;

// Where the processor topology is read from unless a test points it elsewhere.
inline constexpr const char* kQvProcessorDefaultRoot = "/sys/devices/system/cpu";

struct qvJobTimelineRecord {
    std::uint32_t start;
    std::uint32_t duration;
    std::uint32_t colour;
    const char* name;
};

// One thread's arrays, one per buffer. Appended to by the thread itself; read and cleared by the draw.
struct qvJobTimelineThread {
    explicit qvJobTimelineThread(std::uint32_t id) : threadId(id) {
        buffers[0].reserve(kInitialRecords);
        buffers[1].reserve(kInitialRecords);
    }
    static constexpr std::size_t kInitialRecords = 64;
    const std::uint32_t threadId;
    qvSpinLock lock;
    std::vector<qvJobTimelineRecord> buffers[2] QV_GUARDED_BY(lock);
};

struct qvJobTimelineLegendEntry {
    const char* name;
    std::uint32_t longest;
};

// The timeline's state: the switch, the buffer being filled, every thread's records and
// the legend.
struct qvJobTimelineState {
    std::atomic<bool> enabled{false};
    std::atomic<int> buffer{0};

    // Thread id -> its records. Entries are made once per thread and never removed, not even by a
    // reset: each thread keeps a pointer to its own, and a thread id the system gives out again finds
    // its old entry.
    qvMutex threadsLock;
    std::map<std::uint32_t, std::unique_ptr<qvJobTimelineThread>> threads QV_GUARDED_BY(threadsLock);

    // Job kind (by colour) -> name and longest duration; main thread only.
    std::map<std::uint32_t, qvJobTimelineLegendEntry> legend;

    // The 2D layer's drawing calls, or null.
    std::atomic<const qvJobTimelineDrawHooks*> drawHooks{nullptr};
};

// A signal that threads wait on for a condition another thread brings about: every time that thread
// signals, the round number moves on and every waiter is woken, so any number of threads can wait at
// once and each returns once a signal came after it began to wait (or the condition holds). qv_Jobs_WaitAll
// waits on one for the outstanding count to reach zero; a submitter that found a frame-bound queue full
// waits on another for room in it.
class qvJobsRoundSignal {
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

// The job system's run. The flags, counters and installed entries are atomic (any
// thread reads them); the queues are made by qv_Jobs_Init before any worker starts and destroyed by
// qv_Jobs_Shutdown after every worker has ended; the worker list belongs to the main thread (Init and
// Shutdown). The semaphore and the all-done signal are not part of it: the reset (qv_Jobs_ResetState)
// keeps them, as workers of an application that never shut the job system down may still wait on them
// (so does the frame-bound queues' room signal).
struct qvJobsRunState {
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
    std::atomic<qvJobsTaskQueue*> shared[2] = {};
    std::atomic<qvJobsTaskQueue*> immediate{nullptr};
    std::atomic<qvJobsTaskQueue*> frame[2] = {};
    std::atomic<qvJobsTaskQueue*> deferredRing{nullptr};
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

// Where the topology is read from (tests point it at a folder of their own).
struct qvProcessorState {
    qvMutex rootLock;
    std::string root QV_GUARDED_BY(rootLock) = kQvProcessorDefaultRoot;
};

// The periodic profilers' state: set until the first periodic report has been asked for.
struct qvProfilerPeriodicState {
    std::atomic<bool> firstReport{true};
};

// The image-decode thread, registered while it runs (qv_Thread_WaitImageDecode takes it back).
struct qvThreadsState {
    std::atomic<qvThreadHandle> imageDecodeThread{nullptr};
};

// Tickets come from one counter for the whole process; it is never reset, so that a ticket is not
// handed out again while an older record with it may still be claimed.
struct qvThreadTaskState {
    std::atomic<std::uint32_t> ticketCounter{0};
};

struct qvJobsState {
    qvJobsRunState run;
    qvJobSemaphore semaphore{0};
    qvJobsRoundSignal allDone;
    // Signalled when a frame-bound queue may have room (a job taken out, the frame queues switched, the
    // system stopping) while frameRoomWaiters counts threads waiting for it; kept by the reset like the
    // all-done signal.
    qvJobsRoundSignal frameRoom;
    std::atomic<std::int32_t> frameRoomWaiters{0};
    qvJobTimelineState timeline;
    qvProcessorState processor;
    // The profilers (QV::Profiling::ProfilingManager::Get), made on first use: their sample buffers are
    // made only by a process that profiles.
    std::once_flag profilingMade;
    std::unique_ptr<QV::Profiling::ProfilingManager> profiling;
    qvProfilerPeriodicState profilerPeriodic;
    qvThreadsState threads;
    // Never reset: a ticket is not handed out again while an older record with it may still be claimed.
    qvThreadTaskState threadTasks;
};

// This part of the system library's record (qv_System_State).
qvJobsState& qv_Jobs_State();
