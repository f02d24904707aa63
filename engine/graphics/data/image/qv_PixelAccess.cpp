// Pixel packers, run writers, single-pixel access and pixel-block conversions.
#include "engine/graphics/data/image/qv_PixelAccess.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/system/diag/qv_Assert.h"

namespace {


// Decides which field describes the bytes in memory: image.format when this is true,
// hardwareFormat otherwise. Packing, run writing and pixel writing all ask here, so that they
// agree on the layout of one image.
bool UsesEngineLayout(const qvImage& image) {
    return (image.flagsC & kQvImageC_CpuOnly) || image.hardwareFormat == 0;
}

// Copied bytewise because a pixel address need not be aligned for a 16-bit access. Bits above the
// low 16 are dropped.
void Store16(std::uint8_t* at, std::uint32_t value) {
    const auto word = static_cast<std::uint16_t>(value);
    std::memcpy(at, &word, 2);
}

void Store32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

std::uint16_t Load16(const std::uint8_t* at) {
    std::uint16_t word;
    std::memcpy(&word, at, 2);
    return word;
}

}  // namespace

// ---- Packers and writers ------------------------------------------------------------------------

std::uint32_t qv_Pack_ARGB(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // Channels are expected in 0 to 255 and are not masked; a larger value would spill into its
    // neighbour. Stored on a little-endian machine, the bytes lie in memory as blue, green, red,
    // alpha.
    return a << 24 | r << 16 | g << 8 | b;
}
std::uint32_t qv_Pack_OpaqueARGB(std::uint32_t, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 0xFFu << 24 | r << 16 | g << 8 | b;
}
// The mirror of qv_Pack_ARGB with red in the lowest byte, so memory holds red, green, blue, alpha.
std::uint32_t qv_Pack_ABGR(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a << 24 | b << 16 | g << 8 | r;
}
std::uint32_t qv_Pack_OpaqueABGR(std::uint32_t, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 0xFFu << 24 | b << 16 | g << 8 | r;
}
// Alpha takes the low byte and so comes first in memory, matching the order in which
// qv_Image_SetPixel and qv_Image_GetPixel treat QV_IMAGE_88.
std::uint32_t qv_Pack_88(std::uint32_t a, std::uint32_t r, std::uint32_t, std::uint32_t) { return r << 8 | a; }
std::uint32_t qv_Pack_Alpha(std::uint32_t a, std::uint32_t, std::uint32_t, std::uint32_t) { return a; }
std::uint32_t qv_Pack_Red(std::uint32_t, std::uint32_t r, std::uint32_t, std::uint32_t) { return r; }
// Blue occupies the top five bits and red the lowest five. Red 255, green 128, blue 0 gives 32 <<
// 5 | 31, which is 0x041F.
std::uint32_t qv_Pack_565(std::uint32_t, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (b >> 3) << 11 | (g >> 2) << 5 | r >> 3;
}
// Alpha keeps only its top bit, so 128 and above set bit 0 and anything lower clears it. Opaque
// pure red gives 31 << 1 | 1, which is 0x003F.
std::uint32_t qv_Pack_5551(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (b >> 3) << 11 | (g >> 3) << 6 | (r >> 3) << 1 | a >> 7;
}
// Also serves as the mark of a layout without a packer: qv_Image_FillSpan compares against this
// function's address and then draws nothing. A real layout must therefore not use it.
std::uint32_t qv_Pack_Magenta(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { return 0xFFFF00FFu; }

// Stores one byte per pixel but steps by the image's pixel size, so other bytes of a wider pixel
// stay untouched: 3 pixels of 4 bytes advance 12 bytes and change 3. Without an image, or with a
// pixel size of 0, the step is 1. The result points just past the run, and a count of 0 or less
// returns destination unchanged.
std::uint8_t* qv_RunWriter_8(std::uint8_t* destination, std::uint32_t value, int count, const qvImage* image) {
    QV_ASSERT_MSG(count <= 0 || destination, "a run is written into pixels");
    const std::uint32_t step = image && image->bytesPerPixel ? image->bytesPerPixel : 1;
    for (int i = 0; i < count; ++i, destination += step) *destination = static_cast<std::uint8_t>(value);
    return destination;
}
std::uint8_t* qv_RunWriter_16(std::uint8_t* destination, std::uint32_t value, int count, const qvImage* image) {
    QV_ASSERT_MSG(count <= 0 || destination, "a run is written into pixels");
    const std::uint32_t step = image && image->bytesPerPixel ? image->bytesPerPixel : 2;
    for (int i = 0; i < count; ++i, destination += step) Store16(destination, value);
    return destination;
}
std::uint8_t* qv_RunWriter_32(std::uint8_t* destination, std::uint32_t value, int count, const qvImage* image) {
    QV_ASSERT_MSG(count <= 0 || destination, "a run is written into pixels");
    const std::uint32_t step = image && image->bytesPerPixel ? image->bytesPerPixel : 4;
    for (int i = 0; i < count; ++i, destination += step) Store32(destination, value);
    return destination;
}

// The value must lie in 0 to 255, since it is copied into the three colour bytes unmasked: 0x40
// becomes 0xFF404040.
std::uint32_t qv_Pixel_GreyToOpaque(std::uint32_t value) { return 0xFF000000u | value << 16 | value << 8 | value; }

qvColourPacker qv_Image_GetColourPacker(const qvImage* image) {
    if (!image) return qv_Pack_Magenta;
    // QV_IMAGE_888 has no alpha of its own, so where the hardware pixel has room for one, it is
    // forced to 255 whatever the caller passes.
    const bool opaque = image->format == QV_IMAGE_888;
    if (UsesEngineLayout(*image)) {
        switch (image->format) {
            case QV_IMAGE_88: return qv_Pack_88;
            case QV_IMAGE_888: case QV_IMAGE_X8R8G8B8: return qv_Pack_OpaqueARGB;
            case QV_IMAGE_8888: return qv_Pack_ARGB;
            // Palette images keep one index byte per pixel; the index travels as the first channel.
            case QV_IMAGE_ALPHA: case QV_IMAGE_CLUT4: case QV_IMAGE_CLUT8: return qv_Pack_Alpha;
            default: return qv_Pack_Magenta;
        }
    }
    // The groups here must match those of qv_Image_GetRunWriter and qv_Image_SetPixel. If a format
    // moved in one place only, spans and single pixels would differ in colour or width.
    const std::uint32_t f = image->hardwareFormat;
    if (f >= 27 && f <= 32) return opaque ? qv_Pack_OpaqueABGR : qv_Pack_ABGR;
    if (f >= 60 && f <= 64) return qv_Pack_Red;
    if (f == 65) return qv_Pack_Alpha;
    if (f == 85) return qv_Pack_565;
    if (f == 86) return qv_Pack_5551;
    if (f == 87 || f == 90 || f == 91) return opaque ? qv_Pack_OpaqueARGB : qv_Pack_ARGB;
    if (f == 88 || f == 92 || f == 93) return qv_Pack_ARGB;
    return qv_Pack_Magenta;
}

qvRunWriter qv_Image_GetRunWriter(const qvImage* image) {
    if (!image) return qv_RunWriter_32;
    if (UsesEngineLayout(*image)) {
        // By the pixel's width, so that a run never stores more bytes than the last pixel holds.
        if (image->bytesPerPixel == 1) return qv_RunWriter_8;
        if (image->bytesPerPixel == 2) return qv_RunWriter_16;
        return qv_RunWriter_32;
    }
    // The writer's width follows the packers: 85 and 86 pack into 16 bits, 60 to 65 into 8, and
    // the other supported formats into 32.
    const std::uint32_t f = image->hardwareFormat;
    if (f == 85 || f == 86) return qv_RunWriter_16;
    if (f >= 60 && f <= 65) return qv_RunWriter_8;
    return qv_RunWriter_32;
}

std::uint32_t qv_Image_PackColour(const qvImage* image, std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return qv_Image_GetColourPacker(image)(a, r, g, b);
}

// ---- Single pixels ----------------------------------------------------------------------------------

std::uint8_t* qv_Image_PixelAddress(const qvImage* image, int x, int y) {
    // The common bounds check of the single-pixel functions: a null image, missing CPU pixels and
    // coordinates outside the image all give null, which callers turn into an error code or a
    // stop.
    if (!image || !image->cpuPixels || x < 0 || y < 0 || x >= image->width || y >= image->height) return nullptr;
    // Rows are pitch bytes apart, which may exceed width x bytesPerPixel. With 4-byte pixels and a
    // pitch of 64, pixel (3, 2) lies at 12 + 128 = 140.
    return image->cpuPixels + static_cast<std::size_t>(x) * image->bytesPerPixel + static_cast<std::size_t>(y) * image->pitch;
}

// Fills from first_x up to but not including end_x on row y with a colour given as 0xAARRGGBB.
// Nothing is reported when the image, row or layout does not allow it.
void qv_Image_FillSpan(qvImage* image, int first_x, int end_x, int y, std::uint32_t colour) {
    if (!image || !image->cpuPixels || y < 0 || y >= image->height) return;
    if (UsesEngineLayout(*image)) {
        // Only the engine's own layouts; palette and other CPU layouts are not colours.
        const std::uint8_t f = image->format;
        if (f != QV_IMAGE_88 && f != QV_IMAGE_888 && f != QV_IMAGE_8888 && f != QV_IMAGE_ALPHA) return;
    }
    const qvColourPacker pack = qv_Image_GetColourPacker(image);
    // The layout has no packer; filling with the magenta value would write a wrong pattern into
    // pixels of unknown meaning.
    if (pack == qv_Pack_Magenta) return;
    // Clipped to the row: -4 to 10 on an image 8 wide fills 0 to 8. An empty or reversed span ends
    // below, before an address is taken.
    const int first = std::max(first_x, 0);
    const int end = std::min(end_x, static_cast<int>(image->width));
    if (first >= end) return;
    const std::uint32_t value = pack(colour >> 24, colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF);
    // Clipping and the row check ensure that the address is not null here, which the run writer
    // asserts.
    qv_Image_GetRunWriter(image)(qv_Image_PixelAddress(image, first, y), value, end - first, image);
}

// Writes one pixel in the layout that the packers use. An engine layout it does not handle is left
// alone and still returns 0, whereas an unhandled hardware format returns
// kQvImageErrorUnsupported.
int qv_Image_SetPixel(qvImage* image, int x, int y, std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    if (!image) return kQvImageErrorNoImage;
    std::uint8_t* p = qv_Image_PixelAddress(image, x, y);
    if (!p) return kQvImageErrorInvalid;
    const bool opaque = image->format == QV_IMAGE_888;
    auto bytes4 = [p](std::uint32_t b0, std::uint32_t b1, std::uint32_t b2, std::uint32_t b3) {
        p[0] = static_cast<std::uint8_t>(b0);
        p[1] = static_cast<std::uint8_t>(b1);
        p[2] = static_cast<std::uint8_t>(b2);
        p[3] = static_cast<std::uint8_t>(b3);
    };
    if (UsesEngineLayout(*image)) {
        switch (image->format) {
            case QV_IMAGE_88:
                p[0] = static_cast<std::uint8_t>(a);
                p[1] = static_cast<std::uint8_t>(r);
                break;
            case QV_IMAGE_888: bytes4(b, g, r, 255); break;
            case QV_IMAGE_8888: bytes4(b, g, r, a); break;
            case QV_IMAGE_ALPHA: p[0] = static_cast<std::uint8_t>(a); break;
            default: break;  // a layout CPU writes do not support: left unchanged
        }
        return 0;
    }
    // 27 to 32 store red first, 87 to 93 blue first, in the same byte order as the ABGR and ARGB
    // packers produce.
    const std::uint32_t f = image->hardwareFormat;
    if (f >= 27 && f <= 32) bytes4(r, g, b, opaque ? 255 : a);
    else if (f >= 60 && f <= 64) p[0] = static_cast<std::uint8_t>(r);
    else if (f == 65) p[0] = static_cast<std::uint8_t>(a);
    else if (f == 85) Store16(p, qv_Pack_565(a, r, g, b));
    else if (f == 86) Store16(p, qv_Pack_5551(a, r, g, b));
    else if (f == 87 || f == 90 || f == 91) bytes4(b, g, r, opaque ? 255 : a);
    else if (f == 88 || f == 92 || f == 93) bytes4(b, g, r, a);
    else return kQvImageErrorUnsupported;
    return 0;
}

int qv_Image_GetPixel(const qvImage* image, int x, int y, std::uint8_t* a, std::uint8_t* r, std::uint8_t* g,
                      std::uint8_t* b) {
    // Channels the caller does not want are pointed at scratch bytes, so the code below can write
    // all four without null checks. Since they are preset to 255, a failed call yields opaque
    // white.
    std::uint8_t ignored[4];
    a = a ? a : &ignored[0];
    r = r ? r : &ignored[1];
    g = g ? g : &ignored[2];
    b = b ? b : &ignored[3];
    *a = *r = *g = *b = 255;
    if (!image) return kQvImageErrorNoImage;
    const std::uint8_t* p = qv_Image_PixelAddress(image, x, y);
    if (!p) return kQvImageErrorInvalid;
    // The same choice as UsesEngineLayout, folded into one number: 0 means the engine's own
    // layout.
    const std::uint32_t f = (image->flagsC & kQvImageC_CpuOnly) ? 0 : image->hardwareFormat;
    // Fewer hardware formats can be read than written: 28, 65 and 85 to 88. Others return
    // kQvImageErrorUnsupported with the channels at 255.
    switch (f) {
        case 0: {
            // Only the pixel's own bytes: a narrower pixel leaves the channels it lacks at 255.
            const std::uint32_t n = image->bytesPerPixel;
            // A single byte is reported as alpha whatever the format, so a palette index arrives
            // there too, the counterpart of qv_Pack_Alpha.
            if (n == 1) {
                *a = p[0];
                break;
            }
            if (image->format == QV_IMAGE_88) {
                *a = p[0];
                *r = p[1];
                break;
            }
            // Bytes lie in memory as blue, green, red, alpha. A 3-byte pixel fills the first three
            // and leaves alpha at 255.
            std::uint8_t* order[4] = {b, g, r, a};
            for (std::uint32_t i = 0; i < n && i < 4; ++i) *order[i] = p[i];
            break;
        }
        case 28: *r = p[0]; *g = p[1]; *b = p[2]; *a = p[3]; break;
        case 65: *a = p[0]; break;
        // Each channel is widened by repeating its top bits below it, so that the full range is
        // reached: five bits of 31 become 255, and 16 becomes 128 | 4 = 132. A plain shift would
        // stop at 248.
        case 85: {
            const std::uint32_t v = Load16(p);
            *r = static_cast<std::uint8_t>((v & 31) << 3 | (v >> 2 & 7));
            *g = static_cast<std::uint8_t>(((v >> 5) & 63) << 2 | (v >> 9 & 3));
            *b = static_cast<std::uint8_t>((v >> 11) << 3 | v >> 13);
            break;
        }
        // The single alpha bit widens to 0 or 255, so an alpha of 100 written by qv_Image_SetPixel
        // reads back as 0 and 200 as 255.
        case 86: {
            const std::uint32_t v = Load16(p);
            *a = (v & 1) ? 255 : 0;
            *r = static_cast<std::uint8_t>(((v >> 1) & 31) << 3 | (v >> 3 & 7));
            *g = static_cast<std::uint8_t>(((v >> 6) & 31) << 3 | (v >> 8 & 7));
            *b = static_cast<std::uint8_t>((v >> 11) << 3 | v >> 13);
            break;
        }
        case 87: *b = p[0]; *g = p[1]; *r = p[2]; *a = p[3]; break;
        // The fourth byte is not reported, so alpha stays 255 even though qv_Image_SetPixel stores
        // the caller's alpha there.
        case 88: *b = p[0]; *g = p[1]; *r = p[2]; break;
        default: return kQvImageErrorUnsupported;
    }
    return 0;
}

// Gives the first byte of the pixel without interpreting the format. With a null out it only tests
// whether the coordinates are valid. Note that x comes before the image.
int qv_Image_ReadByte(int x, const qvImage* image, int y, std::uint8_t* out) {
    const std::uint8_t* p = qv_Image_PixelAddress(image, x, y);
    if (!p) return kQvImageErrorInvalid;
    if (out) *out = *p;
    return 0;
}

int qv_Image_SetIndexedPixel(int x, qvImage* image, int y, std::uint32_t index) {
    std::uint8_t* p = qv_Image_PixelAddress(image, x, y);
    if (!p) return kQvImageErrorInvalid;
    // A 4-byte image holds finished colours, so the index is resolved through the palette now,
    // using its low 8 bits. Narrower images keep the index itself and leave the palette to be
    // applied later.
    if (image->bytesPerPixel == 4) {
        if (!image->palette) return kQvImageErrorInvalid;
        Store32(p, image->palette[index & 0xFF]);
    } else {
        *p = static_cast<std::uint8_t>(index);
    }
    return 0;
}

int qv_TyreGraph_DrawColumn(int x, int y, int count, std::uint32_t colour) {
    qvImage* graph = qv_ImageMaps_FindByName("TyreGraph");
    if (!graph || !graph->cpuPixels) return kQvImageErrorNoImage;
    // Draws downwards and stops at the first row outside the image, so a column that is too long
    // is cut at the bottom. One that starts above the top draws nothing, because its first pixel
    // already fails.
    for (int i = 0; i < count; ++i) {
        std::uint8_t* p = qv_Image_PixelAddress(graph, x, y + i);
        if (!p) break;
        Store32(p, colour);
    }
    return 0;
}

// ---- Blocks --------------------------------------------------------------------------------------------

int qv_Image_SwapRedBlue(qvImage* image) {
    if (!image) return 0;
    // Pixels under 3 bytes have no separate red and blue bytes to exchange. The height is still
    // returned, as after a real swap.
    if (!image->cpuPixels || image->bytesPerPixel < 3) return image->height;
    for (int y = 0; y < image->height; ++y) {
        std::uint8_t* p = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        // Steps by the pixel size and exchanges bytes 0 and 2 only; green and a fourth byte stay
        // as they are. A second call restores the image.
        for (int x = 0; x < image->width; ++x, p += image->bytesPerPixel) {
            const std::uint8_t red = p[0];
            p[0] = p[2];
            p[2] = red;
        }
    }
    return image->height;
}

namespace {

// Reorders a square into Morton order: the bits of x go to the even positions of the index, those
// of y to the odd ones. Pixel (3, 1) gives 5 | 2 = 7. The side must be a power of two for the
// indices to fill exactly side x side entries, and srcStride counts pixels, not bytes.
template <class Pixel>
void MortonTile(Pixel* dst, const Pixel* src, int side, int srcStride) {
    std::uint32_t yBits = 0;
    for (int y = 0; y < side; ++y) {
        std::uint32_t xBits = 0;
        for (int x = 0; x < side; ++x) {
            dst[xBits | yBits] = src[static_cast<std::size_t>(y) * srcStride + x];
            // Adds one to a number spread over the even bits: setting the odd bits first lets the
            // carry run across them, and the mask clears them again. The sequence is 0, 1, 4, 5,
            // 16.
            xBits = ((xBits | 0x2AAAAAAAu) + 1) & 0x55555555u;
        }
        // The same step on the odd bits, where one unit is 2, giving 0, 2, 8, 10, 32.
        yBits = ((yBits | 0x55555554u) + 2) & 0xAAAAAAAAu;
    }
}

// Cuts the rectangle into squares of its shorter side, each tiled by itself and stored one after
// another. The longer side should be a multiple of the shorter one, since only whole squares are
// copied.
template <class Pixel>
void MortonTileRect(Pixel* dst, const Pixel* src, int width, int height) {
    if (width <= 0 || height <= 0) return;
    QV_ASSERT_MSG(dst && src, "the pixels to tile and room for them");
    if (width >= height) {
        // Squares run from left to right, each reading rows at the full width: 8 x 4 gives two 4 x
        // 4 tiles, the second read from column 4 and written at entry 16.
        for (int column = 0; column + height <= width; column += height, dst += height * height)
            MortonTile(dst, src + column, height, width);
    } else {
        // Squares run from top to bottom; the source moves on by width whole rows for each one.
        for (int row = 0; row + width <= height; row += width, dst += width * width)
            MortonTile(dst, src + static_cast<std::size_t>(row) * width, width, width);
    }
}

}  // namespace

void qv_Pixels_MortonTile32(std::uint32_t* dst, const std::uint32_t* src, int side, int srcStride) {
    MortonTile(dst, src, side, srcStride);
}
void qv_Pixels_MortonTile16(std::uint16_t* dst, const std::uint16_t* src, int side, int srcStride) {
    MortonTile(dst, src, side, srcStride);
}
void qv_Pixels_MortonTileRect32(std::uint32_t* dst, const std::uint32_t* src, int width, int height) {
    MortonTileRect(dst, src, width, height);
}
void qv_Pixels_MortonTileRect16(std::uint16_t* dst, const std::uint16_t* src, int width, int height) {
    MortonTileRect(dst, src, width, height);
}

namespace {

// Takes 0xAARRGGBB and puts red in the lowest five bits, blue in bits 10 to 14 and the alpha bit
// on top, unlike qv_Pack_5551, whose alpha is bit 0. 0xFFFF0000 with the alpha bit gives 0x801F.
std::uint16_t To1555(std::uint32_t c, bool alphaBit) {
    const std::uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return static_cast<std::uint16_t>((alphaBit ? 0x8000u : 0u) | (b >> 3) << 10 | (g >> 3) << 5 | r >> 3);
}

}  // namespace

int qv_Pixels_ToA1R5G5B5(std::uint16_t* dst, const std::uint32_t* src, int count) {
    QV_ASSERT_MSG(count <= 0 || (dst && src), "count pixels to convert and room for them");
    // The alpha bit is set for each pixel, whatever alpha the source carries.
    for (int i = 0; i < count; ++i) dst[i] = To1555(src[i], true);
    return count;
}

int qv_Pixels_ToA1R5G5B5Keyed(std::uint16_t* dst, const std::uint32_t* src, int count) {
    QV_ASSERT_MSG(count <= 0 || (dst && src), "count pixels to convert and room for them");
    // The source alpha decides the bit: 128 and above is opaque, 127 and below transparent.
    for (int i = 0; i < count; ++i) dst[i] = To1555(src[i], (src[i] >> 24) >= 128);
    return count;
}

// Adds to *total rather than setting it, so a caller can sum several images from a total it has
// initialised. The size comes from width, height and format alone; row padding and mip levels are
// not counted.
int qv_Image_AddCpuSize(const qvImage* image, std::uint32_t* total) {
    if (!image || !total) return 0;
    const std::uint32_t pixels = static_cast<std::uint32_t>(image->width) * static_cast<std::uint32_t>(image->height);
    switch (image->format) {
        case QV_IMAGE_88: case QV_IMAGE_1555: *total += pixels * 2; break;
        case QV_IMAGE_888: *total += pixels * 3; break;
        case QV_IMAGE_ALPHA: case QV_IMAGE_CLUT8: *total += pixels; break;
        // Two pixels share a byte, and the division rounds down: 5 x 5 pixels add 12.
        case QV_IMAGE_CLUT4: *total += pixels / 2; break;
        // Formats not listed above count as 4 bytes per pixel.
        default: *total += pixels * 4; break;
    }
    return 0;
}
