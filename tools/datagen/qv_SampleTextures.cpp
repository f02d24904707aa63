// The sample textures, drawn procedurally.
#include "tools/datagen/qv_SampleTextures.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/system/memory/qv_Memory.h"
#include "tools/datagen/qv_DatagenFiles.h"

namespace {

// The TDX format code of 32-bit pixels stored B, G, R, A.
constexpr std::uint32_t kQvTdxFormatA8R8G8B8 = 21;
constexpr int kQvCheckerSquare = 8;

void PutBgra(std::uint8_t* at, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    at[0] = b;
    at[1] = g;
    at[2] = r;
    at[3] = a;
}

}  // namespace

std::vector<std::uint8_t> qv_Datagen_SampleImg() {
    qvImage* image = qv_Image_Create(kQvSampleImgSide, kQvSampleImgSide, QV_IMAGE_8888, kQvImageCreate_CpuOnly,
                                     "sample_checker", nullptr);
    if (!image || !image->cpuPixels) {
        if (image) qv_Image_Release(image);
        return {};
    }
    for (int y = 0; y < kQvSampleImgSide; ++y) {
        std::uint8_t* row = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        for (int x = 0; x < kQvSampleImgSide; ++x) {
            const bool light = ((x / kQvCheckerSquare) + (y / kQvCheckerSquare)) % 2 == 0;
            const auto shade = static_cast<std::uint8_t>((x + y) * 255 / (2 * (kQvSampleImgSide - 1)));
            const auto alpha = static_cast<std::uint8_t>(255 - y * 2);
            PutBgra(row + x * 4, light ? 255 : shade, light ? shade : 32, light ? 64 : 200, alpha);
        }
    }
    image->flagsA |= kQvImageA_HasAlpha;
    std::vector<std::uint8_t> bytes = qv_Img_SerialiseImage(image);
    qv_Image_Release(image);
    return bytes;
}

std::vector<std::uint8_t> qv_Datagen_SampleTdx() {
    std::vector<std::uint8_t> bytes(kQvTdxHeaderSize);
    const qvTextureHeader header{kQvTdxVersion, kQvSampleTdxSide, kQvSampleTdxSide, kQvSampleTdxLevels, 0, 0, 0,
                                 kQvTdxFormatA8R8G8B8};
    qv_Tdx_WriteHeader(header, bytes.data());
    for (int level = 0; level < kQvSampleTdxLevels; ++level) {
        const int side = std::max(1, kQvSampleTdxSide >> level);
        const auto tint = static_cast<std::uint8_t>(40 * level);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Lines every fourth texel of the top level, at the same places on the smaller levels.
                const int spacing = std::max(1, 4 >> level);
                const bool line = x % spacing == 0 || y % spacing == 0;
                std::uint8_t texel[4];
                PutBgra(texel, line ? 255 : tint, line ? 255 : 96, line ? 255 : static_cast<std::uint8_t>(255 - tint), 255);
                bytes.insert(bytes.end(), texel, texel + 4);
            }
        }
    }
    return bytes;
}

std::vector<std::uint8_t> qv_Datagen_SampleFont() {
    qvImage* image = qv_Image_Create(kQvDefaultFontWidth, kQvDefaultFontHeight, QV_IMAGE_8888, kQvImageCreate_CpuOnly,
                                     "sample_font", nullptr);
    if (!image || !image->cpuPixels) {
        if (image) qv_Image_Release(image);
        return {};
    }
    const std::uint32_t* bitmap = qv_DefaultFont_Bitmap();
    constexpr int kWordsPerRow = kQvDefaultFontWidth / 32;
    for (int y = 0; y < kQvDefaultFontHeight; ++y) {
        std::uint8_t* row = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        for (int x = 0; x < kQvDefaultFontWidth; ++x) {
            const bool set = (bitmap[y * kWordsPerRow + x / 32] >> (x % 32)) & 1u;
            const std::uint8_t value = set ? 255 : 0;
            PutBgra(row + x * 4, value, value, value, value);
        }
    }
    image->flagsA |= kQvImageA_HasAlpha;
    std::size_t size = 0;
    const std::uint8_t* block = qv_DefaultFont_Data(&size);
    image->extra = qv_Mem_Alloc(size, 0);
    std::vector<std::uint8_t> bytes;
    if (image->extra) {
        std::memcpy(image->extra, block, size);
        image->extraSize = static_cast<std::int32_t>(size);
        bytes = qv_Img_SerialiseImage(image);
    }
    qv_Image_Release(image);
    return bytes;
}

std::vector<std::uint8_t> qv_Datagen_SampleSmoke() {
    qvImage* image = qv_Image_Create(kQvSampleSmokeSide, kQvSampleSmokeSide, QV_IMAGE_8888, kQvImageCreate_CpuOnly,
                                     "sample_smoke", nullptr);
    if (!image || !image->cpuPixels) {
        if (image) qv_Image_Release(image);
        return {};
    }
    constexpr float kHalf = kQvSampleSmokeSide * 0.5f;
    for (int y = 0; y < kQvSampleSmokeSide; ++y) {
        std::uint8_t* row = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        for (int x = 0; x < kQvSampleSmokeSide; ++x) {
            // The squared distance from the middle over the inscribed circle's, falling off as (1 - d)^2.
            const float dx = (static_cast<float>(x) + 0.5f - kHalf) / kHalf;
            const float dy = (static_cast<float>(y) + 0.5f - kHalf) / kHalf;
            const float d = std::min(1.0f, dx * dx + dy * dy);
            const auto alpha = static_cast<std::uint8_t>(255.0f * (1.0f - d) * (1.0f - d) + 0.5f);
            PutBgra(row + x * 4, 255, 255, 255, alpha);
        }
    }
    image->flagsA |= kQvImageA_HasAlpha;
    std::vector<std::uint8_t> bytes = qv_Img_SerialiseImage(image);
    qv_Image_Release(image);
    return bytes;
}

bool qv_Datagen_WriteSampleTextures(const std::string& dataRoot) {
    const bool img = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleImgName, ".img"), qv_Datagen_SampleImg());
    const bool tdx = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleTdxName, ".tdx"), qv_Datagen_SampleTdx());
    const bool font = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleFontName, ".img"), qv_Datagen_SampleFont());
    const bool smoke =
        qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleSmokeName, ".img"), qv_Datagen_SampleSmoke());
    return img && tdx && font && smoke;
}
