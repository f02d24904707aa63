// qvHandleTable: handles counted up, skipping 0 and those still listed.
#include "engine/system/containers/qv_HandleTable.h"

std::uint32_t qvHandleTable::Add(void* object) {
    if (!object) return 0;
    qvLockGuard<qvMutex> hold(m_lock);
    std::uint32_t handle = m_next;
    while (handle == 0 || m_objects.count(handle)) ++handle;
    m_next = handle + 1;
    m_objects.emplace(handle, object);
    return handle;
}

void qvHandleTable::Remove(std::uint32_t handle) {
    if (handle == 0) return;
    qvLockGuard<qvMutex> hold(m_lock);
    m_objects.erase(handle);
}

void* qvHandleTable::Find(std::uint32_t handle) const {
    if (handle == 0) return nullptr;
    qvLockGuard<qvMutex> hold(m_lock);
    const auto found = m_objects.find(handle);
    return found == m_objects.end() ? nullptr : found->second;
}

std::size_t qvHandleTable::Count() const {
    qvLockGuard<qvMutex> hold(m_lock);
    return m_objects.size();
}
