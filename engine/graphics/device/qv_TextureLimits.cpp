// The texture size limits.
#include "engine/graphics/device/qv_TextureLimits.h"

#include <atomic>

#include "platform/d3d11/qvD3D_Types.h"

namespace {

struct qvTextureLimitsState {
    std::atomic<std::uint32_t> maxDimension{0};
    std::atomic<std::uint32_t> sizeCap{0};
};

qvTextureLimitsState g_limits;

}  // namespace

void qv_SetMaxTextureDimension(std::uint32_t side) { g_limits.maxDimension.store(side, std::memory_order_relaxed); }
std::uint32_t qv_GetMaxTextureDimension() { return g_limits.maxDimension.load(std::memory_order_relaxed); }
void qv_SetTextureSizeCap(std::uint32_t side) { g_limits.sizeCap.store(side, std::memory_order_relaxed); }
std::uint32_t qv_GetTextureSizeCap() { return g_limits.sizeCap.load(std::memory_order_relaxed); }

void qv_TextureLimits_Reset() {
    g_limits.maxDimension.store(0, std::memory_order_relaxed);
    g_limits.sizeCap.store(0, std::memory_order_relaxed);
}

std::uint32_t qv_MaxTextureDimensionForLevel(std::uint32_t featureLevel) {
    switch (featureLevel) {
        case QVD3D_FEATURE_LEVEL_9_3: return 4096;
        case QVD3D_FEATURE_LEVEL_10_0: case QVD3D_FEATURE_LEVEL_10_1: return 8192;
        case QVD3D_FEATURE_LEVEL_11_0: case QVD3D_FEATURE_LEVEL_11_1: return 16384;
        default: return 2048;
    }
}
