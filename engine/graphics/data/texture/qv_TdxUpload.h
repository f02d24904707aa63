// Texture upload from TDX data: the levels that follow a TDX header become one immutable 2D or cube
// texture of the image, created with every level at once.
//
// Steps: the hardware format from the format code (sRGB column for sRGB images; none: "TEXTURE ERROR::
// cannot figure out hardware format for '%s' (sRGB issues maybe )" and null); top levels dropped (below)
// unless the image is a cube; on devices below level 10_0 a mip-mapped image whose sides are not powers
// of two gets a texture rounded up to powers of two (C 0x40), its levels written into zero-filled rows
// and levels of the rounded size so the device never reads past the data; each kept level read from the
// source into one scratch block (the 16-bit codes 23, 26 and 51 expanded to 32 bits), then the texture
// made with its views. Bytes left behind the last level of an image whose header announces an extra
// block become a second image, "multiimage", chained behind the first.
//
// Dropping top levels (never for B 0x02, a single level, or a cube): the target side is
// max(minimum side, side >> quality profile), at most the device maximum (qv_GetMaxTextureDimension; 0
// before the device is set up, so only the last level is kept), at most the size cap when one is set.
// A power-of-two image drops levels while both sides exceed their targets; an image whose sides are not
// powers of two drops only when its width exceeds the target, and then while its height exceeds the
// target and both halved sides stay multiples of 4. At least one level is always kept. Dropped levels are skipped in
// the source (moved over in memory, seeked over in a file, inflated into a discard area from a stream).
//
// Threads: uploads may run on several threads at once; each uses its own scratch block. Device calls run
// under the graphics-device lock, inside a use of the graphics system.
#pragma once

#include <cstdint>

#include "engine/graphics/data/texture/qv_Tdx.h"
#include "platform/d3d11/qvD3D_Types.h"

class qvImage;

namespace QV {
class TdxSource;
class TdxMemorySource;
class TdxFileSource;
class TdxStreamSource;
}  // namespace QV

// The upload from each kind of source, positioned behind the header (and the extra block). The image on
// success (also when the device refused the texture: the image is then without one); null, with nothing
// made, for a CPU-only image, a code without hardware format, data cut short or no scratch memory.
qvImage* qv_Image_BuildTexFromSource(qvImage* image, const qvTextureHeader& header, QV::TdxSource& source,
                                     std::uint32_t loadFlags);
qvImage* qv_Image_BuildTexFromMemory(qvImage* image, const qvTextureHeader& header, QV::TdxMemorySource& source);
qvImage* qv_Image_BuildTexFromZStream(qvImage* image, const qvTextureHeader& header, QV::TdxStreamSource& source);
qvImage* qv_Image_BuildTexFromFile(qvImage* image, const qvTextureHeader& header, QV::TdxFileSource& source);
// The same in the other argument order.
qvImage* qv_Tdx_BuildFromMemory(const qvTextureHeader& header, qvImage* image, QV::TdxMemorySource& source);
qvImage* qv_Tdx_BuildFromZStream(const qvTextureHeader& header, qvImage* image, QV::TdxStreamSource& source);
qvImage* qv_Tdx_BuildFromFile(const qvTextureHeader& header, qvImage* image, QV::TdxFileSource& source);

// Creates the image's immutable shader-resource texture (2D, or a cube of six faces) in its hardware
// format with the given levels (mipCount records per face, faces one after another), stores it and makes
// its views. Returns whether the views were made (false also when the device refused the texture).
bool qv_Image_CreateTexture2D(qvImage* image, const qvD3D11SubresourceData* levels, std::uint32_t width,
                              std::uint32_t height, std::uint32_t mipCount);
bool qv_Image_CreateTextureCube(qvImage* image, const qvD3D11SubresourceData* levels, std::uint32_t width,
                                std::uint32_t height, std::uint32_t mipCount);

// Expands count pixels of a 16-bit code (23, 26, 51) into 4-byte pixels: 5-6-5 as B, G, R, 255 with the
// products taken in single precision; 4-4-4-4 nibbles times 17 from the lowest up; A8L8 as L, A, A, A.
void qv_Tdx_ExpandPixels(std::uint32_t code, const std::uint8_t* source, std::uint32_t count, std::uint8_t* out);
