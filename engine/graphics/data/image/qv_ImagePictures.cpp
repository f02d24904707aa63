// The PNG writer's calls into libpng run between a setjmp and the error handler's longjmp; the function
// that sets the recovery point keeps everything it owns in a plain record and holds nothing with a
// destructor, so the jump skips no clean-up. PNG data is read by the program's one decoder
// (platform/gdiplus), the splash picture's too.
#include "engine/graphics/data/image/qv_ImagePictures.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_Jpeg.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/system/memory/qv_Memory.h"
#include "platform/gdiplus/qvGdip_Bitmap.h"

namespace {

// ---- libpng's errors and output ------------------------------------------------------------------------

// Errors end the call: back to the recovery point. Warnings are dropped.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t count) {
    auto* file = static_cast<qvFileHandle*>(png_get_io_ptr(png));
    if (qv_FWrite(file, data, count) != count) png_error(png, "PNG file write failed");
}

void PngFlush(png_structp) {}

// ---- Reading -------------------------------------------------------------------------------------------

// Writes the decoded picture (ARGB words) into the locked image through its layout.
void WriteBitmap(qvImage* image, const qvGdipBitmap& bitmap) {
    const std::uint32_t rows = std::min<std::uint32_t>(bitmap.height, static_cast<std::uint32_t>(image->height.load()));
    const std::uint32_t columns = std::min<std::uint32_t>(bitmap.width, static_cast<std::uint32_t>(image->width.load()));
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint32_t* row = bitmap.argb.data() + std::size_t{y} * bitmap.width;
        for (std::uint32_t x = 0; x < columns; ++x) {
            const std::uint32_t p = row[x];
            qv_Image_SetPixel(image, static_cast<int>(x), static_cast<int>(y), p >> 24, p >> 16 & 0xFF, p >> 8 & 0xFF,
                              p & 0xFF);
        }
    }
}

// Writes width x height pixels of components bytes each (1 grey, 3 RGB, 4 RGBA) into the locked image
// through its layout; alpha 255 without a fourth byte.
void WritePixels(qvImage* image, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, int components) {
    const std::uint32_t rows = std::min<std::uint32_t>(height, static_cast<std::uint32_t>(image->height.load()));
    const std::uint32_t columns = std::min<std::uint32_t>(width, static_cast<std::uint32_t>(image->width.load()));
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = pixels + std::size_t{y} * width * components;
        for (std::uint32_t x = 0; x < columns; ++x) {
            const std::uint8_t* p = row + std::size_t{x} * components;
            const std::uint32_t r = p[0];
            const std::uint32_t g = components >= 3 ? p[1] : p[0];
            const std::uint32_t b = components >= 3 ? p[2] : p[0];
            const std::uint32_t a = components == 4 ? p[3] : 255;
            qv_Image_SetPixel(image, static_cast<int>(x), static_cast<int>(y), a, r, g, b);
        }
    }
}

// A new image of width x height, locked, filled by write(image) and unlocked; null (nothing left) when any
// step fails.
template <class Write>
qvImage* MakePictureImage(std::uint32_t width, std::uint32_t height, int format, std::uint32_t flags, const char* name,
                          const Write& write) {
    qvImage* image = qv_Image_Create(static_cast<int>(width), static_cast<int>(height), format, flags, name, nullptr);
    if (!image) return nullptr;
    qv_Image_SetRequestedName(image, name);
    if (qv_Image_LockWhole(image, kQvImageLockWrite) != 0) {
        qv_Image_Release(image);
        return nullptr;
    }
    write(image);
    if (qv_Image_UnlockWhole(image) != 0) {
        qv_Image_Release(image);
        return nullptr;
    }
    return image;
}

// ---- Writing -------------------------------------------------------------------------------------------

struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    qvImage* image = nullptr;
    qvFileHandle* file = nullptr;
    std::uint8_t* row = nullptr;
    int channels = 0;
};

