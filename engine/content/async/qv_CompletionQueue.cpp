// The completion queue: a mutex, a condition variable and a FIFO of packets.
#include "engine/content/async/qv_CompletionQueue.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"

namespace QV {

// Packets go in at the back and come out at the front under one mutex, and a closed queue still
// hands out what it holds before Get answers false.
void CompletionQueue::Post(const CompletionPacket& packet) {
    {
        qvLockGuard guard(m_mutex);
        m_packets.push_back(packet);
    }
    m_ready.notify_one();
}

bool CompletionQueue::Get(CompletionPacket* out) {
    QV_ASSERT_MSG(out, "Get needs its completion packet");
    qvUniqueLock<qvMutex> lock(m_mutex);
    while (!m_closed && m_packets.empty()) m_ready.wait(lock.GetNative());
    // An empty queue here means it was closed, since nothing else ends the wait.
    if (m_packets.empty()) return false;
    *out = m_packets.front();
    m_packets.pop_front();
    return true;
}

void CompletionQueue::Close() {
    {
        qvLockGuard guard(m_mutex);
        m_closed = true;
    }
    // Each waiter must see the closed flag itself.
    m_ready.notify_all();
}

std::size_t CompletionQueue::Size() const {
    qvLockGuard guard(m_mutex);
    return m_packets.size();
}

}  // namespace QV
