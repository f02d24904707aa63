// qv_ScratchBuffer: short-lived buffers carved from a 2 MB block owned by the calling thread.
//
// Each thread gets its own scratch block (0x200000 bytes from the engine heap) on its first request.
// A buffer takes the next bytes of that block (each carve rounded up to 16 bytes, so every buffer is
// 16-byte aligned) and gives them back on release by lowering the thread's bytes in use: buffers of one
// thread must be released in the reverse order of their creation, on the thread that made them (debug
// builds check it). A request that does not fit in what is left of the block comes from the heap.
// The fast path is two thread-local reads and an addition; no lock is taken except when a thread's
// block is made and when qv_Scratch_FreeAll (memory manager shut-down) frees every block.
#pragma once

#include <cstddef>

inline constexpr std::size_t QV_SCRATCH_BLOCK_SIZE = 0x200000;

namespace QV {

class CScratchBuffer {
public:
    CScratchBuffer() = default;
    // A buffer of size bytes (0: an empty buffer with no data). Data is null when even the heap
    // fallback failed.
    explicit CScratchBuffer(std::size_t size);
    ~CScratchBuffer() { Release(); }
    CScratchBuffer(CScratchBuffer&& other) noexcept;
    // Releases this buffer first, then takes the other's bytes and leaves it empty.
    CScratchBuffer& operator=(CScratchBuffer&& other) noexcept;
    CScratchBuffer(const CScratchBuffer&) = delete;
    CScratchBuffer& operator=(const CScratchBuffer&) = delete;

    // Gives the bytes back; data and position become null and 0 (the size is kept).
    void Release();
    // Releases and sets the size to 0.
    void Reset();
    // data + position, advancing the position by n; null (position unchanged) when there is no data or
    // fewer than n bytes remain.
    void* Take(std::size_t n);
    // data + position (null when empty), moving the position to the end.
    void* TakeRest();

    void* Data() const { return m_data; }
    std::size_t Position() const { return m_position; }
    std::size_t Size() const { return m_size; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_position = 0;
    std::size_t m_size = 0;
};

}  // namespace QV

// The calling thread's scratch block, made (and recorded for qv_Scratch_FreeAll) on first use; null when
// it cannot be had.
void* qv_Scratch_GetThreadBlock();
// Frees every thread's scratch block (memory manager shut-down). A thread that asks again afterwards
// gets a new block.
void qv_Scratch_FreeAll();
// The calling thread's bytes in use in its block, and its live buffers that fell back to the heap.
std::size_t qv_Scratch_GetBytesInUse();
int qv_Scratch_GetHeapFallbacks();
