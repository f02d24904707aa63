// The engine's pixel formats: the QV_IMAGE_ values, their table (channels, bits per pixel, block size,
// bytes per element, flags, byte-order converter, name) and the sizes of CPU pixel buffers.
//
// Engine formats are independent of the device's formats; texture creation maps them (qv_ImageGpu.h).
// A canonical pixel is the word 0xAARRGGBB, in memory (little-endian) the bytes blue, green, red, alpha.
// A converter lists, for a pixel whose canonical bytes are B, G, R, A, the bytes in the format's memory
// order (8888 writes R, G, B, A).
#pragma once

#include <cstdint>

enum qvImageFormat : std::uint8_t {
    QV_IMAGE_ILLEGAL = 0,
    QV_IMAGE_R8_UNORM = 1,
    QV_IMAGE_R8G8_UNORM = 2,  // no enumerator name of its own ("QV_IMAGE_INVALID")
    QV_IMAGE_88 = 3,
    QV_IMAGE_888 = 4,
    QV_IMAGE_565 = 5,
    QV_IMAGE_4444 = 6,
    QV_IMAGE_8888 = 7,
    QV_IMAGE_1555 = 8,
    QV_IMAGE_332 = 9,
    QV_IMAGE_ALPHA = 10,
    QV_IMAGE_PRIVATE = 11,  // no enumerator name of its own
    QV_IMAGE_DYUY2 = 12,
    QV_IMAGE_A8 = 13,
    QV_IMAGE_A8L8 = 14,
    QV_IMAGE_R5G6B5 = 15,
    QV_IMAGE_A1R5G5B5 = 16,
    QV_IMAGE_X1R5G5B5 = 17,
    QV_IMAGE_A4R4G4B4 = 18,
    QV_IMAGE_X4R4G4B4 = 19,
    QV_IMAGE_A8R8G8B8 = 20,
    QV_IMAGE_R8G8B8A8 = 21,
    QV_IMAGE_A8B8G8R8 = 22,
    QV_IMAGE_X8B8G8R8 = 23,
    QV_IMAGE_X8R8G8B8 = 24,
    QV_IMAGE_R8G8B8X8 = 25,
    QV_IMAGE_R8G8B8 = 26,
    QV_IMAGE_B8G8R8 = 27,
    QV_IMAGE_G16R16 = 28,
    QV_IMAGE_G16R16F = 29,
    QV_IMAGE_A16B16G16R16 = 30,
    QV_IMAGE_A16B16G16R16F = 31,
    QV_IMAGE_R16F = 32,
    QV_IMAGE_R32F = 33,
    QV_IMAGE_G32R32F = 34,
    QV_IMAGE_A32B32G32R32F = 35,
    QV_IMAGE_LIN_L8 = 36,
    QV_IMAGE_PVR2 = 37,  // no enumerator name of its own
    QV_IMAGE_PVR4 = 38,  // no enumerator name of its own
    QV_IMAGE_DXT1 = 39,
    QV_IMAGE_DXT2 = 40,
    QV_IMAGE_DXT3 = 41,
    QV_IMAGE_DXT4 = 42,
    QV_IMAGE_DXT5 = 43,
    QV_IMAGE_A2B10G10R10 = 44,
    QV_IMAGE_A2R10G10B10 = 45,
    QV_IMAGE_NULL = 46,
    QV_IMAGE_INTZ = 47,  // no enumerator name of its own
    QV_IMAGE_CLUT2 = 48,
    QV_IMAGE_CLUT4 = 49,
    QV_IMAGE_CLUT8 = 50,
    QV_IMAGE_BUMPMAP = 51,
    QV_IMAGE_NORMALMAP = 52,
    QV_IMAGE_FORMAT_COUNT = 53,  // not a format
    // Formats 2, 11, 37, 38, 47 and 53 upward are named "QV_IMAGE_INVALID".
    QV_IMAGE_INVALID = QV_IMAGE_FORMAT_COUNT,
};

// Format table flags.
inline constexpr std::uint32_t kQvImageFormatBlockCompressed = 0x1;
inline constexpr std::uint32_t kQvImageFormatWide = 0x100;  // wide or floating-point channels

// Converter channel codes: the canonical byte each memory byte takes.
enum qvPixelChannel : std::uint8_t { QV_CHANNEL_NONE = 0, QV_CHANNEL_R, QV_CHANNEL_G, QV_CHANNEL_B, QV_CHANNEL_A };

struct qvImageFormatInfo {
    std::uint8_t channels;
    std::uint8_t bitsPerPixel;
    std::uint8_t blockWidth;
    std::uint8_t blockHeight;
    std::uint8_t bytesPerElement;  // per pixel, or per block for block formats
    std::uint32_t flags;
    qvPixelChannel converter[4];   // QV_CHANNEL_NONE from the first unused byte on; all none: no converter
    const char* displayName;
};

// The row of a format; the row of QV_IMAGE_ILLEGAL for a value outside 0..52.
const qvImageFormatInfo& qv_ImageFormat_GetInfo(unsigned format);
// "QV_IMAGE_" and the display name; "QV_IMAGE_INVALID" for the formats without an enumerator name.
const char* qv_ImageFormat_GetName(unsigned format);
std::uint32_t qv_ImageFormat_BitsPerPixel(unsigned format);
std::uint32_t qv_ImageFormat_Channels(unsigned format);
std::uint32_t qv_ImageFormat_BytesPerElement(unsigned format);
bool qv_ImageFormat_IsBlockCompressed(unsigned format);
// Bytes per pixel of a CPU pixel buffer: 1 for 1, 10, 13, 49, 50; 2 for 3, 5, 6, 8; 4 for 4, 7, 23, 24
// (the 24-bit 888 format is held in 32-bit words); 0 for every other format (no CPU buffer).
std::uint32_t qv_ImageFormat_CpuBytesPerPixel(unsigned format);
// True for 88, 4444, 8888, 1555, ALPHA, A16B16G16R16 and A32B32G32R32F.
bool qv_ImageFormat_HasAlpha(unsigned format);
