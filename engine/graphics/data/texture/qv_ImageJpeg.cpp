/*
 * Turns images into JPEG data and JPEG files into images. For encoding, the pixels are first
 * copied into a packed heap buffer, with three bytes or one byte a pixel chosen by the image's
 * format, and that copy goes to the JPEG encoder. The read lock is held only during the copy, so
 * compression runs with the image unlocked. Decoding compares the image's sides with the header's,
 * then leaves the payload to the TDX reader.
 */
#include "engine/graphics/data/texture/qv_ImageJpeg.h"

#include <cstring>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_Jpeg.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/data/texture/qv_TdxSource.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// The ALPHA image's values, one byte a pixel, rows packed; the image is locked meanwhile.
std::uint8_t* PackAlpha(qvImage* image) {
    if (qv_Image_LockWhole(image, kQvImageLockRead) != 0) return nullptr;
    const auto width = static_cast<std::size_t>(image->width.load());
    const auto height = static_cast<std::size_t>(image->height.load());
    const std::size_t bytes = width * height;
    // An image without pixels still asks for one byte, so a null result means failure and not an
    // empty image.
    auto* out = static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes ? bytes : 1, 0));
    if (out) {
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                std::uint8_t a = 255;
                qv_Image_GetPixel(image, static_cast<int>(x), static_cast<int>(y), &a, nullptr, nullptr, nullptr);
                out[y * width + x] = a;
            }
    }
    // Also reached when the allocation failed, so the lock is released on both paths.
    qv_Image_UnlockWhole(image);
    return out;
}

}  // namespace

std::uint8_t* qv_Image_PackRgb(qvImage* image) {
    if (!image || qv_Image_LockWhole(image, kQvImageLockRead) != 0) return nullptr;
    const auto width = static_cast<std::size_t>(image->width.load());
    const auto height = static_cast<std::size_t>(image->height.load());
    const std::size_t bytes = width * height * 3;
    auto* out = static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes ? bytes : 1, 0));
    if (out) {
        // Moves on three bytes a pixel with no row padding: in an image 10 wide, pixel (2, 1)
        // starts at byte 36.
        std::uint8_t* p = out;
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                std::uint8_t a, r = 0, g = 0, b = 0;
                qv_Image_GetPixel(image, static_cast<int>(x), static_cast<int>(y), &a, &r, &g, &b);
                *p++ = r;
                *p++ = g;
                *p++ = b;
            }
    }
    qv_Image_UnlockWhole(image);
    return out;
}

std::uint8_t* qv_Image_EncodeJpeg(qvImage* image, std::size_t* outSize) {
    // Cleared before any check, so an early return leaves a size of 0.
    if (outSize) *outSize = 0;
    if (!image || !outSize || (image->format != QV_IMAGE_888 && image->format != QV_IMAGE_ALPHA)) return nullptr;
    const bool colour = image->format == QV_IMAGE_888;
    std::uint8_t* pixels = colour ? qv_Image_PackRgb(image) : PackAlpha(image);
    if (!pixels) return nullptr;
    const qvJpegImage picture{pixels, static_cast<std::uint32_t>(image->width.load()),
                              static_cast<std::uint32_t>(image->height.load()), colour ? 3u : 1u};
    std::uint8_t* coded = nullptr;
    char message[kQvJpegMessageChars];
    if (!qv_Jpeg_EncodeScaled(&picture, qv_Jpeg_QualityScale(image->jpegQuality), &coded, outSize, message)) {
        coded = nullptr;
        *outSize = 0;
    }
    // The packed copy belongs to this function and is freed whether or not the encoder succeeded.
    qv_Mem_Free(pixels);
    return coded;
}

qvImage* qv_Image_DecodeJpegFromFile(const qvTextureHeader& header, qvImage* image, qvFileHandle* file) {
    if (!image || !file) return nullptr;
    // A picture of other sides would be written past the image.
    const int width = image->width.load(), height = image->height.load();
    // An image of 0 x 0 has no sides yet and takes the header's. A 64 x 64 image with a 128 x 64
    // header is refused.
    if ((width != 0 || height != 0) && (width != header.width || height != header.height)) return nullptr;
    // Image sides are stored as signed 16-bit values, so 32767 is the largest that survives the
    // casts below.
    if (header.width == 0 || header.height == 0 || header.width > 0x7FFF || header.height > 0x7FFF) return nullptr;
    image->width = static_cast<std::int16_t>(header.width);
    image->height = static_cast<std::int16_t>(header.height);
    QV::TdxFileSource source(file);
    return qv_Tdx_ReadJpegPayload(image, header, source) ? image : nullptr;
}
