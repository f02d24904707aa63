#include "platform/gdiplus/qvGdip_Bitmap.h"

#include <png.h>

#include <cstring>

namespace {

std::uint32_t Channel(std::uint32_t pixel, int shift) { return pixel >> shift & 0xFF; }

// a * b / 255, rounded.
std::uint32_t Scale(std::uint32_t a, std::uint32_t b) { return (a * b + 127) / 255; }

}  // namespace

qvGdipStatus qvGdip_CreateBitmapFromStream(const std::uint8_t* data, std::size_t size, std::unique_ptr<qvGdipBitmap>* out,
                                          std::string* why) {
    if (!out) return qvGdipStatus::InvalidParameter;
    out->reset();
    const auto fail = [why](qvGdipStatus status, const char* text) {
        if (why) *why = text;
        return status;
    };
    if (!data || size == 0) return fail(qvGdipStatus::InvalidParameter, "no data");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        const std::string message = image.message;
        png_image_free(&image);
        if (why) *why = message;
        return qvGdipStatus::UnknownImageFormat;
    }
    if (image.width == 0 || image.height == 0 || image.width > kQvGdipMaxDimension || image.height > kQvGdipMaxDimension) {
        png_image_free(&image);
        return fail(qvGdipStatus::InvalidParameter, "picture size out of range");
    }
    // Bytes B, G, R, A: one little-endian 32-bit ARGB word per pixel.
    image.format = PNG_FORMAT_BGRA;
    auto bitmap = std::make_unique<qvGdipBitmap>();
    bitmap->width = image.width;
    bitmap->height = image.height;
    bitmap->argb.resize(static_cast<std::size_t>(image.width) * image.height);
    std::vector<std::uint8_t> bytes(bitmap->argb.size() * 4);
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        if (why) *why = message;
        return qvGdipStatus::UnknownImageFormat;
    }
    for (std::size_t i = 0; i < bitmap->argb.size(); ++i) {
        const std::uint8_t* p = &bytes[i * 4];
        bitmap->argb[i] = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                          static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    *out = std::move(bitmap);
    return qvGdipStatus::Ok;
}

std::vector<std::uint32_t> qvGdip_GetHBITMAP(const qvGdipBitmap& bitmap, std::uint32_t background) {
    std::vector<std::uint32_t> pixels(bitmap.argb.size());
    const std::uint32_t backAlpha = Channel(background, 24);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t pixel = bitmap.argb[i];
        const std::uint32_t alpha = Channel(pixel, 24);
        const std::uint32_t rest = Scale(backAlpha, 255 - alpha);  // how much of the background shows
        std::uint32_t out = (alpha + rest) << 24;
        for (int shift = 0; shift <= 16; shift += 8)
            out |= (Scale(Channel(pixel, shift), alpha) + Scale(Channel(background, shift), rest)) << shift;
        pixels[i] = out;
    }
    return pixels;
}