bool EncodePng(PngWriteState& write) {
    if (setjmp(png_jmpbuf(write.png))) return false;
    const auto width = static_cast<std::uint32_t>(write.image->width.load());
    const auto height = static_cast<std::uint32_t>(write.image->height.load());
    png_set_write_fn(write.png, write.file, PngWrite, PngFlush);
    png_set_IHDR(write.png, write.info, width, height, 8, write.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(write.png, write.info);
    // The private chunk right after the header, so that every file of the same image is the same.
    static const png_byte kChunkName[5] = {'q', 'v', 'B', 'i', 0};
    const png_byte value[4] = {1234 & 0xFF, 1234 >> 8, 0, 0};
    png_write_chunk(write.png, kChunkName, value, sizeof value);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* out = write.row;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t a = 255, r = 0, g = 0, b = 0;
            qv_Image_GetPixel(write.image, static_cast<int>(x), static_cast<int>(y), &a, &r, &g, &b);
            *out++ = r;
            *out++ = g;
            *out++ = b;
            if (write.channels == 4) *out++ = a;
        }
        png_write_row(write.png, write.row);
    }
    png_write_end(write.png, nullptr);
    return true;
}

}  // namespace

qvImage* qv_Image_CreateFromPngMemory(const void* data, std::size_t size, std::uint32_t flags, const char* name) {
    if (!data) return nullptr;
    // The program's one PNG decoder, so that a picture reads the same here as on the splash.
    std::unique_ptr<qvGdipBitmap> bitmap;
    if (qvGdip_CreateBitmapFromStream(static_cast<const std::uint8_t*>(data), size, &bitmap, nullptr) != qvGdipStatus::Ok)
        return nullptr;
    const int format = bitmap->hasAlpha ? QV_IMAGE_8888 : QV_IMAGE_888;
    qvImage* image = MakePictureImage(bitmap->width, bitmap->height, format,
                                      flags | kQvImageCreate_KeepUncompressed | kQvImageCreate_Flag8, name ? name : "png",
                                      [&bitmap](qvImage* target) { WriteBitmap(target, *bitmap); });
    if (image && !(flags & kQvImageCreate_CpuOnly) && !(image->flagsA & kQvImageA_GpuOnly) &&
        !(image->flagsC & kQvImageC_CpuOnly))
        qv_Image_Finalise(image);
    return image;
}

qvImage* qv_Image_CreateFromJpegMemory(std::size_t size, const void* data, std::uint32_t flags, const char* name) {
    if (!data) return nullptr;
    qvJpegImage jpeg{};
    char message[kQvJpegMessageChars];
    if (!qv_Jpeg_Decode(data, size, &jpeg, message)) return nullptr;
    const int format = jpeg.components == 3 ? QV_IMAGE_888 : QV_IMAGE_8888;
    qvImage* image = MakePictureImage(
        jpeg.width, jpeg.height, format, flags | kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed | kQvImageCreate_Flag8,
        name ? name : "jpg",
        [&jpeg](qvImage* target) {
            WritePixels(target, jpeg.pixels, jpeg.width, jpeg.height, static_cast<int>(jpeg.components));
        });
    qv_Jpeg_Free(jpeg.pixels);
    return image;
}

int qv_Image_SavePng(qvImage* image, const char* path) {
    if (!image || !path) return 30;
    if (image->format != QV_IMAGE_888 && image->format != QV_IMAGE_8888) return 30;
    const std::string fileName = std::string(path) + ".png";
    if (fileName.size() > kQvPngMaxPathChars) return 57;
    if (const int code = qv_Image_LockWhole(image, kQvImageLockRead)) return code;
    PngWriteState write;
    write.image = image;
    write.channels = image->format == QV_IMAGE_888 ? 3 : 4;
    write.file = qv_FOpen(fileName.c_str(), "wb");
    if (!write.file) {
        qv_Image_UnlockWhole(image);
        return 57;
    }
    write.row = static_cast<std::uint8_t*>(
        qv_Mem_Alloc(std::size_t{static_cast<std::uint32_t>(image->width.load())} * write.channels + 1, 0));
    write.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (write.png) write.info = png_create_info_struct(write.png);
    const bool written = write.row && write.info && EncodePng(write);
    png_destroy_write_struct(write.png ? &write.png : nullptr, write.info ? &write.info : nullptr);
    qv_Mem_FreeIfSet(write.row);
    qv_FClose(write.file);
    qv_Image_UnlockWhole(image);
    return written ? 0 : 57;
}
