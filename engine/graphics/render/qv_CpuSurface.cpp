// The copy of one CPU-side surface into another, checked against both surfaces' sizes in 64 bits.
#include "engine/graphics/render/qv_CpuSurface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/d3d11/qvDXGI_FormatInfo.h"

bool qv_Graphics_BlitSurface(QV::Graphics::CpuSurface& destination, const QV::Graphics::CpuSurface& source, std::int32_t x,
                             std::int32_t y) {
    if (!destination.bits || !source.bits || destination.format != source.format) return false;
    // A format under 8 bits per texel divides to 0, so the size is held at one byte or more; 32
    // bits give 4.
    const std::uint32_t texelBytes = std::max(1u, qvDXGI_BitsPerPixel(source.format) / 8);
    const std::uint64_t rowBytes = std::uint64_t{source.width} * texelBytes;
    // Negative offsets are refused before the casts below, where -1 would turn into a huge
    // unsigned value.
    if (x < 0 || y < 0 || rowBytes > source.pitch) return false;
    if (std::uint64_t(x) + source.width > destination.width || std::uint64_t(y) + source.height > destination.height) return false;
    // Width and pitch are separate limits: x 10, width 20 and 4-byte texels need a destination
    // pitch of at least 120.
    if ((std::uint64_t(x) + source.width) * texelBytes > destination.pitch) return false;
    // Each side steps by its own pitch, so padding after a row is not touched.
    for (std::uint32_t row = 0; row < source.height; ++row)
        std::memcpy(destination.bits + (std::uint64_t(y) + row) * destination.pitch + std::uint64_t(x) * texelBytes,
                    source.bits + std::uint64_t(row) * source.pitch, rowBytes);
    return true;
}
