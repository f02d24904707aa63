// A headless stand-in for the GDI+ bitmaps a layered window is painted from: a picture decoded from a
// PNG file's bytes (as Bitmap::FromStream decodes it) and the bitmap handle made of it (GetHBITMAP), which
// here is the pixel block itself.
//
// This is the one PNG decoder of the program: the splash picture and the engine's own images
// (qv_Image_CreateFromPngMemory) both read PNGs here, so a picture gives the same pixels wherever it is
// shown. Every colour type and depth comes out as 8-bit ARGB with straight alpha, sample for sample:
// palettes and low-bit grey expanded, a transparency chunk made alpha, 16-bit samples cut to their high
// byte, grey copied to red, green and blue. No colour-space conversion is made (gamma and colour-space
// chunks are ignored), so a 16-bit picture without such a chunk is not brightened as linear light. A
// stream that is not a PNG, is cut short or corrupt, names a picture wider or taller than
// kQvGdipMaxDimension, or more pixels than its bytes can code, gives no bitmap and says why; nothing is
// allocated for a picture before its size has been checked.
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
// A deflate stream gives at most 1032 bytes for each of its bytes, and a 1-bit picture packs eight
// pixels in a byte: no PNG can hold more pixels than this for each byte of its file.
inline constexpr std::uint64_t kQvGdipPngMaxPixelsPerByte = 1032 * 8;

struct qvGdipBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> argb;  // straight alpha, row by row from the top
    bool hasAlpha = false;            // the picture has an alpha channel or a transparency chunk
};

// Decodes the PNG in the bytes into *out. On failure *out is null and *why (when given) says what was wrong.
qvGdipStatus qvGdip_CreateBitmapFromStream(const std::uint8_t* data, std::size_t size, std::unique_ptr<qvGdipBitmap>* out,
                                          std::string* why);
// The bitmap over the background colour (ARGB) as a layered window takes it: pre-multiplied ARGB. Over a
// background of 0 each pixel's colour is multiplied by its alpha.
std::vector<std::uint32_t> qvGdip_GetHBITMAP(const qvGdipBitmap& bitmap, std::uint32_t background);
