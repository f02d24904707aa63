// Block compression of the texture kit: 8-bit colour images into BC1 (colour, opaque), BC3 (colour with
// interpolated alpha) or BC5 (two channels, red and green: normal maps), software encoders.
//
// Colour: the endpoints are the extremes of the block's colours along their principal axis (the
// dominant direction of the colours' spread), rounded to 5:6:5, ordered so that the block always uses
// the four-colour mode; each texel takes the nearest of the four palette colours. Alpha and the BC5
// channels: the block's lowest and highest values as endpoints, eight-value mode, nearest value. Texels
// of a partial block at the right or bottom edge repeat the edge texel. The alpha threshold is accepted
// for the kit's signature; BC1 here never makes transparent texels.
#pragma once

#include <cstddef>

#include "platform/texconv/qvTex_ScratchImage.h"

namespace qvTex {

inline constexpr std::uint32_t TEX_COMPRESS_DEFAULT = 0;

// Compresses every image (count = items x levels of metadata) into result, one compressed image per
// source image. Sources in R8G8B8A8 (UNORM, sRGB, typeless) or B8G8R8A8/B8G8R8X8 (the same); targets BC1,
// BC3 and BC5 (UNORM, sRGB or typeless members). QV_E_INVALIDARG for inconsistent arguments,
// QV_E_TEX_NOT_SUPPORTED for other formats.
qvHRESULT Compress(const Image* images, std::size_t count, const TexMetadata& metadata, std::uint32_t format,
                   std::uint32_t flags, float alphaThreshold, ScratchImage& result);

}  // namespace qvTex
