// The completion queue: a mutex, a condition variable and a FIFO of packets.
#include "engine/content/async/qv_CompletionQueue.h"

namespace QV {

void CompletionQueue::Post(const CompletionPacket& packet) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_packets.push_back(packet);
    }
    m_ready.notify_one();
}

bool CompletionQueue::Get(CompletionPacket* out) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait(lock, [this] { return m_closed || !m_packets.empty(); });
    if (m_packets.empty()) return false;
    *out = m_packets.front();
    m_packets.pop_front();
    return true;
}

void CompletionQueue::Close() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
}

std::size_t CompletionQueue::Size() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_packets.size();
}

}  // namespace QV
