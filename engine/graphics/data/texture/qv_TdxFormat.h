// engine/graphics/data/texture: TDX texture files and their upload into device textures, the texture
// kit's images (DDS data, placeholders), and the format codes of TDX data.
//
// qv_TdxFormat: the pixel format codes of TDX data. A code is a Direct3D 9 format number or a
// four-character code (first character in the lowest byte). Each has a level size rule, a minimum side
// used when top levels are dropped, bits per pixel, and a hardware (DXGI) format for linear and for sRGB
// images (0: none):
//
//   code  meaning            level bytes   min  bpp  linear                       sRGB
//   21    A8R8G8B8            w h 4          1   32   R8G8B8A8_UNORM (28)          B8G8R8A8_UNORM_SRGB (91)
//   22    X8R8G8B8            w h 4          1   32   B8G8R8X8_UNORM (88)          B8G8R8X8_UNORM_SRGB (93)
//   23    R5G6B5              w h 2          1   16   B8G8R8X8_UNORM (88) *        B8G8R8X8_UNORM_SRGB (93) *
//   26    A4R4G4B4            w h 2          1   16   B8G8R8A8_UNORM (87) *        R8G8B8A8_UNORM_SRGB (29) *
//   28    A8                  w h            1    8   A8_UNORM (65)                none
//   51    A8L8                w h 2          1   16   R8G8B8A8_UNORM (28) *        R8G8B8A8_UNORM_SRGB (29) *
//   DXT1                      8 bw bh        4    4   BC1_UNORM (71)               BC1_UNORM_SRGB (72)
//   DXT2, DXT3                16 bw bh       4    8   BC2_UNORM (74)               BC2_UNORM_SRGB (75)
//   DXT4, DXT5                16 bw bh       4    8   BC3_UNORM (77)               BC3_UNORM_SRGB (78)
//   ATI2                      16 bw bh       1    8   BC5_UNORM (83)               none
//   DX4U                      8 bw bh        8    4   BC4_UNORM (80)               none
//   DX7U                      16 bw bh       1    8   BC7_UNORM (98)               BC7_UNORM_SRGB (99)
//
// bw = max(1, (w + 3) / 4), bh likewise; * the 16-bit data are expanded to 32 bits on upload. The two
// columns hold exactly these values, the channel orders of codes 21 and 26 differing between them. Other
// codes have size 0 and no hardware format.
#pragma once

#include <cstdint>

#include "engine/system/platform/qv_PlatformUtils.h"

// A texture side that is a power of two (a side of 0 is not one).
inline bool qv_Tdx_IsPowerOfTwoSide(std::uint32_t side) { return side != 0 && qv_IsPowerOfTwo(side); }

inline constexpr std::uint32_t kQvTdxFormatA8R8G8B8 = 21;
inline constexpr std::uint32_t kQvTdxFormatX8R8G8B8 = 22;
inline constexpr std::uint32_t kQvTdxFormatR5G6B5 = 23;
inline constexpr std::uint32_t kQvTdxFormatA4R4G4B4 = 26;
inline constexpr std::uint32_t kQvTdxFormatA8 = 28;
inline constexpr std::uint32_t kQvTdxFormatL8 = 50;  // JPEG payloads of this code are alpha images
inline constexpr std::uint32_t kQvTdxFormatA8L8 = 51;
inline constexpr std::uint32_t kQvTdxFormatDXT1 = qv_FourCC('D', 'X', 'T', '1');
inline constexpr std::uint32_t kQvTdxFormatDXT2 = qv_FourCC('D', 'X', 'T', '2');
inline constexpr std::uint32_t kQvTdxFormatDXT3 = qv_FourCC('D', 'X', 'T', '3');
inline constexpr std::uint32_t kQvTdxFormatDXT4 = qv_FourCC('D', 'X', 'T', '4');
inline constexpr std::uint32_t kQvTdxFormatDXT5 = qv_FourCC('D', 'X', 'T', '5');
inline constexpr std::uint32_t kQvTdxFormatATI2 = qv_FourCC('A', 'T', 'I', '2');
inline constexpr std::uint32_t kQvTdxFormatDX4U = qv_FourCC('D', 'X', '4', 'U');
inline constexpr std::uint32_t kQvTdxFormatDX7U = qv_FourCC('D', 'X', '7', 'U');

std::uint32_t qv_TdxFormat_ToHardwareFormat(std::uint32_t code);
std::uint32_t qv_TdxFormat_ToHardwareFormatSRGB(std::uint32_t code);
// Bytes of a width x height level; 0 for an unknown code.
std::uint64_t qv_TdxFormat_LevelSize(std::uint32_t code, std::uint32_t width, std::uint32_t height);
// Bits per pixel and minimum side of a code (0 and 1 for an unknown one); either output may be null.
void qv_TdxFormat_BlockInfo(std::uint32_t code, std::uint32_t* bitsPerPixel, std::uint32_t* minimumSide);
// True for DXT1 to DXT5 and ATI2 (not DX4U and DX7U).
bool qv_TdxFormat_IsBlockCompressed(std::uint32_t code);
// True for the 16-bit codes that are expanded to 32 bits on upload (23, 26, 51).
bool qv_TdxFormat_IsExpanded(std::uint32_t code);
