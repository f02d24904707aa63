// CPU operations on whole images: line drawing, channel swizzles into new images, rectangle copies and
// duplication. Each locks the images it reads and writes (qv_ImageLock.h), except the line drawer, which
// writes into pixels its caller already holds.
#pragma once

#include <cstdint>

class qvImage;

// Draws a line with Bresenham's steps along the longer axis; the end pixel of that axis is not written,
// and nothing is drawn when an endpoint lies outside the image. Each pixel is the colour packed for the
// image's layout and stored with its run writer (the store width fits the format).
void qv_Image_DrawLine(qvImage* image, int x0, int y0, int x1, int y1, std::uint32_t red, std::uint32_t green,
                       std::uint32_t blue, std::uint32_t alpha);
// New images whose pixels are the source's channels reordered (0 red, 1 green, 2 blue, 3 alpha):
// 8888 words alpha << 24 | c0 << 16 | c1 << 8 | c2 (creation flags extraFlags | 0xE), or 4444 pixels of
// two bytes, (c0 high nibble, alpha high nibble) and (c2 high nibble, c1 high nibble) (extraFlags | 0x6).
// Null for a null source or when the result cannot be made.
qvImage* qv_Image_SwizzleTo8888(qvImage* source, int c0, int c1, int c2, std::uint32_t extraFlags, const char* name);
qvImage* qv_Image_SwizzleTo4444(qvImage* source, int c0, int c1, int c2, std::uint32_t extraFlags, const char* name);
// Copies the source rectangle [x0, x1) x [y0, y1) to (x, y) of the destination, pixel by pixel; both must
// be of format 888, 8888 or ALPHA, otherwise nothing is copied. Pixels outside either image are skipped.
void qv_Image_CopyRect(qvImage* destination, qvImage* source, int x0, int y0, int x1, int y1, int x, int y);
void qv_Image_Copy(qvImage* destination, qvImage* source);
// A new image of the source's size and format made with flags, holding the source's pixels; its texture
// is made from them when upload is asked and the result is neither GPU-only nor CPU-only.
qvImage* qv_Image_Duplicate32(qvImage* source, std::uint32_t flags, bool upload, const char* name);
// Fills the image with a checkerboard of columns x rows cells alternating between the 0xAARRGGBB colours
// a and b (the colours' own alpha), b in the top-left cell. A cell is width / columns by height / rows
// pixels, stepped with a running fractional counter so uneven divisions spread over the image. Locks the
// image for writing; 0, the lock's error, or 69 for a block-compressed image (not locked then).
int qv_Image_FillChecker(qvImage* image, std::uint32_t a, std::uint32_t b, int columns, int rows);
// A new 32 x 32 8-bit ARGB image named "No_texture" (kept uncompressed, finalised at once), every pixel
// 0xff808080: the renderer's fallback for a missing texture. Null on failure.
qvImage* qv_Image_CreateNoTexture();
// Fills every pixel with the 0xAARRGGBB colour in the image's layout (as qv_Image_FillSpan writes it),
// under a write lock: 0, the lock's error, or 69 for a block-compressed image (not locked then).
int qv_Image_FillColour(qvImage* image, std::uint32_t colour);
