// Pooled GPU buffers: the range search, block choice, allocation and release.
#include "engine/graphics/device/qv_BufferPool.h"

#include "engine/system/diag/qv_Assert.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <algorithm>

namespace {

using QV::Graphics::BufferPoolBlock;
using QV::Graphics::BufferRange;

// The free range best suited to size bytes aligned to alignment: an exact fit at an aligned offset at
// once, else the largest (first on ties); an unaligned range counts only when it exceeds the request by
// more than the alignment, and then from its offset rounded up, with its size less the bytes skipped (so
// that the largest usable range wins, not one whose size counts bytes before its usable start).
BufferRange FindRange(const BufferPoolBlock& block, std::uint32_t size, std::uint32_t alignment) {
    QV_ASSERT_MSG(alignment > 0, "an alignment of at least one byte");
    BufferRange best;
    for (const BufferRange& range : block.freeRanges) {
        const bool aligned = range.offset % alignment == 0;
        if (range.size == size && aligned) return range;
        BufferRange usable = range;
        if (!aligned) {
            if (static_cast<std::uint64_t>(range.size) <= static_cast<std::uint64_t>(size) + alignment) continue;
            usable.offset = (range.offset / alignment + 1) * alignment;
            usable.size = range.size - (usable.offset - range.offset);
        }
        if (usable.size > best.size) best = usable;
    }
    return best;
}

// Takes [start, start + size) out of the block's free ranges; false when it does not lie inside one.
bool AllocateRange(BufferPoolBlock& block, std::uint32_t start, std::uint32_t size, const char* name) {
    const std::uint64_t end = static_cast<std::uint64_t>(start) + size;
    QV_ASSERT_MSG(end <= block.bytes, "a range inside the block");
    for (std::size_t i = 0; i < block.freeRanges.size(); ++i) {
        BufferRange& range = block.freeRanges[i];
        const std::uint64_t d = range.offset;
        const std::uint64_t e = d + range.size;
        if (d < start) {
            if (e > end) {
                BufferRange after{static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(e - end), {}};
                range.size = static_cast<std::uint32_t>(start - d);
                block.freeRanges.insert(block.freeRanges.begin() + static_cast<std::ptrdiff_t>(i) + 1, after);
                break;
            }
            if (e > start) return false;
            continue;
        }
        if (d == start) {
            if (e < end) return false;
            if (e == end) {
                block.freeRanges.erase(block.freeRanges.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                range.offset = static_cast<std::uint32_t>(end);
                range.size = static_cast<std::uint32_t>(e - end);
            }
            break;
        }
        if (d < end) return false;
        return false;  // every later range starts after the request: it lies in no free range
    }
    block.freeBytes -= size;
    block.allocationCount += 1;
    block.allocations.push_back(BufferRange{start, size, name ? name : ""});
    return true;
}

// The size of the pool's next block for a request of size bytes: the pool doubles, from its first block
// size up to the largest block size, and a request larger than that gets its own size.
std::uint32_t NextBlockBytes(const QV::Graphics::BufferPool& pool, std::uint32_t size) QV_REQUIRES(pool.lock) {
    std::uint64_t held = 0;
    for (const auto& block : pool.blocks) held += block->bytes;
    const std::uint64_t grown = std::clamp<std::uint64_t>(held, QV::Graphics::kQvBufferPoolFirstBlockBytes,
                                                          QV::Graphics::kQvBufferPoolBlockBytes);
    return std::max(size, static_cast<std::uint32_t>(grown));
}

std::unique_ptr<BufferPoolBlock> NewBlock(qvD3D11Device* device, std::uint32_t bindFlags, std::uint32_t byteWidth) {
    qvD3D11BufferDesc desc{};
    desc.ByteWidth = byteWidth;
    desc.Usage = QVD3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    qvD3D11Buffer* buffer = nullptr;
    if (qvD3D_Failed(device->CreateBuffer(&desc, nullptr, &buffer)) || !buffer) return nullptr;
    auto block = std::make_unique<BufferPoolBlock>();
    block->buffer = buffer;
    block->bytes = desc.ByteWidth;
    block->freeBytes = desc.ByteWidth;
    block->freeRanges.push_back(BufferRange{0, desc.ByteWidth, {}});
    return block;
}

}  // namespace

namespace QV::Graphics {

BufferPool::~BufferPool() { qv_BufferPool_Clear(*this); }

}  // namespace QV::Graphics

QV::Graphics::GpuBufferSlice qv_BufferPool_Allocate(QV::Graphics::BufferPool& pool, qvD3D11Device* device,
                                                  std::uint32_t elementSize, std::uint32_t count, const char* name) {
    QV::Graphics::GpuBufferSlice handle;
    const std::uint64_t wanted = static_cast<std::uint64_t>(elementSize) * count;
    if (!device || wanted == 0 || wanted > 0xFFFFFFFFu) return handle;
    const auto size = static_cast<std::uint32_t>(wanted);
    qvLockGuard<qvMutex> guard(pool.lock);
    BufferPoolBlock* chosen = nullptr;
    BufferRange range;
    for (const auto& block : pool.blocks) {
        const BufferRange answer = FindRange(*block, size, elementSize);
        if (answer.size == size) {
            chosen = block.get();
            range = answer;
            break;
        }
        if (!chosen || answer.size > range.size) {
            chosen = block.get();
            range = answer;
        }
    }
    if (!chosen || range.size < size) {
        std::unique_ptr<BufferPoolBlock> block = NewBlock(device, pool.bindFlags, NextBlockBytes(pool, size));
        if (!block) return handle;
        range = FindRange(*block, size, elementSize);
        chosen = block.get();
        pool.blocks.push_back(std::move(block));
    }
    if (range.size < size || !AllocateRange(*chosen, range.offset, size, name)) return handle;
    chosen->buffer->AddRef();
    handle.buffer = chosen->buffer;
    handle.offset = range.offset;
    handle.count = count;
    handle.elementSize = elementSize;
    return handle;
}

void qv_BufferPool_Free(QV::Graphics::GpuBufferSlice& handle, QV::Graphics::BufferPool& pool) {
    if (handle.IsEmpty()) return;
    const std::uint32_t start = handle.offset;
    const std::uint32_t size = handle.Bytes();
    qvD3D11Buffer* buffer = handle.buffer;
    qv_PooledBuffer_Drop(handle);
    auto it = std::find_if(pool.blocks.begin(), pool.blocks.end(), [&](const auto& b) { return b->buffer == buffer; });
    if (it == pool.blocks.end() || size == 0) return;
    BufferPoolBlock& block = **it;
    std::vector<BufferRange>& free = block.freeRanges;
    const std::uint64_t end = static_cast<std::uint64_t>(start) + size;
    QV_ASSERT_MSG(end <= block.bytes, "a range given back lies inside the block it came from");
    // A range that overlaps one already free was given back before: merging it again would count its bytes twice.
    QV_ASSERT_MSG(std::none_of(free.begin(), free.end(),
                               [&](const BufferRange& r) { return r.offset < end && start < static_cast<std::uint64_t>(r.offset) + r.size; }),
                  "a range is given back once");
    bool placed = false;
    for (std::size_t i = 0; i < free.size() && !placed; ++i) {
        if (static_cast<std::uint64_t>(free[i].offset) + free[i].size == start) {
            free[i].size += size;
            if (i + 1 < free.size() && static_cast<std::uint64_t>(free[i].offset) + free[i].size == free[i + 1].offset) {
                free[i].size += free[i + 1].size;
                free.erase(free.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            }
            placed = true;
        } else if (free[i].offset == end) {
            free[i].offset = start;
            free[i].size += size;
            placed = true;
        } else if (free[i].offset > end) {
            free.insert(free.begin() + static_cast<std::ptrdiff_t>(i), BufferRange{start, size, {}});
            placed = true;
        }
    }
    if (!placed) free.push_back(BufferRange{start, size, {}});
    block.freeBytes += size;
    block.allocationCount -= 1;
    std::erase_if(block.allocations, [&](const BufferRange& r) { return r.offset == start && r.size == size; });
    QV_ASSERT(block.allocationCount >= 0);
    if (block.allocationCount <= 0) {
        block.buffer->Release();
        pool.blocks.erase(it);
    }
}

bool qv_BufferPool_Holds(const QV::Graphics::BufferPool& pool, const qvD3D11Buffer* buffer) {
    if (!buffer) return false;
    return std::any_of(pool.blocks.begin(), pool.blocks.end(), [&](const auto& b) { return b->buffer == buffer; });
}

void qv_BufferPool_Clear(QV::Graphics::BufferPool& pool) {
    qvLockGuard<qvMutex> guard(pool.lock);
    for (auto& block : pool.blocks) {
        if (block->buffer) block->buffer->Release();
    }
    pool.blocks.clear();
}

void qv_PooledBuffer_Drop(QV::Graphics::GpuBufferSlice& handle) {
    if (handle.buffer) handle.buffer->Release();
    handle = QV::Graphics::GpuBufferSlice{};
}

void qv_PooledBuffer_AddReference(const QV::Graphics::GpuBufferSlice& handle) {
    if (handle.buffer) handle.buffer->AddRef();
}
