// The auto-reset event over a mutex and a condition variable.
#include "engine/system/jobs/qv_AutoResetEvent.h"

#include "engine/system/locks/qv_Mutex.h"

namespace QV {

void CAutoResetEvent::Set() {
    {
        qvLockGuard hold(m_mutex);
        m_signalled = true;
    }
    m_condition.notify_all();
}

void CAutoResetEvent::Wait() {
    qvUniqueLock<qvMutex> hold(m_mutex);
    while (!m_signalled) m_condition.wait(hold.GetNative());
    m_signalled = false;
}

bool CAutoResetEvent::IsSet() const {
    qvLockGuard hold(m_mutex);
    return m_signalled;
}

}  // namespace QV
