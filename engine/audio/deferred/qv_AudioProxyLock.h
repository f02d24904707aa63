// The audio proxy lock and the one-waiter: what every sound proxy shares. They sit with the call queue
// and the audio thread, below the proxies, because the queue's own calls take the lock too and the
// waiter is a queued call.
//
// The proxy lock is one process-wide re-entrant lock guarding every proxy's cached fields and lists. It
// may be held while the queue lock is taken, never the other way round, and it is never held while a
// thread waits for the audio thread.
//
// qvConditionVariableOneWaiter: a thread that must see the audio thread's answer queues the work, then
// the waiter's signal, and waits. Waiting on the audio thread itself would never end: it raises the
// engine's fatal error instead; a wait whose signal can no longer run (the audio thread has ended)
// returns.
#pragma once

#include <atomic>

void qv_AudioProxyLock_Enter();
void qv_AudioProxyLock_Leave();

// Holds the proxy lock for a scope.
class qvAudioProxyLock {
public:
    qvAudioProxyLock() { qv_AudioProxyLock_Enter(); }
    ~qvAudioProxyLock() { qv_AudioProxyLock_Leave(); }
    qvAudioProxyLock(const qvAudioProxyLock&) = delete;
    qvAudioProxyLock& operator=(const qvAudioProxyLock&) = delete;
};

class qvConditionVariableOneWaiter {
public:
    qvConditionVariableOneWaiter() { Reset(); }
    void Reset();
    // Runs on the audio thread (queued).
    void Signal();
    // Sleeps 1 ms between looks until signalled (or the audio thread is gone).
    void Wait();
    // Queues the signal and waits for it.
    void QueueSignalAndWait();
    bool IsSignalled() const;

private:
    static constexpr int kSignalled = 1;
    int m_signalledValue = kSignalled;
    std::atomic<int> m_flag{0};
    std::atomic<int>* m_pointer = &m_flag;
};
