// A pooled vertex or index range owned by one record (a model's geometry, a mesh part).
//
// Records holding GPU ranges are copied wholesale (a geometry copy copies its parts), but a range can
// be returned only once: a copy of an owned range starts empty and builds its own; a move hands the
// range over. Destruction returns the range to the graphics system's pools, or, when the graphics
// system has gone, drops the buffer reference alone.
//
// Threads: returning a range takes a use of the graphics system and the pool's lock.
#pragma once

#include "engine/graphics/device/qv_BufferPool.h"

namespace QV::Graphics {

template <class Handle>
class OwnedRange {
public:
    OwnedRange() = default;
    ~OwnedRange() { Return(); }
    OwnedRange(const OwnedRange&) {}
    OwnedRange& operator=(const OwnedRange& other) {
        if (this != &other) Return();
        return *this;
    }
    OwnedRange(OwnedRange&& other) noexcept : handle(other.handle) { other.handle = Handle{}; }
    OwnedRange& operator=(OwnedRange&& other) noexcept {
        if (this != &other) {
            Return();
            handle = other.handle;
            other.handle = Handle{};
        }
        return *this;
    }

    // Gives the range back (nothing when empty); the handle is empty afterwards.
    void Return();
    // Takes a new range, returning the one held first.
    void Reset(const Handle& fresh) {
        Return();
        handle = fresh;
    }
    bool IsEmpty() const { return handle.IsEmpty(); }
    std::uint32_t Bytes() const { return handle.Bytes(); }

    Handle handle;
};

using OwnedVertexRange = OwnedRange<PooledVertexBuffer>;
using OwnedIndexRange = OwnedRange<GpuBufferSlice>;

template <>
void OwnedRange<PooledVertexBuffer>::Return();
template <>
void OwnedRange<GpuBufferSlice>::Return();

}  // namespace QV::Graphics
