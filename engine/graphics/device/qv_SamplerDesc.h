// QV::Graphics::SamplerDesc: the engine's description of how a texture is sampled, one per material
// sampler slot, and its conversion into the device's sampler description.
//
// Fifteen 32-bit fields in this order: address U, V, W (device numbering: 1 wrap, 2 mirror, 3 clamp,
// 4 border, 5 mirror once); min, mag and mip filter (1 point, 2 linear, 3 anisotropic; a mip filter of 0
// means no mip filtering); LOD bias; max anisotropy (1..16); comparison (device numbering, 1 never);
// border colour (r, g, b, a); min LOD; max LOD.
//
// Conversion: any filter of 3 gives the anisotropic filter (comparison-anisotropic when the comparison
// is not "never"); otherwise each filter must be 1 or 2 and the device filter has 0x10 for a linear min,
// 0x04 for a linear mag, 0x01 for a linear mip filter and 0x80 for a comparison. Any other filter value
// gives no state. A mip filter of 0 samples as point with min and max LOD 0. Anisotropy is clamped to
// 1..16.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "platform/d3d11/qvD3D_Types.h"

namespace QV::Graphics {

struct SamplerDesc {
    // Zeroes the record and applies the defaults.
    SamplerDesc();

    std::int32_t addressU;
    std::int32_t addressV;
    std::int32_t addressW;
    std::int32_t minFilter;
    std::int32_t magFilter;
    std::int32_t mipFilter;
    float lodBias;
    std::int32_t maxAnisotropy;
    std::int32_t comparison;
    float borderColour[4];
    float minLod;
    float maxLod;
};
static_assert(sizeof(SamplerDesc) == 15 * 4, "fifteen 32-bit fields");

}  // namespace QV::Graphics

// Sets every field to its default: wrap addressing, linear filters, bias 0, anisotropy 4, comparison
// "never", opaque white border, the lowest and highest float as min and max LOD. Returns the border
// colour it built.
qvColour qv_SamplerDesc_SetDefaults(QV::Graphics::SamplerDesc* desc);
// The description's mip level bias (the material reader's and material scripts' "MipLevelBias").
inline void qv_SamplerDesc_SetMipLevelBias(QV::Graphics::SamplerDesc* desc, float bias) { desc->lodBias = bias; }
// The device filter of a description; false (out untouched) when a filter value is invalid.
bool qv_SamplerDesc_GetDeviceFilter(const QV::Graphics::SamplerDesc& desc, std::uint32_t* filter);
// The whole device description; false when the filters are invalid (no state can be made).
bool qv_SamplerDesc_ToDevice(const QV::Graphics::SamplerDesc& desc, qvD3D11SamplerDesc* out);
// True when the min, mag or mip filter is 3 (anisotropic).
bool qv_SamplerDesc_IsAnisotropic(const QV::Graphics::SamplerDesc& desc);
// Equal when the three address modes, three filters, LOD bias, maximum anisotropy, comparison, minimum
// and maximum LOD and the four border-colour words all are (word for word).
bool qv_SamplerDesc_Equal(const QV::Graphics::SamplerDesc& a, const QV::Graphics::SamplerDesc& b);
inline bool qv_SamplerDesc_NotEqual(const QV::Graphics::SamplerDesc& a, const QV::Graphics::SamplerDesc& b) {
    return !qv_SamplerDesc_Equal(a, b);
}
