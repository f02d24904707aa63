// The vertex-format word's field sizes and stride.
#include "engine/graphics/device/qv_VertexFormat.h"

#include <atomic>

#include "engine/system/diag/qv_Log.h"

namespace {
// Packing 3 is not one the engine writes; it is sized like 2 (packed), and the first word seen is logged.
constexpr std::uint32_t kQvUndefinedPacking = 3;
// Shared by all threads; the exchange lets exactly one caller see false, so the message is logged
// once per process.
std::atomic<bool> g_undefinedPackingLogged{false};
}  // namespace

std::uint32_t qv_VertexFormat_FrameBytes(std::uint32_t format) {
    // Both tables are indexed by the frame field, 0 to 3. Entry 0 is zero, so a format without a
    // normal frame takes no bytes whatever its packing bits say.
    static constexpr std::uint32_t kFloats[4] = {0, 12, 24, 28};
    static constexpr std::uint32_t kPacked[4] = {0, 4, 8, 8};
    const std::uint32_t frame = qv_VertexFormat_Frame(format);
    if (qv_VertexFormat_FramePacking(format) == kQvUndefinedPacking && frame != 0 &&
        !g_undefinedPackingLogged.exchange(true, std::memory_order_relaxed))
        qv_Log("vertex format 0x%08x uses normal packing 3; it is sized as packed", format);
    return qv_VertexFormat_FramePacking(format) == 0 ? kFloats[frame] : kPacked[frame];
}

// Three or four weights take 8 bytes because four index bytes go with the four weight bytes.
std::uint32_t qv_VertexFormat_BlendBytes(std::uint32_t format) {
    switch (qv_VertexFormat_Blend(format)) {
        case 1:
        case 2:
            return 4;
        case 3:
        case 4:
            return 8;
        default:
            return 0;
    }
}

// Format 0x2284 has one position, a packed normal and one coordinate set: 4 + 12 + 8 = 24 bytes.
// With the half-float bit also set, the coordinates take 4 and the stride is 20.
std::uint32_t qv_VertexFormat_GetStride(std::uint32_t format) {
    const std::uint32_t setBytes = (format & kQvVertexFormat_HalfTexCoords) ? 4 : 8;
    return qv_VertexFormat_FrameBytes(format) +
           12 * (qv_VertexFormat_Positions(format) + qv_VertexFormat_Extra(format)) +
           4 * qv_VertexFormat_Colours(format) + setBytes * qv_VertexFormat_TexCoordSets(format) +
           qv_VertexFormat_BlendBytes(format);
}
