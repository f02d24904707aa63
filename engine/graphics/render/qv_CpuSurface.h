// Pixels on the CPU side, and the copy of one surface into another.
#pragma once

#include <cstdint>

namespace QV::Graphics {

// Pixels on the CPU side: rows of pitch bytes, in a device format.
struct CpuSurface {
    std::uint8_t* bits = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pitch = 0;
    std::uint32_t format = 0;
};

}  // namespace QV::Graphics

// Copies the whole source surface to (x, y) of the destination, row by row. False, nothing copied, for
// surfaces without pixels or of different formats, or when the rectangle is not inside both (checked in
// 64 bits, so no size wraps).
bool qv_Graphics_BlitSurface(QV::Graphics::CpuSurface& destination, const QV::Graphics::CpuSurface& source, std::int32_t x,
                             std::int32_t y);
