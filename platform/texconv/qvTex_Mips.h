// Mip chains of the texture kit: every level below the top rebuilt from the one above with a 2 x 2 box
// filter (texel (x, y) of level n + 1 is the rounded mean of texels (2x, 2y) to (2x + 1, 2y + 1) of level
// n, clamped to its edge: a side of 1 repeats its texel, the last texel of an odd side is left out).
//
// Formats: the 8-bit-per-channel colour formats (R8G8B8A8, B8G8R8A8, B8G8R8X8 and their sRGB and typeless
// members, R8, R8G8, A8) and the 16-bit B5G6R5 and B5G5R5A1; the channels are averaged as stored.
// Anything else is QV_E_TEX_NOT_SUPPORTED.
#pragma once

#include <cstddef>

#include "platform/texconv/qvTex_ScratchImage.h"

namespace qvTex {

inline constexpr qvHRESULT QV_E_TEX_NOT_SUPPORTED = static_cast<qvHRESULT>(0x80070032u);  // ERROR_NOT_SUPPORTED
// The only filter the kit has; any filter value asks for it.
inline constexpr std::uint32_t TEX_FILTER_DEFAULT = 0;

// A chain of `levels` levels (0: down to 1 x 1) for every item of the images described by metadata, the
// top level of each copied from images (the image of mip 0 of each item; count = items x metadata's
// levels). QV_E_INVALIDARG for inconsistent arguments or more levels than the sides allow.
qvHRESULT GenerateMipMaps(const Image* images, std::size_t count, const TexMetadata& metadata, std::uint32_t filter,
                          std::size_t levels, ScratchImage& chain);

}  // namespace qvTex
