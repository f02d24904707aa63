// Fuzzes the IMG reader: arbitrary bytes read through qv_Img_ReadBuffer with the TDX container allowed,
// as CPU-only images, as images with headless-device textures, or as checker-only loads (the first byte
// picks). Whatever the bytes, the reader must fail cleanly or give an image chain that is released
// whole, each image of it no larger than its record's payload can fill; a CPU-only image it reads must
// write back and read again at the same size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/imgfile/qv_ImgRle.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/diag/qv_Debug.h"
#include "fuzz/qv_FuzzSupport.h"
#include "platform/d3d11/qvD3D_Types.h"

namespace {

std::string QvFuzzImgSerialised(int width, int height, int format, bool smooth) {
    qvImage* image = qv_Image_Create(width, height, format, kQvImageCreate_CpuOnly, "seed", nullptr);
    if (!image) qv_fuzz::Fail("seed image");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = smooth ? static_cast<std::uint32_t>(x + y) : static_cast<std::uint32_t>((x / 4 + y / 4) & 1) * 200;
            qv_Image_SetPixel(image, x, y, 255 - v, v, v / 2, 7);
            if (format == QV_IMAGE_CLUT4 || format == QV_IMAGE_CLUT8) qv_Image_SetIndexedPixel(x, image, y, v & 15);
        }
    const std::vector<std::uint8_t> block = qv_Img_SerialiseImage(image);
    qv_Image_Release(image);
    return std::string(block.begin(), block.end());
}

std::vector<std::string> QvFuzzImgSeeds() {
    // The first byte picks the load: bit 0 CPU-only, bit 1 checker-only; the IMG data follow.
    std::vector<std::string> seeds;
    seeds.push_back("\x01" + QvFuzzImgSerialised(32, 24, QV_IMAGE_8888, true));
    seeds.push_back("\x01" + QvFuzzImgSerialised(40, 20, QV_IMAGE_888, false));
    seeds.push_back("\x00" + QvFuzzImgSerialised(16, 16, QV_IMAGE_ALPHA, false) + "IMAGEEND");
    seeds.push_back(std::string("\x01", 1) + QvFuzzImgSerialised(17, 3, QV_IMAGE_CLUT4, false) +
                    QvFuzzImgSerialised(300, 2, QV_IMAGE_CLUT8, false));
    seeds.push_back("\x03" + QvFuzzImgSerialised(8, 8, QV_IMAGE_8888, false));
    return seeds;
}

bool QvFuzzImgInit() {
    qv_ImageMaps_Open();
    qv_fuzz::WriteSeedsIfAsked(QvFuzzImgSeeds());
    qv_fuzz::SilenceLog();
    qv_SetContinueAfterError(true);
    QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = QvFuzzImgInit();
    (void)ready;
    if (size < 1) return 0;
    std::uint32_t flags = 0;
    if (data[0] & 1) flags |= kQvImgLoad_CpuOnly;
    if (data[0] & 2) flags |= kQvImgLoad_CheckerOnly;
    QV::ImageContext context(flags);
    qvImage* image = qv_Img_ReadBuffer("fuzz", data + 1, size - 1, &context, nullptr, true);
    if (!image) return 0;
    // An image made from IMAGEMAP records is one their payloads can fill: the densest code gives 127
    // pixels a byte (a two-byte run packet of CLUT4 bytes), so no image outgrows its input by more. The
    // TDX container and the DDS fall-back have readers of their own.
    const std::uint8_t* entry = nullptr;
    std::size_t entrySize = 0;
    const bool records = size > kQvImgTagSize && std::memcmp(data + 1, "IMAGEMAP", kQvImgTagSize) == 0 &&
                         !qv_Tdx_FindInContainer(data + 1, size - 1, &entry, &entrySize);
    for (const qvImage* member = records ? image : nullptr; member; member = member->next) {
        const std::uint64_t pixels = std::uint64_t{static_cast<std::uint16_t>(member->width.load())} *
                                     static_cast<std::uint16_t>(member->height.load());
        if (pixels > std::uint64_t{kQvRleMaxCount} * size)
            qv_fuzz::Fail("an image larger than its record's payload can fill");
    }
    if ((image->flagsC & kQvImageC_CpuOnly) && !qv_Image_IsCube(image) &&
        (image->format == QV_IMAGE_8888 || image->format == QV_IMAGE_ALPHA || image->format == QV_IMAGE_CLUT4 ||
         image->format == QV_IMAGE_CLUT8)) {
        const std::vector<std::uint8_t> again = qv_Img_SerialiseImage(image);
        if (again.empty()) qv_fuzz::Fail("a CPU-only image read back cannot be written");
        QV::ImageContext cpu(kQvImgLoad_CpuOnly);
        qvImage* reread = qv_Img_ReadBuffer("again", again.data(), again.size(), &cpu, nullptr, false);
        if (!reread || reread->width != image->width || reread->height != image->height)
            qv_fuzz::Fail("a written image does not read back");
        qv_Image_Release(reread);
    }
    qv_Image_Release(image);
    return 0;
}
