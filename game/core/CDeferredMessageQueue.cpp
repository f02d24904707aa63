/*
 * Queues ids first in, first out under the session log's lock, so an id's log line and its place
 * in the queue are settled in one step.
 */
#include "game/core/CDeferredMessageQueue.h"

#include "engine/system/diag/qv_Assert.h"

#include "game/core/CSessionLog.h"
#include "game/core/IGameApplication.h"

#include <mutex>
#include <string>

void CDeferredMessageQueue::Post(std::int32_t id) {
    // The mutex has to be recursive: Write locks it again on this thread.
    const std::lock_guard<std::recursive_mutex> lock(m_log.GetLock());
    m_log.Write(("PostDeferredMessage " + std::to_string(id)).c_str(), true, false);
    // Only the last queued id is compared: posting 5, 5, 7, 5 leaves 5, 7, 5.
    if (m_ids.empty() || m_ids.back() != id) m_ids.push_back(id);
}

bool CDeferredMessageQueue::Take(std::int32_t* id) {
    QV_ASSERT_MSG(id, "Take needs its numbers");
    const std::lock_guard<std::recursive_mutex> lock(m_log.GetLock());
    if (m_ids.empty()) return false;
    *id = m_ids.front();
    m_ids.pop_front();
    return true;
}

bool CDeferredMessageQueue::IsEmpty() {
    const std::lock_guard<std::recursive_mutex> lock(m_log.GetLock());
    return m_ids.empty();
}

int PostDeferredMessage(int id) {
    if (IGameApplication* application = IGameApplication::GetInstance()) application->PostMessage(id);
    return 0;
}
