// Per-thread scratch buffers.
#include "engine/system/memory/qv_ScratchBuffer.h"

#include <atomic>
#include <cstdint>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/memory/qv_MemoryInternal.h"

// Every thread's block, so that shut-down can free them all (a thread's block outlives the thread).
struct QV::memory_internal::ScratchBlockRecord {
    void* block;
    ScratchBlockRecord* next;
};

namespace {

constexpr std::size_t kCarveAlignment = 16;

// Rounds up to the next multiple of 16: 1 gives 16, 16 stays 16 and 17 gives 32. A size within 15
// of the largest std::size_t wraps to 0, which the CScratchBuffer constructor detects as a carve
// smaller than the size.
inline std::size_t CarveSize(std::size_t size) { return (size + kCarveAlignment - 1) & ~(kCarveAlignment - 1); }

// The calling thread's scratch state. Trivial, so thread-local access needs no initialisation call.
struct ThreadScratch {
    unsigned char* block;
    std::size_t capacity;
    std::size_t used;
    int heapFallbacks;
    std::uint64_t generation;  // the qv_Scratch_FreeAll generation the block belongs to
};
thread_local ThreadScratch t_scratch;

// Tells a carved buffer from a heap one by address alone, so buffers need no flag for where their
// bytes came from.
bool InThreadBlock(const unsigned char* p) {
    const ThreadScratch& t = t_scratch;
    return t.block && p >= t.block && p < t.block + QV_SCRATCH_BLOCK_SIZE;
}

}  // namespace

namespace QV::memory_internal {
// The fork handlers take the lock before the fork and give it back after it, in two calls.
void ScratchLockForFork(bool lock) QV_NO_THREAD_SAFETY_ANALYSIS {
    if (lock)
        qv_Memory_State().scratch.lock.Lock();
    else
        qv_Memory_State().scratch.lock.Unlock();
}
}  // namespace QV::memory_internal

void* qv_Scratch_GetThreadBlock() {
    QV::memory_internal::ScratchState& scratch = QV::memory_internal::qv_Memory_State().scratch;
    ThreadScratch& t = t_scratch;
    const std::uint64_t generation = scratch.generation.load(std::memory_order_acquire);
    // A block from an older generation has already been freed by qv_Scratch_FreeAll, perhaps on
    // another thread, so a non-null pointer alone does not prove that the block is still there.
    if (t.block && t.generation == generation) return t.block;
    // The stale pointer is dropped, not freed, because qv_Scratch_FreeAll owned that release.
    // heapFallbacks stays as it is, since heap buffers do not depend on the block.
    t.block = nullptr;
    t.capacity = 0;
    t.used = 0;
    void* block = qv_Mem_Alloc(QV_SCRATCH_BLOCK_SIZE, QV_MEM_NO_POOL);
    if (!block) return nullptr;
    auto* record = static_cast<QV::memory_internal::ScratchBlockRecord*>(
        qv_Mem_Alloc(sizeof(QV::memory_internal::ScratchBlockRecord), QV_MEM_NO_POOL));
    if (!record) {
        qv_Mem_Free(block);
        return nullptr;
    }
    {
        qvLockGuard guard(scratch.lock);
        record->block = block;
        record->next = scratch.blocks;
        scratch.blocks = record;
        // Read under the same lock that qv_Scratch_FreeAll holds while it bumps the generation, so
        // the value matches the list the record has just joined. The lock already gives the
        // ordering, hence the relaxed load.
        t.generation = scratch.generation.load(std::memory_order_relaxed);
    }
    t.block = static_cast<unsigned char*>(block);
    t.capacity = QV_SCRATCH_BLOCK_SIZE;
    return block;
}

