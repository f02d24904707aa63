/*
 * Keeps 16-bit index lists on the CPU and copies them into ranges of the device's index buffer. A
 * list is sized or assigned first, Allocate then takes a range for its count and remembers where
 * its array is, and Upload writes from that array. Because the range only points at the array,
 * resizing, reassigning or freeing the list calls for a new Allocate before the next Upload.
 */
#include "engine/graphics/render/qv_IndexList.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_RenderDevice.h"

namespace QV {

namespace {
constexpr std::uint16_t kUnwritten = 0xFFFF;
}

std::uint32_t IndexList::Resize(std::uint32_t n) {
    // The old entries are dropped, not carried over, while the two words in values stay. Six
    // entries give 12 bytes.
    indices.reset();
    count = n;
    if (n == 0) return 0;
    indices = std::make_unique<std::uint16_t[]>(n);
    std::fill_n(indices.get(), n, kUnwritten);
    return n * 2;
}

void IndexList::Assign(const IndexList& other) {
    // Without this check a self-assignment would free the array it is about to copy from.
    if (this == &other) return;
    count = other.count;
    values[0] = other.values[0];
    values[1] = other.values[1];
    indices.reset();
    if (count == 0) return;
    indices = std::make_unique<std::uint16_t[]>(count);
    std::fill_n(indices.get(), count, kUnwritten);
    // Free drops the array but leaves count, so such a source yields a list of the same length
    // holding only 0xFFFF.
    if (other.indices) std::memcpy(indices.get(), other.indices.get(), count * sizeof(std::uint16_t));
}

std::uint32_t IndexRange::Allocate(Graphics::RenderDevice& device, const IndexList& list, const char* name) {
    Graphics::GpuBufferSlice fresh = device.CreateIndexBuffer(sizeof(std::uint16_t), list.count, name);
    // The new range is taken before the old one goes back, so both are held for a moment.
    if (!range.IsEmpty()) device.ReleaseIndexBuffer(range.handle);
    range.handle = fresh;
    data = list.indices.get();
    return range.Bytes();
}

bool IndexRange::Upload(Graphics::CommandProcessor& processor) const {
    if (!data || range.IsEmpty()) return false;
    processor.UpdateBufferRange(range.handle.buffer, range.handle.offset, data, range.Bytes());
    return true;
}

std::uint32_t IndexRange::Release(Graphics::RenderDevice& device) {
    if (range.IsEmpty()) return 0;
    const std::uint32_t bytes = range.Bytes();
    device.ReleaseIndexBuffer(range.handle);
    // Cleared so that neither a second Release nor the destructor gives the same range back again.
    range.handle = {};
    return bytes;
}

void IndexRange::Bind(Graphics::CommandProcessor& processor) const {
    // The processor keeps the bound buffer, offset, count and width, and skips a bind that matches them.
    processor.SetIndexBuffer(range.handle, false);
}

}  // namespace QV
