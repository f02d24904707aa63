// A headless stand-in for the GDI+ bitmaps a layered window is painted from: a picture decoded from a
// PNG file's bytes (as Bitmap::FromStream decodes it) and the bitmap handle made of it (GetHBITMAP), which
// here is the pixel block itself.
//
// Decoding is libpng's: every colour type and depth comes out as 8-bit ARGB with straight alpha. A
// stream that is not a PNG, is cut short or corrupt, or names a picture wider or taller than
// kQvGdipMaxDimension, gives no bitmap and says why; nothing is allocated for a picture before its size
// has been checked.
//
// Threads: any thread; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class qvGdipStatus { Ok = 0, InvalidParameter = 2, OutOfMemory = 3, UnknownImageFormat = 13 };

// The largest width and height a bitmap may have (far above any screen).
inline constexpr std::uint32_t kQvGdipMaxDimension = 16384;

struct qvGdipBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> argb;  // straight alpha, row by row from the top
};

// Decodes the PNG in the bytes into *out. On failure *out is null and *why (when given) says what was wrong.
qvGdipStatus qvGdip_CreateBitmapFromStream(const std::uint8_t* data, std::size_t size, std::unique_ptr<qvGdipBitmap>* out,
                                          std::string* why);
// The bitmap over the background colour (ARGB) as a layered window takes it: pre-multiplied ARGB. Over a
// background of 0 each pixel's colour is multiplied by its alpha.
std::vector<std::uint32_t> qvGdip_GetHBITMAP(const qvGdipBitmap& bitmap, std::uint32_t background);
