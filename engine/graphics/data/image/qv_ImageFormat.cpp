// The engine pixel-format table.
#include "engine/graphics/data/image/qv_ImageFormat.h"

namespace {

// Answers questions about a pixel format from two constant arrays and two hand-written switches.
// Both arrays are indexed directly by the format value, so their row order must match the
// enumeration. The table queries go through one bounds-checked lookup that turns an unknown value
// into row 0, while the CPU pixel size and the alpha test have their own lists and do not consult
// the table. Nothing here changes at run time, so any thread may call these functions.
constexpr qvPixelChannel N = QV_CHANNEL_NONE;
constexpr qvPixelChannel R = QV_CHANNEL_R;
constexpr qvPixelChannel G = QV_CHANNEL_G;
constexpr qvPixelChannel B = QV_CHANNEL_B;
constexpr qvPixelChannel A = QV_CHANNEL_A;
// The one-letter constants keep each table row on one line; the unnamed namespace keeps such short
// names local to this source file.
constexpr std::uint32_t W = kQvImageFormatWide;
constexpr std::uint32_t C = kQvImageFormatBlockCompressed;

// Fields follow the order of qvImageFormatInfo. Row 39, DXT1, has 4 bits per pixel in 4x4 blocks:
// 16 pixels * 4 bits / 8 = 8 bytes per element. For a converter, take the canonical pixel
// 0x11223344: {A, R, G, B} writes the bytes 11 22 33 44, {R, G, B, A} writes 22 33 44 11. A row
// left out at the end would still compile, as zeros with a null display name.
constexpr qvImageFormatInfo kQvImageFormats[QV_IMAGE_FORMAT_COUNT] = {
    {0, 0, 1, 1, 1, 0, {N, N, N, N}, "<ILLEGAL>"},
    {1, 8, 1, 1, 1, 0, {N, N, N, N}, "R8_UNORM"},
    {2, 16, 1, 1, 1, 0, {N, N, N, N}, "R8G8_UNORM"},
    {2, 16, 1, 1, 2, 0, {R, G, N, N}, "88"},
    {3, 24, 1, 1, 3, 0, {R, G, B, N}, "888"},
    {3, 16, 1, 1, 2, 0, {N, N, N, N}, "565"},
    {4, 16, 1, 1, 2, 0, {N, N, N, N}, "4444"},
    {4, 32, 1, 1, 4, 0, {R, G, B, A}, "8888"},
    {4, 16, 1, 1, 2, 0, {N, N, N, N}, "1555"},
    {3, 8, 1, 1, 1, 0, {N, N, N, N}, "332"},
    {1, 8, 1, 1, 1, 0, {N, N, N, N}, "ALPHA"},
    {0, 0, 1, 1, 0, 0, {N, N, N, N}, "PRIVATE"},
    {2, 8, 1, 1, 2, 0, {N, N, N, N}, "DYUY2"},
    {1, 8, 1, 1, 1, 0, {N, N, N, N}, "A8"},
    {2, 16, 1, 1, 2, 0, {N, N, N, N}, "A8L8"},
    {3, 16, 1, 1, 2, 0, {N, N, N, N}, "R5G6B5"},
    {4, 16, 1, 1, 2, 0, {N, N, N, N}, "A1R5G5B5"},
    {4, 16, 1, 1, 2, 0, {N, N, N, N}, "X1R5G5B5"},
    {4, 16, 1, 1, 2, 0, {N, N, N, N}, "A4R4G4B4"},
    {4, 16, 1, 1, 2, 0, {N, N, N, N}, "X4R4G4B4"},
    {4, 32, 1, 1, 4, 0, {A, R, G, B}, "A8R8G8B8"},
    {4, 32, 1, 1, 4, 0, {R, G, B, A}, "R8G8B8A8"},
    {4, 32, 1, 1, 4, 0, {A, B, G, R}, "A8B8G8R8"},
    {4, 32, 1, 1, 4, 0, {A, B, G, R}, "X8B8G8R8"},
    {4, 32, 1, 1, 4, 0, {A, R, G, B}, "X8R8G8B8"},
    {4, 32, 1, 1, 4, 0, {N, N, N, N}, "R8G8B8X8"},
    {3, 24, 1, 1, 3, 0, {R, G, B, N}, "R8G8B8"},
    {3, 24, 1, 1, 3, 0, {B, G, R, N}, "B8G8R8"},
    {2, 32, 1, 1, 4, W, {N, N, N, N}, "G16R16"},
    {2, 64, 1, 1, 4, W, {N, N, N, N}, "G16R16F"},
    {4, 64, 1, 1, 8, W, {N, N, N, N}, "A16B16G16R16"},
    {4, 64, 1, 1, 8, W, {N, N, N, N}, "A16B16G16R16F"},
    {1, 16, 1, 1, 2, W, {N, N, N, N}, "R16F"},
    {1, 32, 1, 1, 4, W, {N, N, N, N}, "R32F"},
    {2, 64, 1, 1, 8, W, {N, N, N, N}, "G32R32F"},
    {4, 128, 1, 1, 16, W, {N, N, N, N}, "A32B32G32R32F"},
    {1, 8, 1, 1, 1, 0, {N, N, N, N}, "LIN_L8"},
    {2, 0, 1, 1, 1, 0, {N, N, N, N}, "PVR2"},
    {2, 0, 1, 1, 1, 0, {N, N, N, N}, "PVR4"},
    {3, 4, 4, 4, 8, C, {N, N, N, N}, "DXT1"},
    {4, 8, 4, 4, 16, C, {N, N, N, N}, "DXT2"},
    {4, 8, 4, 4, 16, C, {N, N, N, N}, "DXT3"},
    {4, 8, 4, 4, 16, C, {N, N, N, N}, "DXT4"},
    {4, 8, 4, 4, 16, C, {N, N, N, N}, "DXT5"},
    {4, 0, 1, 1, 4, W, {N, N, N, N}, "A2B10G10R10"},
    {4, 0, 1, 1, 4, W, {N, N, N, N}, "A2R10G10B10"},
    {0, 0, 1, 1, 0, 0, {N, N, N, N}, "NULL"},
    {1, 0, 1, 1, 2, 0, {N, N, N, N}, "INTZ"},
    {3, 0, 1, 1, 1, 0, {N, N, N, N}, "CLUT2"},
    {3, 0, 1, 1, 1, 0, {N, N, N, N}, "CLUT4"},
    {3, 0, 1, 1, 1, 0, {N, N, N, N}, "CLUT8"},
    {1, 0, 1, 1, 1, 0, {N, N, N, N}, "BUMPMAP"},
    {2, 0, 1, 1, 1, 0, {N, N, N, N}, "NORMALMAP"},
};

// "QV_IMAGE_" and the display name, or "QV_IMAGE_INVALID" for formats without an enumerator of their own.
constexpr const char* kQvImageFormatNames[QV_IMAGE_FORMAT_COUNT] = {
    "QV_IMAGE_ILLEGAL", "QV_IMAGE_R8_UNORM", "QV_IMAGE_INVALID", "QV_IMAGE_88", "QV_IMAGE_888", "QV_IMAGE_565",
    "QV_IMAGE_4444", "QV_IMAGE_8888", "QV_IMAGE_1555", "QV_IMAGE_332", "QV_IMAGE_ALPHA", "QV_IMAGE_INVALID",
    "QV_IMAGE_DYUY2", "QV_IMAGE_A8", "QV_IMAGE_A8L8", "QV_IMAGE_R5G6B5", "QV_IMAGE_A1R5G5B5", "QV_IMAGE_X1R5G5B5",
    "QV_IMAGE_A4R4G4B4", "QV_IMAGE_X4R4G4B4", "QV_IMAGE_A8R8G8B8", "QV_IMAGE_R8G8B8A8", "QV_IMAGE_A8B8G8R8",
    "QV_IMAGE_X8B8G8R8", "QV_IMAGE_X8R8G8B8", "QV_IMAGE_R8G8B8X8", "QV_IMAGE_R8G8B8", "QV_IMAGE_B8G8R8",
    "QV_IMAGE_G16R16", "QV_IMAGE_G16R16F", "QV_IMAGE_A16B16G16R16", "QV_IMAGE_A16B16G16R16F", "QV_IMAGE_R16F",
    "QV_IMAGE_R32F", "QV_IMAGE_G32R32F", "QV_IMAGE_A32B32G32R32F", "QV_IMAGE_LIN_L8", "QV_IMAGE_INVALID",
    "QV_IMAGE_INVALID", "QV_IMAGE_DXT1", "QV_IMAGE_DXT2", "QV_IMAGE_DXT3", "QV_IMAGE_DXT4", "QV_IMAGE_DXT5",
    "QV_IMAGE_A2B10G10R10", "QV_IMAGE_A2R10G10B10", "QV_IMAGE_NULL", "QV_IMAGE_INVALID", "QV_IMAGE_CLUT2",
    "QV_IMAGE_CLUT4", "QV_IMAGE_CLUT8", "QV_IMAGE_BUMPMAP", "QV_IMAGE_NORMALMAP",
};

}  // namespace

