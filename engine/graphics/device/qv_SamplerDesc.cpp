// Sampler descriptions and their device form.
#include "engine/graphics/device/qv_SamplerDesc.h"

#include <cfloat>
#include <cstring>

namespace {

// These are the filter numbers a description stores. The device constants below are a separate bit
// numbering, so a description's filter has to go through qv_SamplerDesc_GetDeviceFilter before the
// device sees it.
constexpr std::int32_t kQvFilterPoint = 1;
constexpr std::int32_t kQvFilterLinear = 2;
constexpr std::int32_t kQvFilterAnisotropic = 3;
// Point has no bit of its own: linear min, point mag and linear mip give 0x10 | 0x01 = 0x11, and
// three point filters give 0.
constexpr std::uint32_t kQvDeviceFilterLinearMin = 0x10;
constexpr std::uint32_t kQvDeviceFilterLinearMag = 0x04;
constexpr std::uint32_t kQvDeviceFilterLinearMip = 0x01;
constexpr std::uint32_t kQvDeviceFilterComparison = 0x80;

bool IsPointOrLinear(std::int32_t filter) { return filter == kQvFilterPoint || filter == kQvFilterLinear; }

}  // namespace

namespace QV::Graphics {

SamplerDesc::SamplerDesc() {
    // qv_SamplerDesc_Equal compares raw bytes, so none may stay indeterminate; the zeroing keeps
    // that true even for a field the defaults do not reach.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    qv_SamplerDesc_SetDefaults(this);
}

}  // namespace QV::Graphics

qvColour qv_SamplerDesc_SetDefaults(QV::Graphics::SamplerDesc* desc) {
    qvColour border{};
    border.FromARGB(0xFFFFFFFFu);
    // Null is allowed: the caller still gets the default border colour.
    if (!desc) return border;
    desc->addressU = desc->addressV = desc->addressW = 1;
    desc->minFilter = desc->magFilter = desc->mipFilter = kQvFilterLinear;
    desc->lodBias = 0.0f;
    desc->maxAnisotropy = 4;
    desc->comparison = QVD3D11_COMPARISON_NEVER;
    desc->borderColour[0] = border.r;
    desc->borderColour[1] = border.g;
    desc->borderColour[2] = border.b;
    desc->borderColour[3] = border.a;
    // The lowest float is -FLT_MAX; FLT_MIN is the smallest positive one and would not leave the
    // range open downwards.
    desc->minLod = -FLT_MAX;
    desc->maxLod = FLT_MAX;
    return border;
}

bool qv_SamplerDesc_GetDeviceFilter(const QV::Graphics::SamplerDesc& desc, std::uint32_t* filter) {
    const bool comparison = desc.comparison != static_cast<std::int32_t>(QVD3D11_COMPARISON_NEVER);
    // A mip filter of 0 passes the range check below as point; qv_SamplerDesc_ToDevice then turns
    // mips off through the LOD range.
    const std::int32_t mip = desc.mipFilter == 0 ? kQvFilterPoint : desc.mipFilter;
    // Tested before the range check, so one anisotropic filter decides the result whatever the
    // other two hold.
    if (desc.minFilter == kQvFilterAnisotropic || desc.magFilter == kQvFilterAnisotropic || mip == kQvFilterAnisotropic) {
        if (filter) *filter = comparison ? QVD3D11_FILTER_COMPARISON_ANISOTROPIC : QVD3D11_FILTER_ANISOTROPIC;
        return true;
    }
    if (!IsPointOrLinear(desc.minFilter) || !IsPointOrLinear(desc.magFilter) || !IsPointOrLinear(mip)) return false;
    std::uint32_t value = 0;
    if (desc.minFilter == kQvFilterLinear) value |= kQvDeviceFilterLinearMin;
    if (desc.magFilter == kQvFilterLinear) value |= kQvDeviceFilterLinearMag;
    if (mip == kQvFilterLinear) value |= kQvDeviceFilterLinearMip;
    if (comparison) value |= kQvDeviceFilterComparison;
    if (filter) *filter = value;
    return true;
}

bool qv_SamplerDesc_ToDevice(const QV::Graphics::SamplerDesc& desc, qvD3D11SamplerDesc* out) {
    // Filled locally and copied at the end, so a failure leaves out untouched and a null out makes
    // the call a pure validity test.
    qvD3D11SamplerDesc made{};
    if (!qv_SamplerDesc_GetDeviceFilter(desc, &made.Filter)) return false;
    made.AddressU = static_cast<std::uint32_t>(desc.addressU);
    made.AddressV = static_cast<std::uint32_t>(desc.addressV);
    made.AddressW = static_cast<std::uint32_t>(desc.addressW);
    made.MipLODBias = desc.lodBias;
    // Clamped while still signed: -1 becomes 1, where casting first would turn it into a huge
    // number and then 16. The default 4 passes unchanged.
    made.MaxAnisotropy = desc.maxAnisotropy < 2 ? 1u : desc.maxAnisotropy > 16 ? 16u : static_cast<std::uint32_t>(desc.maxAnisotropy);
    made.ComparisonFunc = static_cast<std::uint32_t>(desc.comparison);
    for (int i = 0; i < 4; ++i) made.BorderColor[i] = desc.borderColour[i];
    // Equal limits of 0 pin sampling to the top level. This tests the description's own field,
    // since the filter conversion has already replaced 0 by point.
    made.MinLOD = desc.mipFilter == 0 ? 0.0f : desc.minLod;
    made.MaxLOD = desc.mipFilter == 0 ? 0.0f : desc.maxLod;
    if (out) *out = made;
    return true;
}

bool qv_SamplerDesc_IsAnisotropic(const QV::Graphics::SamplerDesc& desc) {
    return desc.minFilter == kQvFilterAnisotropic || desc.magFilter == kQvFilterAnisotropic ||
           desc.mipFilter == kQvFilterAnisotropic;
}

bool qv_SamplerDesc_Equal(const QV::Graphics::SamplerDesc& a, const QV::Graphics::SamplerDesc& b) {
    // Fifteen 32-bit words, the floats compared as the words they are.
    return std::memcmp(&a, &b, sizeof(QV::Graphics::SamplerDesc)) == 0;
}