void qv_Scratch_FreeAll() {
    QV::memory_internal::ScratchState& scratch = QV::memory_internal::qv_Memory_State().scratch;
    QV::memory_internal::ScratchBlockRecord* records;
    {
        // Detaching the list and raising the generation form one step under the lock: a record is
        // either in the detached list with the old generation or in the new list with the new one.
        // The freeing then runs without the lock.
        qvLockGuard guard(scratch.lock);
        records = scratch.blocks;
        scratch.blocks = nullptr;
        scratch.generation.fetch_add(1, std::memory_order_acq_rel);
    }
    while (records) {
        QV::memory_internal::ScratchBlockRecord* next = records->next;
        qv_Mem_Free(records->block);
        qv_Mem_Free(records);
        records = next;
    }
    // Only the calling thread's state can be reached from here. Other threads find out through the
    // generation check in qv_Scratch_GetThreadBlock.
    t_scratch = ThreadScratch{};
}

std::size_t qv_Scratch_GetBytesInUse() { return t_scratch.used; }
int qv_Scratch_GetHeapFallbacks() { return t_scratch.heapFallbacks; }

namespace QV {

CScratchBuffer::CScratchBuffer(std::size_t size) : m_size(size) {
    if (size == 0) return;
    ThreadScratch& t = t_scratch;
    const std::size_t carve = CarveSize(size);
    // An exact fit still comes from the block: with 0x1FFFF0 bytes in use, a request for 16 bytes
    // fills it, while one for 17 is rounded to 32 and goes to the heap.
    if (carve < size || t.used + carve > QV_SCRATCH_BLOCK_SIZE) {
        m_data = static_cast<unsigned char*>(qv_Mem_Alloc(size, 0));
        if (m_data) ++t.heapFallbacks;
        return;
    }
    // On failure m_data stays null and nothing is counted as used, but m_size keeps the requested
    // size. Callers must therefore test Data() rather than Size().
    if (t.used == 0 && !qv_Scratch_GetThreadBlock()) return;
    m_data = t.block + t.used;
    t.used += carve;
}

CScratchBuffer::CScratchBuffer(CScratchBuffer&& other) noexcept
    : m_data(other.m_data), m_position(other.m_position), m_size(other.m_size) {
    // Emptying the source keeps its destructor from giving the same bytes back a second time.
    other.m_data = nullptr;
    other.m_position = 0;
    other.m_size = 0;
}

CScratchBuffer& CScratchBuffer::operator=(CScratchBuffer&& other) noexcept {
    if (this != &other) {
        // This buffer's bytes go back while the other still holds its own. If both are carved on
        // one thread, this one must be the newer, or the order assertion in Release fires.
        Release();
        m_data = other.m_data;
        m_position = other.m_position;
        m_size = other.m_size;
        other.m_data = nullptr;
        other.m_position = 0;
        other.m_size = 0;
    }
    return *this;
}

void CScratchBuffer::Release() {
    if (m_data) {
        ThreadScratch& t = t_scratch;
        if (InThreadBlock(m_data)) {
            // Release only lowers the count: the buffer must be the thread's newest one.
            QV_ASSERT_MSG(m_data + CarveSize(m_size) == t.block + t.used, "scratch buffers released out of order");
            t.used -= CarveSize(m_size);
        } else {
            qv_Mem_Free(m_data);
            --t.heapFallbacks;
        }
    }
    // With the pointer null, a second Release, such as the destructor's after an explicit call,
    // does nothing.
    m_data = nullptr;
    m_position = 0;
}

void CScratchBuffer::Reset() {
    // Must come before the size is cleared, because Release works out the carve to give back from
    // m_size.
    Release();
    m_size = 0;
}

void* CScratchBuffer::Take(std::size_t n) {
    // The position never passes the size, so the subtraction cannot wrap, whereas adding n to the
    // position could. With size 100 and position 90, a request for 10 succeeds and one for 11
    // returns null.
    if (!m_data || m_size - m_position < n) return nullptr;
    void* p = m_data + m_position;
    m_position += n;
    return p;
}

void* CScratchBuffer::TakeRest() {
    // Only missing data gives null. A buffer already taken to its end yields a pointer one past
    // its last byte, which must not be read.
    if (!m_data) return nullptr;
    void* p = m_data + m_position;
    m_position = m_size;
    return p;
}

}  // namespace QV
