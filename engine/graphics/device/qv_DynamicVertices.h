// Transient vertex blocks: geometry made every frame (2D items, text, debug lines) is written by its
// producer into a block on the calling thread's scratch memory and then handed to the renderer's
// dynamic vertex pools, which copy it into per-frame GPU vertex memory and return the placed range that
// a draw binds.
//
// A transient block is a 12-byte header followed by count x stride bytes of vertices:
//
//   offset  size  field
//   0       4     vertex-format word
//   4       4     stride in bytes
//   8       4     vertex count
//   12      ...   the vertices
//
// The pools belong to the renderer, which registers them here when it starts (qv_DynamicVertices_SetPools)
// and removes them when it stops. While none is registered, or when no pool has room, a handed-over block
// is dropped: its bytes are added to the transient-vertex count (the renderer's growth request) and the
// range stays null, which draws nothing.
//
// Threads: any thread may allocate and hand over blocks; a block lives in its thread's scratch memory, so
// the blocks of one thread are handed over in the reverse order of their allocation (one at a time in
// practice). The pools pointer and the count are atomics in one record, reset by
// qv_DynamicVertices_Reset (graphics start-up); the pools' owner takes both away when it goes
// (qv_DynamicVertices_RemovePools), since a request left pending would grow the next owner's pools.
#pragma once

#include <cstdint>
#include <thread>

#include "engine/system/memory/qv_ScratchBuffer.h"

namespace QV::Graphics {
class GpuResource;
}

// A placed vertex range: where a block's vertices ended up in a pool's GPU buffer. The pool that made it
// owns it until the frame slot it belongs to comes round again.
struct qvDynamicVertexRange {
    QV::Graphics::GpuResource* buffer = nullptr;  // the GPU vertex buffer (the pool's counted reference)
    std::uint32_t offset = 0;                     // byte offset in the buffer
    std::uint32_t count = 0;                      // vertices
    std::uint32_t stride = 0;                     // bytes per vertex
    std::uint32_t format = 0;                     // vertex-format word
};

// The header of a transient block, as it sits in front of the vertices.
struct qvDynamicVertexDesc {
    std::uint32_t format;
    std::uint32_t stride;
    std::uint32_t count;
};
inline constexpr std::uint32_t kQvDynamicVertexHeaderBytes = 12;

// A transient block on its way to the pools: the scratch bytes while it is being written, then the
// placed range (null when it was dropped).
struct qvDynamicVertexSpace {
    QV::CScratchBuffer scratch;
    std::thread::id owner;                    // the thread whose scratch memory holds the block
    void* vertices = nullptr;                 // where the producer writes; null once handed over
    qvDynamicVertexRange* range = nullptr;    // the vertex-data handle after hand-over
};

// The renderer's dynamic vertex pools.
class IDynamicVertexPools {
public:
    virtual ~IDynamicVertexPools() = default;
    // Copies count vertices (of the header's format and stride) into a pool of the current frame slot for
    // the consumers of the mask; returns the placed range, or null when no pool has room.
    virtual qvDynamicVertexRange* Place(const qvDynamicVertexDesc& header, const void* vertices, std::uint32_t consumerMask,
                                        std::uint32_t count) = 0;
    // Copies the vertices straight into mapped GPU memory of the current frame slot; null when none can
    // be had.
    virtual qvDynamicVertexRange* Commit(const qvDynamicVertexDesc& /*header*/, const void* /*vertices*/) { return nullptr; }
    // The placed data of the mask's consumers copied to the GPU (before they draw).
    virtual void Upload(std::uint32_t /*consumerMask*/) {}
    // After presentation: the current frame slot recycled, growth honoured, the next slot made current.
    virtual void EndFrame() {}
    // Every GPU buffer of the pools released (the device goes or was made again).
    virtual void ReleaseBuffers() {}
};

