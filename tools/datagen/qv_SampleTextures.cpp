// The sample textures, drawn procedurally.
#include "tools/datagen/qv_SampleTextures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/texture/qv_Tdx.h"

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

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return false;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::filesystem::path FileOf(const std::string& root, const char* name, const char* extension) {
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return std::filesystem::path(root) / (relative + extension);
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

bool qv_Datagen_WriteSampleTextures(const std::string& dataRoot) {
    const bool img = WriteFile(FileOf(dataRoot, kQvSampleImgName, ".img"), qv_Datagen_SampleImg());
    const bool tdx = WriteFile(FileOf(dataRoot, kQvSampleTdxName, ".tdx"), qv_Datagen_SampleTdx());
    return img && tdx;
}
