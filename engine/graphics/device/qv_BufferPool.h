// Pooled GPU buffers: static geometry (model vertices and indices) is not given one device buffer per
// object. A pool keeps a list of large buffers ("blocks") and hands out byte ranges of them; a caller
// receives a small handle naming the block's buffer, the range's offset and the element count and size,
// and draws from that buffer at that offset.
//
// Blocks grow with what the content asks: a pool's first block is kQvBufferPoolFirstBlockBytes, and each
// further one as large as all the pool's blocks together, up to kQvBufferPoolBlockBytes (a request larger
// than that size gets a block of exactly its size). Every block costs its whole size twice over (the
// device's copy and the drawing back end's), so a small level no longer pays for the largest block. A
// block is made with default usage and no CPU access: callers fill their ranges through the device
// context. A block lives while it has allocations; the last free of a range removes it.
//
// Ownership: every non-empty handle holds one reference on its block's buffer, so a handle may outlive
// its pool (and the device); freeing it through the pool returns the range and drops that reference.
//
// Threads: each pool's lock guards its blocks. The pool never takes the graphics-device lock itself
// (device creation is free-threaded), so callers may return ranges while holding that lock without
// inverting the lock order.
#pragma once

#include "engine/system/locks/qv_Mutex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class qvD3D11Buffer;
class qvD3D11Device;

namespace QV::Graphics {

inline constexpr std::uint32_t kQvBufferPoolFirstBlockBytes = 0x100000;
inline constexpr std::uint32_t kQvBufferPoolBlockBytes = 0x2000000;

// A byte range of a block; name is the allocation's debug name (empty in free ranges).
struct BufferRange {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::string name;
};

struct BufferPoolBlock {
    std::uint32_t bytes = 0;  // the block's whole size
    std::uint32_t freeBytes = 0;
    std::int32_t allocationCount = 0;
    std::vector<BufferRange> freeRanges;   // by offset, never two touching
    qvD3D11Buffer* buffer = nullptr;       // one reference
    std::vector<BufferRange> allocations;  // in allocation order (for reports)
};

// A slice of a pooled buffer as a pool hands it out: empty (all zero) when none could be had.
struct GpuBufferSlice {
    qvD3D11Buffer* buffer = nullptr;  // one reference while not empty
    std::uint32_t offset = 0;         // bytes from the start of the buffer
    std::uint32_t count = 0;          // elements
    std::uint32_t elementSize = 0;    // bytes

    bool IsEmpty() const { return buffer == nullptr; }
    std::uint32_t Bytes() const { return count * elementSize; }
};

struct PooledVertexBuffer : GpuBufferSlice {
    std::uint32_t vertexFormat = 0;
};

// One pool: vertex blocks (bind flag of vertex buffers) or index blocks.
struct BufferPool {
    explicit BufferPool(std::uint32_t blockBindFlags) : bindFlags(blockBindFlags) {}
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    const std::uint32_t bindFlags;
    qvMutex lock;
    std::vector<std::unique_ptr<BufferPoolBlock>> blocks QV_GUARDED_BY(lock);
};

}  // namespace QV::Graphics

// A range of count elements of elementSize bytes (aligned to the element size) from the pool, making a
// block on device when no block has room; the handle is empty when count or size is 0, the device is
// null or refuses the block, or no range fits.
QV::Graphics::GpuBufferSlice qv_BufferPool_Allocate(QV::Graphics::BufferPool& pool, qvD3D11Device* device,
                                                  std::uint32_t elementSize, std::uint32_t count, const char* name);
// The common release step: returns the handle's range to its block (merging touching free ranges),
// drops the handle's reference and empties it; a block left without allocations is removed. An empty
// handle, or one whose buffer is not a block of this pool, only loses its reference.
void qv_BufferPool_Free(QV::Graphics::GpuBufferSlice& handle, QV::Graphics::BufferPool& pool) QV_REQUIRES(pool.lock);
// True when the buffer is one of the pool's blocks.
bool qv_BufferPool_Holds(const QV::Graphics::BufferPool& pool, const qvD3D11Buffer* buffer) QV_REQUIRES(pool.lock);
// Releases every block (handles still alive keep their own reference on their buffer).
void qv_BufferPool_Clear(QV::Graphics::BufferPool& pool);
// Drops a handle's reference without returning its range (for handles whose pool has gone) and empties it.
void qv_PooledBuffer_Drop(QV::Graphics::GpuBufferSlice& handle);
// One more reference on the handle's buffer (nothing for an empty handle).
void qv_PooledBuffer_AddReference(const QV::Graphics::GpuBufferSlice& handle);
