// What the headless device knows of each DXGI format: bits per pixel, the typeless family a format
// belongs to (views and copies may only change a format within its family), whether it is
// block-compressed, typeless or a depth format, the Direct3D pitch rules, and the support a device of
// this layer reports for it unless a test changes that (qvD3D11Device::SetFormatSupport).
//
// Formats 100 to 114 (video formats) and any number above 115 are unknown: 0 bits, no support.
#pragma once

#include <cstdint>

// Bits per pixel (4 for BC1 and BC4, 8 for the other block formats); 0 for an unknown format.
std::uint32_t qvDXGI_BitsPerPixel(std::uint32_t format);
// The first format of the format's typeless family (R8G8B8A8_UNORM -> R8G8B8A8_TYPELESS); the format
// itself when it has no family; 0 for an unknown format.
std::uint32_t qvDXGI_Family(std::uint32_t format);
bool qvDXGI_IsKnown(std::uint32_t format);
bool qvDXGI_IsBlockCompressed(std::uint32_t format);
bool qvDXGI_IsTypeless(std::uint32_t format);
bool qvDXGI_IsDepth(std::uint32_t format);
bool qvDXGI_IsSRGB(std::uint32_t format);
// Bytes of one 4 x 4 block (8 or 16) for a block format; 0 otherwise.
std::uint32_t qvDXGI_BlockBytes(std::uint32_t format);

// The row pitch and slice pitch of a width x height level, by Direct3D's rules: block formats count
// rows of 4 x 4 blocks (at least one), the two-pixel packed formats round the width up to pairs, the
// one-bit format rounds rows up to whole bytes, every other format is width x bits / 8 per row. False
// for an unknown format or a size that does not fit 32 bits.
bool qvDXGI_ComputePitch(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t* rowPitch,
                         std::uint32_t* slicePitch);
// The number of rows of a level's storage: (height + 3) / 4 block rows for block formats, else height.
std::uint32_t qvDXGI_RowCount(std::uint32_t format, std::uint32_t height);

// The QVD3D11_FORMAT_SUPPORT_ bits a fresh headless device reports for the format.
std::uint32_t qvDXGI_DefaultSupport(std::uint32_t format);
