// Fuzzes the PNG reader: arbitrary bytes read as a PNG picture in memory into an image on a headless
// device (CPU-only or with a texture, as the first byte says). Whatever the bytes, the reader must fail
// cleanly with nothing left behind, or make an image of at most the largest texture's sides in one of
// its two formats; an image made is written as a PNG file, and that file must read back to the same
// pixels.
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_ImagePictures.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/memory/qv_Memory.h"
#include "fuzz/qv_FuzzSupport.h"
#include "platform/d3d11/qvD3D_Types.h"

namespace {

// Pictures larger than this are only read for their refusal paths: the fuzzer's memory stays bounded.
constexpr std::uint32_t kQvFuzzPngLargestSide = 512;

void QvFuzzPngAppend(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

// A small picture of a colour type and depth, every sample from a pattern.
std::string QvFuzzPngSeed(int colourType, int depth, std::uint32_t side, bool interlaced) {
    std::string out;
    // Made before the recovery point: a jump back skips no destructor.
    std::vector<png_byte> row(side * 8);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, QvFuzzPngAppend, nullptr);
    png_set_IHDR(png, info, side, side, depth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {7, 7, 7}};
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, 4);
        png_byte alpha[2] = {255, 100};
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<png_byte>((i * 37 + y * 11) & 0xFF);
            if (colourType == PNG_COLOR_TYPE_PALETTE)
                for (png_byte& b : row) b &= 0x55;  // indices 0..1 in every 2-bit field
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool QvFuzzPngInit() {
    const std::vector<std::string> seeds = {
        std::string(1, '\0') + QvFuzzPngSeed(PNG_COLOR_TYPE_RGB, 8, 4, false),
        std::string(1, '\1') + QvFuzzPngSeed(PNG_COLOR_TYPE_RGB_ALPHA, 16, 3, true),
        std::string(1, '\0') + QvFuzzPngSeed(PNG_COLOR_TYPE_GRAY, 1, 9, false),
        std::string(1, '\1') + QvFuzzPngSeed(PNG_COLOR_TYPE_PALETTE, 2, 5, false),
        std::string(1, '\0') + QvFuzzPngSeed(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 6, true),
    };
    for (const std::string& seed : seeds)
        if (seed.size() <= 1) qv_fuzz::Fail("a seed could not be written");
    qv_fuzz::WriteSeedsIfAsked(seeds);
    qv_File_Init();
    qv_fuzz::SilenceLog();
    qv_ImageMaps_Open();
    QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
    return true;
}

// The IHDR's sides, when the data start with a PNG signature and a header chunk.
bool QvFuzzPngSides(const std::uint8_t* data, std::size_t size, std::uint32_t* width, std::uint32_t* height) {
    if (size < 24) return false;
    *width = (std::uint32_t{data[16]} << 24) | (data[17] << 16) | (data[18] << 8) | data[19];
    *height = (std::uint32_t{data[20]} << 24) | (data[21] << 16) | (data[22] << 8) | data[23];
    return true;
}

std::vector<std::uint32_t> QvFuzzPngPixels(qvImage* image) {
    std::vector<std::uint32_t> out;
    if (qv_Image_LockWhole(image, kQvImageLockRead) != 0) qv_fuzz::Fail("an image made from a PNG cannot be read");
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            std::uint8_t a, r, g, b;
            qv_Image_GetPixel(image, x, y, &a, &r, &g, &b);
            out.push_back(std::uint32_t{a} << 24 | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
        }
    qv_Image_UnlockWhole(image);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = QvFuzzPngInit();
    (void)ready;
    if (size < 1) return 0;
    const std::uint32_t flags = (data[0] & 1) ? kQvImageCreate_CpuOnly : 0;
    ++data;
    --size;
    std::uint32_t width = 0, height = 0;
    const bool small = !QvFuzzPngSides(data, size, &width, &height) ||
                       (width <= kQvFuzzPngLargestSide && height <= kQvFuzzPngLargestSide);
    const int before = qv_Image_GetCount();
    qvImage* image = small ? qv_Image_CreateFromPngMemory(data, size, flags, "fuzz") : nullptr;
    if (!image) {
        if (qv_Image_GetCount() != before) qv_fuzz::Fail("a refused picture left an image behind");
        return 0;
    }
    if (image->width <= 0 || image->height <= 0 || static_cast<std::uint32_t>(image->width) > kQvPictureMaxSide ||
        static_cast<std::uint32_t>(image->height) > kQvPictureMaxSide)
        qv_fuzz::Fail("an image of impossible sides");
    if (image->format != QV_IMAGE_888 && image->format != QV_IMAGE_8888) qv_fuzz::Fail("an image of another format");

    static const qv_fuzz::ScratchFile saved(".png");
    std::string base = saved.Path();
    base.resize(base.size() - 4);
    if (qv_Image_SavePng(image, base.c_str()) != 0) qv_fuzz::Fail("an image made from a PNG cannot be written");
    std::size_t savedSize = 0;
    void* bytes = qv_LoadFile(saved.Path(), &savedSize, false);
    qvImage* again = bytes ? qv_Image_CreateFromPngMemory(bytes, savedSize, flags, "again") : nullptr;
    qv_Mem_Free(bytes);
    if (!again) qv_fuzz::Fail("a written PNG does not read back");
    if (again->format != image->format || QvFuzzPngPixels(again) != QvFuzzPngPixels(image))
        qv_fuzz::Fail("a written PNG reads back to other pixels");
    qv_Image_Release(again);
    qv_Image_Release(image);
    return 0;
}
