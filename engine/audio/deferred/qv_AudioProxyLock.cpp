/*
 * Implements the process-wide proxy lock and a flag that one thread polls until the audio thread
 * runs its queued signal.
 */
#include "engine/audio/deferred/qv_AudioProxyLock.h"

#include "engine/audio/deferred/qv_AudioDeferredCall.h"
#include "engine/audio/deferred/qv_AudioThread.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/time/qv_Timer.h"

#include <mutex>

namespace {
std::recursive_mutex& ProxyLock() {
    static std::recursive_mutex lock;
    return lock;
}
}  // namespace

void qv_AudioProxyLock_Enter() { ProxyLock().lock(); }
void qv_AudioProxyLock_Leave() { ProxyLock().unlock(); }

// A signalled waiter stays signalled, so reusing one without this makes the next wait return at
// once.
void qvConditionVariableOneWaiter::Reset() {
    m_flag.store(0);
    m_pointer = &m_flag;
}

void qvConditionVariableOneWaiter::Signal() {
    int seen = m_pointer->load();
    m_pointer->compare_exchange_strong(seen, m_signalledValue);
}

bool qvConditionVariableOneWaiter::IsSignalled() const { return m_pointer->load() == m_signalledValue; }

void qvConditionVariableOneWaiter::Wait() {
    qv_AudioThread_RefuseWait();
    while (!IsSignalled()) {
        // Tested after the flag, so returning does not prove that the signal ran.
        if (qv_AudioThread_HasExited()) return;
        qv_Timer_SleepMs(1);
    }
}

void qvConditionVariableOneWaiter::QueueSignalAndWait() {
    // Refused before the signal is queued: the waiter is often a local of the frame the error unwinds.
    qv_AudioThread_RefuseWait();
    // The queue keeps a raw pointer to this waiter, which must outlive the queued call.
    qv_QueueDeferredCall(this, &qvConditionVariableOneWaiter::Signal);
    Wait();
}