// The parameter is unsigned, so a negative value converted by the caller becomes huge and also
// lands on row 0. The reference points at static data and stays valid for the whole run.
const qvImageFormatInfo& qv_ImageFormat_GetInfo(unsigned format) {
    return kQvImageFormats[format < QV_IMAGE_FORMAT_COUNT ? format : 0u];
}

// Out of range differs from the table lookup: 60 is named "QV_IMAGE_INVALID" here, although its
// table row is the one of QV_IMAGE_ILLEGAL.
const char* qv_ImageFormat_GetName(unsigned format) {
    return format < QV_IMAGE_FORMAT_COUNT ? kQvImageFormatNames[format] : "QV_IMAGE_INVALID";
}

// Can be 0 even for a valid format, such as CLUT8, so check it before dividing by it.
std::uint32_t qv_ImageFormat_BitsPerPixel(unsigned format) { return qv_ImageFormat_GetInfo(format).bitsPerPixel; }
std::uint32_t qv_ImageFormat_Channels(unsigned format) { return qv_ImageFormat_GetInfo(format).channels; }
// An unknown format yields 1, not 0, because row 0 holds 1. For block formats multiply by blocks,
// not pixels: a 256x256 DXT1 level has 64 * 64 blocks * 8 = 32768 bytes.
std::uint32_t qv_ImageFormat_BytesPerElement(unsigned format) { return qv_ImageFormat_GetInfo(format).bytesPerElement; }
bool qv_ImageFormat_IsBlockCompressed(unsigned format) {
    return (qv_ImageFormat_GetInfo(format).flags & kQvImageFormatBlockCompressed) != 0;
}

