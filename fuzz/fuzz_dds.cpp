// Fuzzes the DDS reader of the texture kit, and the image made from what it reads (cube maps uploaded
// to a headless device): whatever the bytes, the read must fail with a result or give a scratch image
// whose every image lies inside its block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/texture/qv_TextureKit.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "fuzz/qv_FuzzSupport.h"
#include "platform/texconv/qvTex_DDS.h"

namespace {

std::string QvFuzzDdsFile(std::uint32_t side, std::uint32_t caps2, std::uint32_t fourCC, std::size_t pixels) {
    std::string out("DDS ");
    for (std::uint32_t v : {124u, 0x1007u, side, side, 0u, 1u, 1u}) qv_fuzz::PutU32(out, v);
    for (int i = 0; i < 11; ++i) qv_fuzz::PutU32(out, 0);
    for (std::uint32_t v : {32u, 4u, fourCC, 0u, 0u, 0u, 0u, 0u, 0x1000u, caps2, 0u, 0u, 0u}) qv_fuzz::PutU32(out, v);
    out.append(pixels, '\x5A');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        qv_fuzz::WriteSeedsIfAsked({QvFuzzDdsFile(8, 0, 0x31545844, 32), QvFuzzDdsFile(4, 0xFE00, 0x35545844, 6 * 16),
                                    QvFuzzDdsFile(4, 0, 113, 4 * 4 * 8)});
        qv_fuzz::SilenceLog();
        qv_ImageMaps_Open();
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        return true;
    }();
    (void)ready;
    qvTex::ScratchImage scratch;
    if (!qvD3D_Failed(qvTex::LoadFromDDSMemory(data, size, 0, nullptr, scratch))) {
        const std::uint8_t* begin = scratch.GetPixels();
        const std::uint8_t* end = begin + scratch.GetPixelsSize();
        for (std::size_t i = 0; i < scratch.GetImageCount(); ++i) {
            const qvTex::Image& image = scratch.GetImages()[i];
            if (image.pixels < begin || image.pixels + image.slicePitch > end) qv_fuzz::Fail("an image outside its block");
        }
    }
    if (qvImage* image = qv_Image_CreateFromDDSMemory("fuzz", data, size)) qv_Image_Release(image);
    return 0;
}
