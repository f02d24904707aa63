// The auto-reset event over a mutex and a condition variable.
#include "engine/system/jobs/qv_AutoResetEvent.h"

namespace QV {

void CAutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_signalled = true;
    }
    m_condition.notify_all();
}

void CAutoResetEvent::Wait() {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_condition.wait(hold, [this] { return m_signalled; });
    m_signalled = false;
}

bool CAutoResetEvent::IsSet() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_signalled;
}

}  // namespace QV