// Kept apart from the table because the sizes differ: CLUT8 has 0 bits per pixel there but takes 1
// byte here.
std::uint32_t qv_ImageFormat_CpuBytesPerPixel(unsigned format) {
    switch (format) {
        case QV_IMAGE_R8_UNORM: case QV_IMAGE_ALPHA: case QV_IMAGE_A8: case QV_IMAGE_CLUT4: case QV_IMAGE_CLUT8:
            return 1;
        case QV_IMAGE_88: case QV_IMAGE_565: case QV_IMAGE_4444: case QV_IMAGE_1555:
            return 2;
        // A 640 pixel wide 888 row therefore takes 2560 bytes, not the 1920 that its 24 bits would
        // suggest.
        case QV_IMAGE_888: case QV_IMAGE_8888: case QV_IMAGE_X8B8G8R8: case QV_IMAGE_X8R8G8B8:
            return 4;
        // Zero means that no CPU buffer is possible, also for values out of range; callers must
        // test for it before sizing a buffer.
        default:
            return 0;
    }
}

// Alpha is decided by this list and not by the channel count, so a format added to the table
// answers false until it is listed here.
bool qv_ImageFormat_HasAlpha(unsigned format) {
    switch (format) {
        case QV_IMAGE_88: case QV_IMAGE_4444: case QV_IMAGE_8888: case QV_IMAGE_1555: case QV_IMAGE_ALPHA:
        case QV_IMAGE_A16B16G16R16: case QV_IMAGE_A32B32G32R32F:
            return true;
        default:
            return false;
    }
}
