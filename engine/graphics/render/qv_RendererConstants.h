// The renderer's fixed numbers: the built-in programs and classifications of the linear-depth pass, the
// effect ids it binds, the blend-mode table's size and tag, its default constant sizes and the material
// flags its shadow technique reads.
#pragma once

#include <cstdint>

namespace QV {

// Classifications strictly between these two get a linear-depth pass after the opaques.
// The built-in 2D program that turns the G-buffer's depth into linear depth.
inline constexpr std::int32_t kQvLinearDepthProgram = 21;
inline constexpr std::int32_t kQvLinearDepthClassLow = 199;
inline constexpr std::int32_t kQvLinearDepthClassHigh = 400;

// The effect parameter id of the skinning buffer ("bone_matrix_buffer").
inline constexpr std::int32_t kQvBoneMatrixBufferId = 56;
// The effect constant-buffer id of the view constants ("ViewportValues").
inline constexpr std::uint32_t kQvViewportValuesId = 1;

inline constexpr int kQvBlendModes = 11;
inline constexpr int kQvBlendModeOpaque = 9;
// The cache tag of the renderer's blend modes.
inline constexpr std::uint32_t kQvBlendModeTag = 255;
inline constexpr std::uint32_t kQvDefaultConstantBytes = 1024;
inline constexpr std::uint32_t kQvDefaultLightConstantBytes = 464;
// Material flags the shadow technique reads.
inline constexpr std::uint32_t kQvMaterialFlagShadowMask = 0x2;
inline constexpr std::uint32_t kQvMaterialFlagShadowTranslucent = 0x800000;

}  // namespace QV
