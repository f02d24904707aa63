// QV::Graphics::MeshRenderItem: the GPU side of one mesh part as the renderer's instanced batch builders
// read it: two geometry slices, the first (the part's triangle strip indices) and the second (its whole
// triangles), each a pooled range with its holder (QV::Graphics::PooledBuffer). The renderer owns the
// type; it sits in the device layer because the model parts that own one sit below the renderer.
//
// Ownership: the item owns both ranges; Release, and the destructor, return them to the device pools
// (or only drop the buffer references once the graphics system has gone). Draw commands never take a
// range over: they take referenced copies of the slices (CopyFirst, CopySecond), which keep the buffers
// alive however long a command outlives the item, and draw nothing wrong once it has gone.
//
// A part is copied wholesale with its geometry, but a range can be returned only once: a copy of an
// item starts empty (the copy builds its own ranges); a move hands the ranges over.
//
// Threads: releasing takes a use of the graphics system and a pool's lock; the copies' references are
// atomic, so commands may be copied and released on any thread.
#pragma once

#include "engine/graphics/device/qv_PooledBuffer.h"
#include "engine/graphics/device/qv_ReferencedSlice.h"

namespace QV::Graphics {

struct MeshRenderItem {
    MeshRenderItem() = default;
    ~MeshRenderItem() = default;
    MeshRenderItem(const MeshRenderItem&) {}
    MeshRenderItem& operator=(const MeshRenderItem& other) {
        if (this != &other) Release();
        return *this;
    }
    MeshRenderItem(MeshRenderItem&&) noexcept = default;
    MeshRenderItem& operator=(MeshRenderItem&&) noexcept = default;

    // Returns both ranges; the item is empty afterwards.
    void Release() {
        first.Release();
        second.Release();
    }
    // A copy of a slice with a reference of its own on the buffer (empty when the slice is).
    ReferencedSlice<GpuBufferSlice> CopyFirst() const { return ReferencedSlice<GpuBufferSlice>(first.slice); }
    ReferencedSlice<GpuBufferSlice> CopySecond() const { return ReferencedSlice<GpuBufferSlice>(second.slice); }
    bool IsEmpty() const { return first.IsEmpty() && second.IsEmpty(); }

    // True when the first slices of both items name the same buffer and so do the second slices (offsets
    // do not matter; two empty slices name the same, no buffer). One of the tests two items pass before
    // they may share an instanced batch: a batch binds one buffer for each.
    static bool SameGeometryBuffers(const MeshRenderItem& a, const MeshRenderItem& b) {
        return a.first.slice.buffer == b.first.slice.buffer && a.second.slice.buffer == b.second.slice.buffer;
    }

    PooledBuffer first;
    PooledBuffer second;
};

}  // namespace QV::Graphics
