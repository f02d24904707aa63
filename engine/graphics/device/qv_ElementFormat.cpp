// The element-kind format table.
#include "engine/graphics/device/qv_ElementFormat.h"

#include "engine/system/diag/qv_Log.h"
#include "platform/d3d11/qvDXGI_Formats.h"

#include <array>
#include <atomic>

namespace {

// Turns element kinds into device formats by direct indexing, so the order of the entries is the
// mapping. Kind 4 is a valid entry and gives UNKNOWN silently; kind 5 or -1 gives the same value
// through the logging path.
constexpr std::array<std::uint32_t, 5> kKindFormats = {
    QVDXGI_FORMAT_R32G32B32_FLOAT,     // 0
    QVDXGI_FORMAT_R32G32B32A32_FLOAT,  // 1
    QVDXGI_FORMAT_R32G32B32A32_UINT,   // 2
    QVDXGI_FORMAT_R32_UINT,            // 3
    QVDXGI_FORMAT_UNKNOWN,             // 4: end of a list
};

std::atomic<bool> g_reportedBadKind{false};

}  // namespace

std::uint32_t qv_Graphics_ElementFormat(std::int32_t kind) {
    if (kind >= 0 && static_cast<std::size_t>(kind) < kKindFormats.size()) return kKindFormats[static_cast<std::size_t>(kind)];
    // exchange returns the old flag, so one caller logs even when threads race.
    if (!g_reportedBadKind.exchange(true)) qv_Log("element kind %d has no format; read as the end of the list\n", kind);
    return QVDXGI_FORMAT_UNKNOWN;
}
