// Writing and reading pixels of images on the CPU: the colour packers and run writers of each pixel
// layout, single-pixel access, and small pixel-block conversions.
//
// A pixel's address in a locked image (or a CPU-only image) is cpuPixels + x x bytesPerPixel + y x pitch.
// The layout is the engine format's for CPU-only images (and images without a hardware format), the
// hardware format's for GPU-backed ones:
//
//   CPU-only 88       A in the low byte, R above (16-bit)     hardware 27..32   R, G, B, A bytes (ABGR word)
//   CPU-only 888, X8R8G8B8  B, G, R, 255                      hardware 60..64   R (8-bit)
//   CPU-only 8888     0xAARRGGBB                              hardware 65       A (8-bit)
//   CPU-only ALPHA, CLUT4, CLUT8  A or index (8-bit)          hardware 85, 86   5-6-5 / 5-5-5-1 words
//   CPU-only other    0xFFFF00FF (magenta: not writable)      hardware 87..93   0xAARRGGBB
//
// Alpha is forced to 255 in the 27..32 and 87/90/91 layouts for images of engine format 888. Packing
// once per run (GetColourPacker) and storing with a writer of the layout's width (GetRunWriter) is how
// fills and lines write.
//
// Threads: nothing here locks; the caller holds the image locked on one thread while it works.
#pragma once

#include <cstdint>

class qvImage;

using qvColourPacker = std::uint32_t (*)(std::uint32_t alpha, std::uint32_t red, std::uint32_t green, std::uint32_t blue);
// Stores value count times from destination at steps of the image's bytes per pixel; returns the
// address after the run.
using qvRunWriter = std::uint8_t* (*)(std::uint8_t* destination, std::uint32_t value, int count, const qvImage* image);

// ---- Packers and run writers ----------------------------------------------------------------------
std::uint32_t qv_Pack_ARGB(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);
std::uint32_t qv_Pack_OpaqueARGB(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);
std::uint32_t qv_Pack_ABGR(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);
std::uint32_t qv_Pack_OpaqueABGR(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);
std::uint32_t qv_Pack_88(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);
std::uint32_t qv_Pack_Alpha(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);
std::uint32_t qv_Pack_Red(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);
std::uint32_t qv_Pack_565(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);
std::uint32_t qv_Pack_5551(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);
std::uint32_t qv_Pack_Magenta(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);
std::uint8_t* qv_RunWriter_8(std::uint8_t* destination, std::uint32_t value, int count, const qvImage* image);
std::uint8_t* qv_RunWriter_16(std::uint8_t* destination, std::uint32_t value, int count, const qvImage* image);
std::uint8_t* qv_RunWriter_32(std::uint8_t* destination, std::uint32_t value, int count, const qvImage* image);

// 0xFF000000 with value (0..255) in red, green and blue.
std::uint32_t qv_Pixel_GreyToOpaque(std::uint32_t value);

// The packer and run writer of an image's layout (table above); null image: magenta and 32-bit.
qvColourPacker qv_Image_GetColourPacker(const qvImage* image);
qvRunWriter qv_Image_GetRunWriter(const qvImage* image);
std::uint32_t qv_Image_PackColour(const qvImage* image, std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);

// ---- Single pixels -------------------------------------------------------------------------------------
// The pixel's address; null for a null image, one without pixels, or a position outside the image.
std::uint8_t* qv_Image_PixelAddress(const qvImage* image, int x, int y);
// Writes one pixel: 0; 69 for a hardware format without a layout; 30 (nothing written) for a position
// outside the image or an image without pixels; 24 for no image.
int qv_Image_SetPixel(qvImage* image, int x, int y, std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);
// Writes colour (0xAARRGGBB) into pixels first_x .. end_x - 1 of row y of a locked (or CPU-only) image,
// in its layout: the 8-bit RGBA and BGRA layouts (alpha 255 for engine format 888), 8-bit red or alpha,
// 5-6-5 and 5-5-5-1 words, and the engine layouts 88, 888, 8888 and ALPHA. Any other layout, a row outside
// the image or an image without pixels is left untouched; the span is cut to the row.
void qv_Image_FillSpan(qvImage* image, int first_x, int end_x, int y, std::uint32_t colour);
// Reads one pixel; each output given is first set to 255. 0; 69 for a hardware format it cannot read;
// 30 outside the image; 24 for no image. Only the pixel's own bytes are read.
int qv_Image_GetPixel(const qvImage* image, int x, int y, std::uint8_t* a, std::uint8_t* r, std::uint8_t* g,
                      std::uint8_t* b);
// Stores the byte at the pixel's address in out: 0, or 30 outside the image.
int qv_Image_ReadByte(int x, const qvImage* image, int y, std::uint8_t* out);
// With 4 bytes per pixel writes palette entry (index & 0xFF) as a word, else index as a byte: 0, or 30
// outside the image (or without a palette for the word form).
int qv_Image_SetIndexedPixel(int x, qvImage* image, int y, std::uint32_t index);
// A downward column of count pixels of colour (0xAARRGGBB) from (x, y) in the 256 x 256 8888 image
// "TyreGraph": 24 when that image has no pixels, else 0 (rows below the image are not written).
int qv_TyreGraph_DrawColumn(int x, int y, int count, std::uint32_t colour);

// ---- Blocks ---------------------------------------------------------------------------------------------
// Exchanges bytes 0 and 2 of every 32-bit pixel; returns the height.
int qv_Image_SwapRedBlue(qvImage* image);
// Z-order tiling of a side x side block (x in the even bits of the index, y in the odd); the source
// advances srcStride pixels per row.
void qv_Pixels_MortonTile32(std::uint32_t* dst, const std::uint32_t* src, int side, int srcStride);
void qv_Pixels_MortonTile16(std::uint16_t* dst, const std::uint16_t* src, int side, int srcStride);
// A rectangle as squares of its shorter side, one after another.
void qv_Pixels_MortonTileRect32(std::uint32_t* dst, const std::uint32_t* src, int width, int height);
void qv_Pixels_MortonTileRect16(std::uint16_t* dst, const std::uint16_t* src, int width, int height);
// 0xAARRGGBB to 1-5-5-5 words (bit 15 always, or only for alpha >= 128 in the keyed form); returns count.
int qv_Pixels_ToA1R5G5B5(std::uint16_t* dst, const std::uint32_t* src, int count);
int qv_Pixels_ToA1R5G5B5Keyed(std::uint16_t* dst, const std::uint32_t* src, int count);
// Adds the image's CPU pixel size to *total; 0.
int qv_Image_AddCpuSize(const qvImage* image, std::uint32_t* total);
