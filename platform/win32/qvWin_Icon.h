// Icons: the icon file format (".ico"), read and written, and icon handles that windows carry.
//
// An executable here has no resource section, so an icon the game loads by its resource number comes from
// an icon file instead; the caller reads the file's bytes and hands them over.
//
// The file (little-endian, fields read one by one):
//
//     offset  size  field
//     0       2     reserved, 0
//     2       2     type: 1 for an icon (2 would be a cursor)
//     4       2     image count, at least 1
//     6       16n   one directory entry per image:
//                     +0  1  width in pixels (0 means 256)
//                     +1  1  height in pixels (0 means 256)
//                     +2  1  palette colours (0 above 8 bits a pixel)
//                     +3  1  reserved
//                     +4  2  colour planes (1)
//                     +6  2  bits a pixel
//                     +8  4  the image's size in bytes
//                     +12 4  the image's offset from the start of the file
//
// Each image is a device-independent bitmap without its file header: a 40-byte information header (size
// 40, width, twice the height, 1 plane, bits a pixel, compression 0, then six fields the reader does not
// need), the colour rows and then the transparency mask (1 bit a pixel, set where the picture is
// transparent), both bottom row first and each row padded to a multiple of four bytes. Images of 32 bits
// a pixel (blue, green, red, alpha) and 24 bits (blue, green, red; the mask gives the transparency) are
// read. A 32-bit image whose alpha is 0 everywhere was made before icons had alpha: its mask is its
// transparency. Images stored as PNG and palette images are refused with the reason.
//
// Pixels in memory are 32-bit words 0xAARRGGBB (not premultiplied), top row first.
//
// Handles are small numbers, never pointers, so a destroyed or made-up handle is recognised.
//
// Threads: every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct qvWinIconTag;
using qvWinHICON = qvWinIconTag*;

struct qvWinIconImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;  // width x height, 0xAARRGGBB, top row first
};

// The largest side an icon image may have.
inline constexpr std::int32_t kQvWinIconLargestSide = 256;

// Reads the image of the file that fits width x height: the one of that size with the most bits a pixel,
// else the nearest in size, scaled to it (each pixel the nearest of the image's). False with the reason in
// why when the bytes are not an icon file, are cut short, or the chosen image is of a kind not read.
bool qvWin_ReadIconFile(const std::uint8_t* data, std::size_t size, std::int32_t width, std::int32_t height,
                        qvWinIconImage* out, std::string* why);
// An icon file holding the one image, as 32 bits a pixel with its mask (set where alpha is 0). Empty for
// an image that is not 1 to 256 pixels a side or whose pixel count does not match.
std::vector<std::uint8_t> qvWin_WriteIconFile(const qvWinIconImage& image);

// A handle for a copy of the image; null for an empty image.
qvWinHICON qvWin_CreateIcon(const qvWinIconImage& image);
// Forgets the icon; false for an unknown handle.
bool qvWin_DestroyIcon(qvWinHICON icon);
// The icon's image; false for an unknown handle.
bool qvWin_GetIconImage(qvWinHICON icon, qvWinIconImage* image);
