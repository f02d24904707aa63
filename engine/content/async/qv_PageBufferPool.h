// QV::PageBufferPool: 1024 buffers of 128 KiB for virtual-texture page loads, carved from one block.
//
// Buffer i starts at the block (rounded down to 16) + 16 + i * (128 KiB + 32); the 32-bit word just in
// front of each buffer holds its index, so Release finds its flag in constant time. Acquire scans
// circularly from the buffer handed out last and waits while all 1024 are in use.
//
// Threads: Acquire and Release from any thread; a mutex guards flags, count and cursor, and Acquire
// waits on a condition variable under that same mutex, so no wake-up is lost.
#pragma once

#include "engine/system/locks/qv_Mutex.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>

namespace QV {

class PageBufferPool {
public:
    static constexpr std::size_t kBufferCount = 1024;
    static constexpr std::size_t kBufferSize = 0x20000;
    static constexpr std::size_t kStride = kBufferSize + 32;
    static constexpr std::size_t kBlockSize = 134250528;

    PageBufferPool() = default;
    ~PageBufferPool() { Free(); }
    PageBufferPool(const PageBufferPool&) = delete;
    PageBufferPool& operator=(const PageBufferPool&) = delete;

    // False when the block could not be allocated (the pool then hands out nothing).
    bool Allocate();
    void Free();
    bool IsAllocated() const;
    // A buffer with *size set to 131,072; waits while every buffer is in use. Null when not allocated.
    std::uint8_t* Acquire(std::uint32_t* size);
    void Release(std::uint8_t* buffer);
    std::size_t InUse() const;
    // The index of a buffer of this pool (the word in front of it).
    static std::uint32_t IndexOf(const std::uint8_t* buffer);

    // The process-wide pool (allocated by the content system's start-up, freed by its shut-down).
    static PageBufferPool& Global();

private:
    mutable qvMutex m_mutex;
    std::condition_variable m_released;
    void* m_block = nullptr;
    std::uint8_t* m_buffers[kBufferCount] = {};
    bool m_inUse[kBufferCount] = {};
    std::size_t m_count = 0;
    std::size_t m_cursor = 0;
};

}  // namespace QV
