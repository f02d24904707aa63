#include "engine/audio/deferred/qv_AudioThread.h"

#include "engine/audio/deferred/qv_AudioDeferredCall.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"

#include <atomic>
#include <thread>

namespace {

constexpr std::int32_t kPeriodMs = 20;
constexpr std::uint32_t kIdleSleepMs = 5;
constexpr std::uint32_t kStackSize = 0x10000;

struct AudioThreadState {
    std::atomic<bool> running{true};
    std::atomic<bool> started{false};
    std::atomic<bool> drained{false};
    std::atomic<bool> exited{false};
    std::atomic<std::uint32_t> updates{0};
    std::atomic<bool> updateAsked{false};
    std::atomic<std::thread::id> id{};
    std::atomic<qvThreadHandle> handle{nullptr};  // kept for the join at shut-down
};
AudioThreadState g_thread;

void ExecuteAndRecycle(QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall* call) {
    call->Execute();
    delete call;  // the class's delete returns it to its pool block or the heap
}

}  // namespace

void qv_AudioThread_SetRunning(bool running) { g_thread.running.store(running); }
bool qv_AudioThread_IsRunning() { return g_thread.running.load(); }
bool qv_AudioThread_IsCurrent() { return g_thread.id.load() == std::this_thread::get_id(); }
bool qv_AudioThread_HasDrained() { return g_thread.drained.load(); }
bool qv_AudioThread_HasExited() { return g_thread.exited.load(); }
std::uint32_t qv_AudioThread_GetUpdateCount() { return g_thread.updates.load(); }
void qv_AudioThread_AskForUpdate() { g_thread.updateAsked.store(true); }

void qv_AudioThread_ExecuteAll() {
    while (QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall* call = qv_AudioQueue_PopFront()) ExecuteAndRecycle(call);
}

void qv_AudioThread_Start() {
    bool expected = false;
    if (!g_thread.started.compare_exchange_strong(expected, true)) return;
    // The engine's threads get at least their minimum stack whatever is asked; the handle is kept for the
    // join at shut-down.
    qvThreadHandle handle = qv_Thread_CreatePlain(qv_AudioThread_Main, nullptr, kStackSize);
    if (handle) {
        g_thread.handle.store(handle);
    } else {
        g_thread.drained.store(true);
        g_thread.exited.store(true);
    }
}

void qv_AudioThread_Join() {
    if (qv_AudioThread_IsCurrent()) return;
    if (qvThreadHandle handle = g_thread.handle.exchange(nullptr)) qv_Thread_Wait(handle);
}

void qv_AudioThread_RefuseWait() {
    if (qv_AudioThread_IsCurrent()) qv_FatalError("AUDIO", "AUDIO: synchronous FMOD wait on the audio thread");
}

std::uint32_t qv_AudioThread_Main(void*) {
    g_thread.id.store(std::this_thread::get_id());
    std::int32_t periodStart = 0;
    // Set by an update: the next burst runs at least one call whatever the clock says. An update that
    // takes a whole period (a slow machine, a sanitizer build) would otherwise be followed by another at
    // once, and queued calls, and every thread waiting on one, would starve.
    bool owedCall = false;
    while (g_thread.running.load()) {
        std::int32_t now = qv_Time_GetRealTimeMs();
        while (owedCall || now - periodStart <= kPeriodMs) {
            QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall* call = qv_AudioQueue_PopFront();
            owedCall = false;
            if (!call) break;
            ExecuteAndRecycle(call);
            now = qv_Time_GetRealTimeMs();
        }
        // An update asked for runs at once, after the calls queued before it, whatever the clock says.
        const bool asked = g_thread.updateAsked.exchange(false);
        if (!asked && now - periodStart < kPeriodMs) {
            qv_Timer_SleepMs(kIdleSleepMs);
        } else {
            periodStart = now;
            qv_AudioThread_UpdateEventSystem();
            g_thread.updates.fetch_add(1);
            owedCall = true;
        }
    }
    // The drain: calls run outside the queue lock; the queue is found empty and marked drained in one
    // hold of it, so a call queued meanwhile either runs here or is refused by the push.
    for (;;) {
        qv_AudioThread_ExecuteAll();
        qv_AudioQueueLock_Enter();
        const bool empty = qv_AudioQueue_Count() == 0;
        if (empty) g_thread.drained.store(true);
        qv_AudioQueueLock_Leave();
        if (empty) break;
    }
    qv_AudioThread_SignalEventSystemShutdown();
    g_thread.exited.store(true);
    return 0;
}
