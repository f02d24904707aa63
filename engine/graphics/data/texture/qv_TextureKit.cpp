// Placeholder textures and images from DDS data.
#include "engine/graphics/data/texture/qv_TextureKit.h"

#include <cstring>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/texture/qv_TdxUpload.h"
#include "engine/system/diag/qv_Log.h"
#include "platform/d3d11/qvDXGI_Formats.h"
#include "platform/texconv/qvTex_DDS.h"
#include "platform/texconv/qvTex_ScratchImage.h"

namespace {

// Row length and row count of the placeholders. It also sizes the scratch image and the fill loop,
// which together handle 4 * 4 = 16 pixels, or 64 bytes.
constexpr std::size_t kQvPlaceholderSide = 4;
// 0x55 is 85, and 85 / 255 is one third, so a sampler reads an even grey of about 0.333 with alpha
// 1.
constexpr std::uint8_t kQvSpecularPixel[4] = {0x55, 0x55, 0x55, 0xFF};
// With the usual decoding of a normal, value * 2 - 1, 0x80 gives 128 / 255 * 2 - 1, about 0.004,
// and 0xFF gives 1: a normal pointing almost straight out of the surface.
constexpr std::uint8_t kQvNormalPixel[4] = {0x80, 0x80, 0xFF, 0x00};

}  // namespace

// The role is checked before the image is touched, so a wrong role leaves it unchanged. A later
// null return does not undo the fields already written.
qvImage* qv_Image_CreatePlaceholderTexture(qvImage* image, int role) {
    if (!image || (role != kQvTextureRoleSpecular && role != kQvTextureRoleNormal)) return nullptr;
    image->width = kQvPlaceholderSide;
    image->height = kQvPlaceholderSide;
    image->mipCount = 1;
    image->format = QV_IMAGE_8888;
    // Must be set before the texture is made, because the creation call takes the format from the
    // image.
    image->hardwareFormat = QVDXGI_FORMAT_R8G8B8A8_UNORM;
    image->sampleCount = 1;
    image->flagsD &= static_cast<std::uint8_t>(~kQvImageD_SRGB);
    image->flagsA |= kQvImageA_KeepUncompressed;
    image->flagsB |= kQvImageB_FromTdx;
    image->kind = kQvImageKind2D;
    qvTex::ScratchImage scratch;
    if (qvD3D_Failed(scratch.Initialize2D(QVDXGI_FORMAT_R8G8B8A8_UNORM, kQvPlaceholderSide, kQvPlaceholderSide, 1, 1)))
        return nullptr;
    const std::uint8_t* pixel = role == kQvTextureRoleSpecular ? kQvSpecularPixel : kQvNormalPixel;
    // Writes the pixels as one unbroken run, which relies on rows without padding: 4 pixels * 4
    // bytes = 16 bytes a row, the last pixel at bytes 60 to 63.
    for (std::size_t i = 0; i < kQvPlaceholderSide * kQvPlaceholderSide; ++i) std::memcpy(scratch.GetPixels() + i * 4, pixel, 4);
    const qvTex::Image* top = scratch.GetImage(0, 0, 0);
    // The record only points into the scratch image, which therefore has to stay alive until the
    // texture has been created from it.
    const qvD3D11SubresourceData level{top->pixels, static_cast<std::uint32_t>(top->rowPitch),
                                       static_cast<std::uint32_t>(top->slicePitch)};
    if (!qv_Image_CreateTexture2D(image, &level, kQvPlaceholderSide, kQvPlaceholderSide, 1)) return nullptr;
    qv_Image_UpdateFormatInfo(image);
    return image;
}

qvImage* qv_Image_CreateFromDDSMemory(const char* name, const void* data, std::size_t size) {
    qvTex::ScratchImage scratch;
    if (qvD3D_Failed(qvTex::LoadFromDDSMemory(data, size, qvTex::DDS_FLAGS_NONE, nullptr, scratch))) return nullptr;
    return qv_Image_CreateFromScratchImage(name, scratch);
}

qvImage* qv_Image_CreateFromScratchImage(const char* name, const qvTex::ScratchImage& scratch) {
    const qvTex::TexMetadata& metadata = scratch.GetMetadata();
    // Tested before the allocation, so an empty scratch image returns null without leaving a new
    // image behind.
    if (!scratch.GetImages()) return nullptr;
    qvImage* image = qv_Image_Allocate(name);
    image->hardwareFormat = metadata.format;
    if (!metadata.IsCubemap()) {
        // Only cube maps are uploaded on this path; other pictures come as images without texture.
        image->kind = kQvImageKind2D;
        qv_Log("DDS image '%s' is not a cube map: it gets no texture", name ? name : "Null");
        return image;
    }
    const std::size_t mips = metadata.mipLevels;
    // One record per face and level; a cube with 3 levels needs 18.
    std::vector<qvD3D11SubresourceData> records(6 * mips);
    for (std::size_t face = 0; face < 6; ++face) {
        for (std::size_t level = 0; level < mips; ++level) {
            // The pictures lie face after face, each with its whole level chain: with 3 levels,
            // level 1 of face 2 is at 1 + 3 * 2 = 7. The records keep that order, as the cube
            // upload expects.
            const qvTex::Image& source = scratch.GetImages()[level + mips * face];
            records[face * mips + level] = {source.pixels, static_cast<std::uint32_t>(source.rowPitch),
                                            static_cast<std::uint32_t>(source.slicePitch)};
        }
    }
    image->width = static_cast<std::int16_t>(metadata.width);
    image->height = static_cast<std::int16_t>(metadata.height);
    image->mipCount = static_cast<std::uint8_t>(mips);
    image->arraySize = 1;
    image->kind = kQvImageKindCube;
    qv_Image_CreateTextureCube(image, records.data(), static_cast<std::uint32_t>(metadata.width),
                               static_cast<std::uint32_t>(metadata.height), static_cast<std::uint32_t>(mips));
    qv_Image_UpdateFormatInfo(image);
    return image;
}
