// QV::Graphics::ReferencedSlice: a pooled-buffer slice that holds a reference of its own on its buffer,
// for records that name geometry they do not own (the renderer's draw commands copy the slices of the
// mesh render items they draw). Copying adds a reference, destruction drops it, so a record stays valid
// however long it is kept and on whichever thread it is released.
//
// It derives from the plain handle, so it is passed wherever the device binds a slice. Writing into the
// handle's fields directly bypasses the count: fill one through its constructor or an assignment.
//
// Threads: the buffer's count is atomic; one slice object belongs to one thread at a time.
#pragma once

#include "engine/graphics/device/qv_BufferPool.h"

#include <utility>

namespace QV::Graphics {

template <class Handle>
class ReferencedSlice : public Handle {
public:
    ReferencedSlice() = default;
    // A copy of a handle, with a reference added on its buffer.
    explicit ReferencedSlice(const Handle& handle) : Handle(handle) { qv_PooledBuffer_AddReference(*this); }
    ReferencedSlice(const ReferencedSlice& other) : Handle(other) { qv_PooledBuffer_AddReference(*this); }
    ReferencedSlice(ReferencedSlice&& other) noexcept : Handle(std::exchange(other.AsHandle(), Handle{})) {}
    ReferencedSlice& operator=(const ReferencedSlice& other) {
        if (this != &other) {
            // Referenced first: the other slice may hold the last reference on the buffer this one drops.
            qv_PooledBuffer_AddReference(other);
            Drop();
            AsHandle() = other;
        }
        return *this;
    }
    ReferencedSlice& operator=(ReferencedSlice&& other) noexcept {
        if (this != &other) {
            Drop();
            AsHandle() = std::exchange(other.AsHandle(), Handle{});
        }
        return *this;
    }
    ~ReferencedSlice() { Drop(); }

    // Drops the reference and leaves the slice empty.
    void Drop() {
        if (this->buffer) qv_PooledBuffer_Drop(*this);
        AsHandle() = Handle{};
    }

private:
    Handle& AsHandle() { return *this; }
};

}  // namespace QV::Graphics
