// JPEG in memory, through libjpeg with the engine's own managers.
//
// The error manager formats the library's message into the caller's 200-character buffer and returns
// to the caller instead of ending the process, so a corrupt JPEG is a failed call. The memory source
// hands the library one block: asking it for more data is the library's "Input file read error". The
// memory destination is a block of width x height x 3 bytes (24-bit images) or width x height (8-bit);
// a full block is the library's "Output file write error --- out of disk space?" (the scaled encoder's
// block grows instead), and an image whose block would not fit 32 bits is refused before anything is
// written.
//
// Decoding believes a file's frame size only as far as the game can use it and the file's bytes can back
// it: at most kQvJpegMaxSide pixels a side (the largest texture), and at most kQvJpegMaxPixelsPerByte
// pixels for each byte of the file (a Huffman-coded 8 x 8 block costs a bit at least), both checked
// before anything is allocated. A warning of the library (corrupt data, which it would fill with grey)
// fails the decode with the warning's text.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kQvJpegMessageChars = 200;
inline constexpr std::uint32_t kQvJpegMaxSide = 16384;
inline constexpr std::uint64_t kQvJpegMaxPixelsPerByte = 512;

struct qvJpegImage {
    std::uint8_t* pixels;  // width x height x components bytes (engine block; qv_Jpeg_Free)
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t components;  // 3 (RGB) or 1 (grey)
};

// Decodes size bytes of JPEG. False, with the library's message in message (kQvJpegMessageChars), for
// data it cannot read.
bool qv_Jpeg_Decode(const void* data, std::size_t size, qvJpegImage* image, char* message);
// Encodes an image of 3 or 1 components at quality 1-100 into a new engine block (*out, *outSize).
bool qv_Jpeg_Encode(const qvJpegImage* image, int quality, std::uint8_t** out, std::size_t* outSize, char* message);
// The same with the standard tables scaled by scale per cent (qv_Jpeg_QualityScale), into a block that
// grows as the stream needs (doubling from width x height x components bytes), so that a small picture
// fits its headers too.
bool qv_Jpeg_EncodeScaled(const qvJpegImage* image, int scale, std::uint8_t** out, std::size_t* outSize, char* message);
// The table scale of a quality: 5000 for 0 or less, 0 above 100, 200 - 2q from 50 to 100, 5000 / q below.
int qv_Jpeg_QualityScale(int quality);
// Frees the pixels of a decoded image, or an encoded block.
void qv_Jpeg_Free(void* block);
