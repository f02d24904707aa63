// Pictures written to files by the texture kit: the conversion of an 8-bit colour image to
// B8G8R8X8_UNORM, TGA files of such images and DDS files of any one 2D image.
//
// TGA (little-endian): an 18-byte header (no identification text, no colour map, image type 2:
// uncompressed true colour; origin 0, 0; width and height as 16-bit values; 32 bits per pixel; descriptor
// 0x20: rows from the top, no alpha bits), then every pixel as blue, green, red and the unused byte 255.
// Only B8G8R8X8 images are written, and only sides that fit 16 bits.
//
// DDS: the magic, the 124-byte header naming its format through the "DX10" extension (one 2D image, one
// level), the extension, then the image's rows at the format's pitch.
//
// Threads: none shared; a file is written by one call. A failed write leaves no file behind.
#pragma once

#include "platform/texconv/qvTex_ScratchImage.h"

namespace qvTex {

// The image as one B8G8R8X8_UNORM image in result (released first). The 8-bit four-channel formats
// (RGBA or BGRA order, typeless, plain or sRGB: a render target's texels read back typeless) convert; any other format gives QV_E_FAIL and leaves result
// empty.
qvHRESULT ConvertToBGRX(const Image& image, ScratchImage& result);

// QV_E_INVALIDARG for another format, no pixels or a side of 0 or above 65535; QV_E_FAIL when the file
// cannot be written whole.
qvHRESULT SaveToTGAFile(const Image& image, const char* path);
// QV_E_INVALIDARG for an unknown format, no pixels or a side of 0; QV_E_FAIL when the file cannot be
// written whole.
qvHRESULT SaveToDDSFile(const Image& image, const char* path);

}  // namespace qvTex