// Reserves a transient block for desc.count vertices of desc.stride bytes on the calling thread's scratch
// memory, writes the header and returns the vertices (also in space->vertices); null (space empty) for a
// count or stride of 0 or when the scratch memory cannot give the bytes.
void* qv_DynamicVertices_Alloc(qvDynamicVertexSpace* space, const qvDynamicVertexDesc& desc);
// Hands a written block to the pools for the consumers of the mask, count vertices of it (-1: all; a
// larger count is cut to the block's with a log line); the range (or null) is stored in space->range and
// returned. The scratch bytes are given back either way. A block handed over by a thread other than the
// one that made it is refused (logged, null range): its scratch memory is not that thread's to give back.
qvDynamicVertexRange* qv_DynamicVertices_Free(qvDynamicVertexSpace* space, std::uint32_t consumerMask, int count);
// Hands a written block over for immediate placement into mapped GPU memory (the rendering thread); the
// range or null, as for qv_DynamicVertices_Free. Dropped blocks are not counted for growth.
qvDynamicVertexRange* qv_DynamicVertices_Commit(qvDynamicVertexSpace* space);
// The registered pools' upload of the mask's consumers, end of frame and buffer release (nothing without
// pools).
void qv_DynamicVertices_Upload(std::uint32_t consumerMask);
void qv_DynamicVertices_EndFrame();
void qv_DynamicVertices_ReleaseBuffers();
// Every consumer's bit of a consumer mask.
inline constexpr std::uint32_t kQvDynamicVertexAllConsumers = 0xffffffffu;
// The growth asked for when the graphics system starts and when the display is made again.
inline constexpr std::uint64_t kQvDynamicVertexStartBytes = 0x300000;
// Adds bytes to the growth request the pools honour at their next end of frame.
void qv_DynamicVertices_RequestGrowth(std::uint64_t bytes);

void qv_DynamicVertices_SetPools(IDynamicVertexPools* pools);
// When the pools are the registered ones: no pools, and the growth request pending for them dropped (it
// was for their buffers, which go with them). Pools that are not registered change nothing.
void qv_DynamicVertices_RemovePools(IDynamicVertexPools* pools);
IDynamicVertexPools* qv_DynamicVertices_GetPools();
// Bytes of blocks that no pool took since the last reset, and the growth asked for (the renderer grows
// its pools by them).
std::uint64_t qv_DynamicVertices_GetTransientBytes();
// Reads the transient-vertex count and sets it to 0 (the renderer's end of frame).
std::uint64_t qv_DynamicVertices_TakeTransientBytes();
// No pools, count 0.
void qv_DynamicVertices_Reset();

// ---- The renderer's and the effects' names for the same service ------------------------------------
// Code written against the renderer's interface (poly-lines, debug lines, model debug drawing, skid marks,
// lightning) names the calls above differently; these are those names, over the one implementation.

// A transient block for count vertices of the packed format, the stride from the format word: the
// handle's vertices set and its range cleared, *start (when given) set to 0. A count of 0, a format of
// stride 0 or no scratch memory leave the handle empty (vertices null). Returns the handle.
qvDynamicVertexSpace* qv_DynamicVertices_Allocate(qvDynamicVertexSpace* handle, std::uint32_t format,
                                                  std::uint32_t count, std::uint32_t* start = nullptr);
// The same as a value: an empty handle for a count of 0 or no memory.
qvDynamicVertexSpace qv_DynamicVertices_Reserve(std::uint32_t format, std::uint32_t count);
// Deferred placement for the consumers of the mask, count vertices (-1: all): qv_DynamicVertices_Free.
inline qvDynamicVertexRange* qv_DynamicVertices_Submit(qvDynamicVertexSpace* handle, std::uint32_t consumerMask,
                                                       int count = -1) {
    return qv_DynamicVertices_Free(handle, consumerMask, count);
}
// The mask's consumers' placed bytes copied to the GPU: qv_DynamicVertices_Upload.
inline void qv_DynamicVertices_Flush(std::uint32_t consumerMask) { qv_DynamicVertices_Upload(consumerMask); }
// Once a frame after presentation: qv_DynamicVertices_EndFrame.
inline void qv_DynamicVertices_AdvanceFrame() { qv_DynamicVertices_EndFrame(); }
// Every block and chunk of the three slots destroyed (graphics shut-down).
inline void qv_DynamicVertices_Shutdown() { qv_DynamicVertices_ReleaseBuffers(); }
// Every block and chunk destroyed and the growth request SET to the start size (not added to: a request
// pending from before the reset is for buffers that no longer exist), so the next frame advance makes the
// first blocks again (display re-open).
void qv_DynamicVertices_DestroyAll();
