// DDS files read from memory into a scratch image.
//
// Layout (little-endian): the magic "DDS ", a 124-byte header, an optional 20-byte extension when the
// pixel format's four-character code is "DX10", then the pixels: for each array item (cube face), each
// mip level from the largest, its slice-pitch bytes.
//
//   header  0 size (124)   4 flags   8 height  12 width  16 pitch or linear size  20 depth  24 mip count
//           28 11 reserved words      72 pixel format (32 bytes):  0 size (32)  4 flags  8 four-character
//           code  12 RGB bit count  16 red mask  20 green mask  24 blue mask  28 alpha mask
//           104 caps  108 caps2 (0x200 cube map, 0xFC00 its six faces, 0x200000 volume)  112..123 unused
//   DX10    0 DXGI format  4 resource dimension (3 = 2D)  8 misc flag (0x4 cube)  12 array size  16 misc2
//
// The older header names its format by four-character code (DXT1..DXT5, ATI1/ATI2, BC4U/BC5U, ...,
// and the Direct3D 9 numbers of the float formats) or by bit count and channel masks; only formats that
// need no conversion are read (24-bit RGB, for example, is refused). 2D textures, arrays and complete
// cube maps are read; 1D, volume and partial cube maps are refused. Every size is checked against the
// buffer: nothing is read outside it, and the pixels' block is allocated only once the buffer is known to
// hold every byte of it (sides are at most 16384, as the device takes them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/texconv/qvTex_ScratchImage.h"

namespace qvTex {

inline constexpr std::uint32_t DDS_FLAGS_NONE = 0;

// Results beyond the device's: data that is not a DDS file, data cut short, a layout this kit does not
// read.
inline constexpr qvHRESULT QV_E_DDS_INVALID_DATA = static_cast<qvHRESULT>(0x8007000Du);  // ERROR_INVALID_DATA
inline constexpr qvHRESULT QV_E_DDS_END_OF_DATA = static_cast<qvHRESULT>(0x80070026u);   // ERROR_HANDLE_EOF
inline constexpr qvHRESULT QV_E_DDS_NOT_SUPPORTED = static_cast<qvHRESULT>(0x80070032u); // ERROR_NOT_SUPPORTED

// Reads size bytes of DDS data into image (released first); metadata, when given, receives the
// description. QV_S_OK, or one of the results above (or QV_E_INVALIDARG / QV_E_OUTOFMEMORY).
qvHRESULT LoadFromDDSMemory(const void* data, std::size_t size, std::uint32_t flags, TexMetadata* metadata,
                            ScratchImage& image);

}  // namespace qvTex
