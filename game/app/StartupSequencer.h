// StartupSequencer: start-up as two lanes of steps that run side by side.
//
// The main lane runs on the calling (main) thread, the loader lane on a start-up thread of its own, so
// archives, localisation, the profile and the menus load while the main thread opens the display and
// keeps drawing loading frames. A step is a member operation of the owner that answers true when it is
// finished and false when it must be called again. Besides work steps a lane holds:
//   barrier   waits for a step of the other lane: yields the time slice, then answers whether that step
//             is done (a step that occurs more than once is done after its first occurrence);
//   pump      lets the platform SDK process its pending call-backs;
//   mode      sets the owner's loading-frame mode to 2 (one real-clock advance per loading frame) or 1
//             (two); while the mode is not 0 the main thread draws a loading frame before each call;
//   no-op     only answers true.
// The main lane's last step is a barrier on the loader lane's last step, so the main lane never ends
// first. A step that never finishes stops its lane, and the other lane's barriers on it wait for ever.
//
// Owner requirements: GetLoadingFrameMode(), SetLoadingFrameMode(int), DrawLoadingFrame() and
// PumpPlatformCallbacks().
//
// Threads: the lock guards the two lanes' positions; advancing a lane and IsStepDone take it, a step's
// own work runs outside it. The loader thread sleeps 1 ms (on the engine's clock source) after each call
// that did not finish; the main thread never sleeps.
//
// Failures: a fatal error raised by a loader step ends the loader lane and is raised again on the main
// thread at its next pass, so it reaches the caller as one raised in a main step does. When the main lane
// is left by an error, destroying the sequencer stops the loader lane after its current call and joins
// the thread (its barriers would otherwise wait for ever on a main lane that is gone).
#pragma once

#include <sched.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/time/qv_Timer.h"

// The loader thread's stack as start-up asks for it (the thread layer gives every thread at least its
// own minimum, since the lane runs Lua, expat and archive mounting).
inline constexpr std::uint32_t kQvStartupLoaderStackSize = 65536;

template <class Owner>
class StartupSequencer {
public:
    using Step = bool (Owner::*)();
    enum class Kind { kWork, kBarrier, kPump, kModeTwo, kModeOne, kNoOp };
    // One row of a lane: its kind and, for a work row its step, for a barrier the other lane's step.
    struct Row {
        Kind kind;
        Step step;
    };
    static constexpr Row Work(Step step) { return {Kind::kWork, step}; }
    static constexpr Row Barrier(Step step) { return {Kind::kBarrier, step}; }
    static constexpr Row Pump() { return {Kind::kPump, nullptr}; }
    static constexpr Row ModeTwo() { return {Kind::kModeTwo, nullptr}; }
    static constexpr Row ModeOne() { return {Kind::kModeOne, nullptr}; }
    static constexpr Row NoOp() { return {Kind::kNoOp, nullptr}; }

    StartupSequencer() = default;
    ~StartupSequencer() {
        m_stop.store(true, std::memory_order_relaxed);
        Finish();
    }
    StartupSequencer(const StartupSequencer&) = delete;
    StartupSequencer& operator=(const StartupSequencer&) = delete;

    // Builds both lanes in array order and starts the loader thread.
    void Start(const Row* main, std::size_t mainCount, const Row* loader, std::size_t loaderCount, Owner* owner) {
        m_main.assign(main, main + mainCount);
        m_loader.assign(loader, loader + loaderCount);
        m_owner = owner;
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_mainNext = 0;
            m_loaderNext = 0;
        }
        m_loaderThread = qv_Thread_CreatePlain(&StartupSequencer::LoaderThread, this, kQvStartupLoaderStackSize);
        if (!m_loaderThread) {
            qv_SetErrorLocation(__FILE__, __LINE__);
            qv_FatalError("ERROR", "Could not create the start-up thread");
        }
    }

    // Runs the main lane to its end on the calling thread, with a loading frame before every call while
    // the owner's loading-frame mode is on.
    void RunMainLane() {
        while (!IsFinished()) {
            RaiseLoaderFailure();
            if (m_owner->GetLoadingFrameMode() != 0) m_owner->DrawLoadingFrame();
            std::size_t next;
            {
                const std::lock_guard<std::mutex> lock(m_lock);
                next = m_mainNext;
            }
            if (next < m_main.size() && RunRow(m_main[next])) {
                const std::lock_guard<std::mutex> lock(m_lock);
                ++m_mainNext;
            }
        }
        RaiseLoaderFailure();
    }

    // Whether a work step has run in either lane.
    bool IsStepDone(Step step) {
        const std::lock_guard<std::mutex> lock(m_lock);
        return Contains(m_main, m_mainNext, step) || Contains(m_loader, m_loaderNext, step);
    }

    // Waits for the loader thread and frees both lanes.
    void Finish() {
        if (m_loaderThread) qv_Thread_Wait(m_loaderThread);
        m_loaderThread = nullptr;
        m_main.clear();
        m_loader.clear();
    }

    // Both lanes have run every row.
    bool IsFinished() {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_mainNext >= m_main.size() && m_loaderNext >= m_loader.size();
    }

private:
    void RaiseLoaderFailure() {
        std::exception_ptr failure;
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            failure = m_loaderFailure;
        }
        if (failure) {
            Finish();
            std::rethrow_exception(failure);
        }
    }

    static bool Contains(const std::vector<Row>& lane, std::size_t done, Step step) {
        for (std::size_t i = 0; i < done && i < lane.size(); ++i)
            if (lane[i].kind == Kind::kWork && lane[i].step == step) return true;
        return false;
    }

    bool RunRow(const Row& row) {
        switch (row.kind) {
            case Kind::kWork: return (m_owner->*row.step)();
            case Kind::kBarrier:
                sched_yield();
                return IsStepDone(row.step);
            case Kind::kPump: m_owner->PumpPlatformCallbacks(); return true;
            case Kind::kModeTwo: m_owner->SetLoadingFrameMode(2); return true;
            case Kind::kModeOne: m_owner->SetLoadingFrameMode(1); return true;
            case Kind::kNoOp: return true;
        }
        return true;
    }

    static std::uint32_t LoaderThread(void* argument) {
        auto* self = static_cast<StartupSequencer*>(argument);
        while (!self->m_stop.load(std::memory_order_relaxed)) {
            std::size_t next;
            {
                const std::lock_guard<std::mutex> lock(self->m_lock);
                next = self->m_loaderNext;
            }
            if (next >= self->m_loader.size()) return 0;
            bool done = false;
            try {
                done = self->RunRow(self->m_loader[next]);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(self->m_lock);
                self->m_loaderFailure = std::current_exception();
                return 1;
            }
            if (done) {
                const std::lock_guard<std::mutex> lock(self->m_lock);
                ++self->m_loaderNext;
            } else {
                qv_Timer_SleepMs(1);
            }
        }
        return 0;
    }

    std::vector<Row> m_main;
    std::vector<Row> m_loader;
    Owner* m_owner = nullptr;
    qvThreadHandle m_loaderThread = nullptr;
    std::mutex m_lock;
    std::size_t m_mainNext = 0;    // guarded by m_lock: the next main row (size() when finished)
    std::size_t m_loaderNext = 0;  // guarded by m_lock: the next loader row
    std::exception_ptr m_loaderFailure;  // guarded by m_lock: what ended the loader lane
    std::atomic<bool> m_stop{false};     // the main lane is gone: the loader lane ends after its call
};
