// The texture size limits.
#include "engine/graphics/device/qv_TextureLimits.h"

#include <atomic>

#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "platform/d3d11/qvD3D_Types.h"

void qv_SetMaxTextureDimension(std::uint32_t side) {
    // Relaxed order is enough because the limit is a lone number; no other data is published
    // through it.
    qv_GraphicsDevice_State().textureLimits.maxDimension.store(side, std::memory_order_relaxed);
}
std::uint32_t qv_GetMaxTextureDimension() {
    return qv_GraphicsDevice_State().textureLimits.maxDimension.load(std::memory_order_relaxed);
}
void qv_SetTextureSizeCap(std::uint32_t side) {
    qv_GraphicsDevice_State().textureLimits.sizeCap.store(side, std::memory_order_relaxed);
}
std::uint32_t qv_GetTextureSizeCap() {
    return qv_GraphicsDevice_State().textureLimits.sizeCap.load(std::memory_order_relaxed);
}

// The two stores are separate, so a thread reading meanwhile can see one limit cleared and the
// other still set.
void qv_TextureLimits_Reset() {
    qvTextureLimitsState& limits = qv_GraphicsDevice_State().textureLimits;
    limits.maxDimension.store(0, std::memory_order_relaxed);
    limits.sizeCap.store(0, std::memory_order_relaxed);
}

// Levels without a case of their own, newer ones included, fall to the smallest side, so
// supporting another level means adding a case here.
std::uint32_t qv_MaxTextureDimensionForLevel(std::uint32_t featureLevel) {
    switch (featureLevel) {
        case QVD3D_FEATURE_LEVEL_9_3: return 4096;
        case QVD3D_FEATURE_LEVEL_10_0: case QVD3D_FEATURE_LEVEL_10_1: return 8192;
        case QVD3D_FEATURE_LEVEL_11_0: case QVD3D_FEATURE_LEVEL_11_1: return 16384;
        default: return 2048;
    }
}
