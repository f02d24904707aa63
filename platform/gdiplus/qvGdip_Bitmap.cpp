// libpng's calls run between a setjmp and the error handler's longjmp; the function that sets the
// recovery point keeps everything it owns in a plain record owned by its caller and holds nothing with a
// destructor itself, so the jump skips no clean-up.
#include "platform/gdiplus/qvGdip_Bitmap.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

std::uint32_t Channel(std::uint32_t pixel, int shift) { return pixel >> shift & 0xFF; }

// a * b / 255, rounded.
std::uint32_t Scale(std::uint32_t a, std::uint32_t b) { return (a * b + 127) / 255; }

// Errors end the call: back to the recovery point, with the message kept. Warnings are dropped.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    if (auto* why = static_cast<std::string*>(png_get_error_ptr(png))) *why = message ? message : "corrupt PNG data";
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

struct PngSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

void PngReadBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->at) png_error(png, "PNG data cut short");
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
}

// Everything a read owns, so that the recovery point can free it.
struct PngReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngSource source{};
    qvGdipBitmap* bitmap = nullptr;
    std::vector<png_bytep> rows;
    qvGdipStatus status = qvGdipStatus::UnknownImageFormat;  // what a failure answers
};

// Reads the picture into the bitmap as B, G, R, A bytes (one little-endian ARGB word a pixel). False on
// any failure.
bool DecodePng(PngReadState& read) {
    if (setjmp(png_jmpbuf(read.png))) return false;
    png_set_read_fn(read.png, &read.source, PngReadBytes);
    png_set_user_limits(read.png, kQvGdipMaxDimension, kQvGdipMaxDimension);
    png_read_info(read.png, read.info);
    const std::uint32_t width = png_get_image_width(read.png, read.info);
    const std::uint32_t height = png_get_image_height(read.png, read.info);
    if (std::uint64_t{width} * height / kQvGdipPngMaxPixelsPerByte > read.source.size) {
        read.status = qvGdipStatus::InvalidParameter;
        png_error(read.png, "more pixels than the data can hold");
    }
    const int colourType = png_get_color_type(read.png, read.info);
    // Palette and low-bit grey to 8 bits, a transparency chunk to alpha, 16-bit samples to their high
    // byte, grey to RGB: the samples as they are, with no colour-space conversion of any kind.
    png_set_expand(read.png);
    png_set_strip_16(read.png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(read.png);
    png_set_interlace_handling(read.png);
    // Alpha from an alpha channel or a transparency chunk; a picture without gets an opaque one.
    read.bitmap->hasAlpha =
        (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(read.png, read.info, PNG_INFO_tRNS) != 0;
    png_set_bgr(read.png);
    if (!read.bitmap->hasAlpha) png_set_filler(read.png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(read.png, read.info);
    if (png_get_channels(read.png, read.info) != 4) png_error(read.png, "unexpected channel count");
    if (png_get_rowbytes(read.png, read.info) != std::size_t{width} * 4) png_error(read.png, "unexpected row size");
    read.status = qvGdipStatus::OutOfMemory;
    read.bitmap->argb.resize(std::size_t{width} * height);
    read.rows.resize(height);
    read.status = qvGdipStatus::UnknownImageFormat;
    auto* pixels = reinterpret_cast<png_bytep>(read.bitmap->argb.data());
    for (std::uint32_t y = 0; y < height; ++y) read.rows[y] = pixels + std::size_t{width} * 4 * y;
    png_read_image(read.png, read.rows.data());
    png_read_end(read.png, nullptr);
    read.bitmap->width = width;
    read.bitmap->height = height;
    return true;
}

}  // namespace

qvGdipStatus qvGdip_CreateBitmapFromStream(const std::uint8_t* data, std::size_t size, std::unique_ptr<qvGdipBitmap>* out,
                                          std::string* why) {
    if (!out) return qvGdipStatus::InvalidParameter;
    out->reset();
    std::string message;
    const auto fail = [why, &message](qvGdipStatus status, const char* text) {
        if (why) *why = text ? text : message;
        return status;
    };
    if (!data || size == 0) return fail(qvGdipStatus::InvalidParameter, "no data");
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return fail(qvGdipStatus::UnknownImageFormat, "not a PNG");
    auto bitmap = std::make_unique<qvGdipBitmap>();
    PngReadState read;
    read.source = PngSource{data, size, 0};
    read.bitmap = bitmap.get();
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
    if (read.png) read.info = png_create_info_struct(read.png);
    bool decoded = false;
    const bool made = read.info != nullptr;
    if (made) {
        try {
            decoded = DecodePng(read);
        } catch (const std::bad_alloc&) {
            message = "out of memory";  // thrown by a resize, outside any libpng call
            read.status = qvGdipStatus::OutOfMemory;
        }
    }
    png_destroy_read_struct(read.png ? &read.png : nullptr, read.info ? &read.info : nullptr, nullptr);
    if (!made) return fail(qvGdipStatus::OutOfMemory, "out of memory");
    if (!decoded) return fail(read.status, nullptr);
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
