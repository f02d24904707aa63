// The page buffer pool. The block comes from the C library: its pages are only touched as buffers are
// used, so the 128 MiB the pool reserves cost nothing until pages stream.
#include "engine/content/async/qv_PageBufferPool.h"

#include "engine/content/async/qv_ContentAsyncState.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"

#include <cstring>

namespace QV {

bool PageBufferPool::Allocate() {
    qvLockGuard guard(m_mutex);
    if (m_block) return true;
    // One block of the engine heap: its pages are the system's until a page load writes them.
    m_block = qv_Mem_Alloc(kBlockSize, 0);
    if (!m_block) return false;
    const std::uintptr_t base = (reinterpret_cast<std::uintptr_t>(m_block) & ~std::uintptr_t{15}) + 16;
    for (std::size_t i = 0; i < kBufferCount; ++i) {
        m_buffers[i] = reinterpret_cast<std::uint8_t*>(base + i * kStride);
        const std::uint32_t index = static_cast<std::uint32_t>(i);
        std::memcpy(m_buffers[i] - 4, &index, 4);
        m_inUse[i] = false;
    }
    m_count = 0;
    m_cursor = 0;
    return true;
}

void PageBufferPool::Free() {
    qvLockGuard guard(m_mutex);
    if (!m_block) return;
    qv_Mem_Free(m_block);
    m_block = nullptr;
    for (std::size_t i = 0; i < kBufferCount; ++i) {
        m_buffers[i] = nullptr;
        m_inUse[i] = false;
    }
    m_count = 0;
    m_released.notify_all();
}

bool PageBufferPool::IsAllocated() const {
    qvLockGuard guard(m_mutex);
    return m_block != nullptr;
}

std::uint32_t PageBufferPool::IndexOf(const std::uint8_t* buffer) {
    std::uint32_t index = 0;
    std::memcpy(&index, buffer - 4, 4);
    return index;
}

std::uint8_t* PageBufferPool::Acquire(std::uint32_t* size) {
    qvUniqueLock<qvMutex> lock(m_mutex);
    while (m_block && m_count >= kBufferCount) m_released.wait(lock.GetNative());
    if (!m_block) return nullptr;
    for (std::size_t i = 0; i < kBufferCount; ++i) {
        const std::size_t at = (m_cursor + i) % kBufferCount;
        if (m_inUse[at]) continue;
        m_inUse[at] = true;
        ++m_count;
        m_cursor = at;
        if (size) *size = static_cast<std::uint32_t>(kBufferSize);
        return m_buffers[at];
    }
    return nullptr;
}

void PageBufferPool::Release(std::uint8_t* buffer) {
    if (!buffer) return;
    {
        qvLockGuard guard(m_mutex);
        const std::uint32_t index = IndexOf(buffer);
        if (!m_block || index >= kBufferCount || m_buffers[index] != buffer || !m_inUse[index]) return;
        m_inUse[index] = false;
        --m_count;
    }
    m_released.notify_one();
}

std::size_t PageBufferPool::InUse() const {
    qvLockGuard guard(m_mutex);
    return m_count;
}

PageBufferPool& PageBufferPool::Global() { return qv_Content_AsyncState().pages; }

}  // namespace QV
