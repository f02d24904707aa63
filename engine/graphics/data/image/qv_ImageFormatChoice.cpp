// The device format of an image.
#include "engine/graphics/data/image/qv_ImageFormatChoice.h"

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "platform/d3d11/qvD3D_Types.h"
#include "platform/d3d11/qvDXGI_Formats.h"

namespace {

// Up to two candidates per column, tried in order; 0 ends the list.
struct FormatRow {
    // Compared for equality with the image's format in ChooseUncompressed. A format that has no
    // row here and is not in IsRgbaColour ends with no uncompressed choice.
    std::uint8_t engineFormat;
    // Candidates for the shader view. Rows that name a single format leave the second entry zero,
    // and FirstSupported passes over it.
    std::uint32_t typed[2];
    // Candidates for the texture itself. Where a typeless member is listed it stands before its
    // typed one, so QV_IMAGE_R16F tries R16_TYPELESS and then falls back to R16_FLOAT.
    std::uint32_t typeless[2];
};

// The colour formats of the R8G8B8A8 row take its sRGB member for sRGB images (handled below).
constexpr FormatRow kQvUncompressedFormats[] = {
    {QV_IMAGE_R8_UNORM, {QVDXGI_FORMAT_R8_UNORM}, {QVDXGI_FORMAT_R8_UNORM}},
    {QV_IMAGE_R8G8_UNORM, {QVDXGI_FORMAT_R8G8_UNORM}, {QVDXGI_FORMAT_R8G8_UNORM}},
    {QV_IMAGE_565, {QVDXGI_FORMAT_B5G6R5_UNORM, QVDXGI_FORMAT_R8G8B8A8_UNORM},
     {QVDXGI_FORMAT_B5G6R5_UNORM, QVDXGI_FORMAT_R8G8B8A8_UNORM}},
    {QV_IMAGE_1555, {QVDXGI_FORMAT_B5G5R5A1_UNORM, QVDXGI_FORMAT_R8G8B8A8_UNORM},
     {QVDXGI_FORMAT_B5G5R5A1_UNORM, QVDXGI_FORMAT_R8G8B8A8_UNORM}},
    {QV_IMAGE_ALPHA, {QVDXGI_FORMAT_A8_UNORM}, {QVDXGI_FORMAT_A8_UNORM}},
    {QV_IMAGE_A8, {QVDXGI_FORMAT_A8_UNORM}, {QVDXGI_FORMAT_A8_UNORM}},
    {QV_IMAGE_G16R16, {QVDXGI_FORMAT_R16G16_UNORM}, {QVDXGI_FORMAT_R16G16_UNORM}},
    {QV_IMAGE_G16R16F, {QVDXGI_FORMAT_R16G16_FLOAT}, {QVDXGI_FORMAT_R16G16_FLOAT}},
    {QV_IMAGE_A16B16G16R16, {QVDXGI_FORMAT_R16G16B16A16_UNORM},
     {QVDXGI_FORMAT_R16G16B16A16_TYPELESS, QVDXGI_FORMAT_R16G16B16A16_UNORM}},
    {QV_IMAGE_A16B16G16R16F, {QVDXGI_FORMAT_R16G16B16A16_FLOAT}, {QVDXGI_FORMAT_R16G16B16A16_FLOAT}},
    {QV_IMAGE_R16F, {QVDXGI_FORMAT_R16_FLOAT}, {QVDXGI_FORMAT_R16_TYPELESS, QVDXGI_FORMAT_R16_FLOAT}},
    {QV_IMAGE_R32F, {QVDXGI_FORMAT_R32_FLOAT}, {QVDXGI_FORMAT_R32_FLOAT}},
    {QV_IMAGE_A32B32G32R32F, {QVDXGI_FORMAT_R32G32B32A32_FLOAT},
     {QVDXGI_FORMAT_R32G32B32A32_TYPELESS, QVDXGI_FORMAT_R32G32B32A32_FLOAT}},
    {QV_IMAGE_A2R10G10B10, {QVDXGI_FORMAT_R10G10B10A2_UNORM}, {QVDXGI_FORMAT_R10G10B10A2_UNORM}},
};

// Colour formats kept as 8-bit RGBA when uncompressed.
bool IsRgbaColour(std::uint8_t format) {
    // These formats have no table row: their choice depends on the image's sRGB flag, which a
    // constant row cannot express.
    switch (format) {
        case QV_IMAGE_888: case QV_IMAGE_8888: case QV_IMAGE_A8R8G8B8: case QV_IMAGE_X8R8G8B8:
        case QV_IMAGE_CLUT4: case QV_IMAGE_CLUT8:
            return true;
        default:
            return false;
    }
}

// Colour formats that block compression may hold.
bool IsCompressible(std::uint8_t format) {
    // QV_IMAGE_A8R8G8B8 is not in this list although IsRgbaColour has it, so such an image takes
    // the uncompressed path even when compression is allowed.
    switch (format) {
        case QV_IMAGE_888: case QV_IMAGE_565: case QV_IMAGE_4444: case QV_IMAGE_8888: case QV_IMAGE_1555:
        case QV_IMAGE_332: case QV_IMAGE_X8R8G8B8: case QV_IMAGE_CLUT4: case QV_IMAGE_CLUT8:
            return true;
        default:
            return false;
    }
}

bool IsSrgb(const qvImage* image) { return (image->flagsD & kQvImageD_SRGB) != 0; }

// The order of candidates is the order of preference: QV_IMAGE_565 becomes B5G6R5 where the device
// has every required bit for it, otherwise R8G8B8A8, otherwise 0.
std::uint32_t FirstSupported(const QV::Graphics::RenderDevice* device, const std::uint32_t (&candidates)[2],
                             std::uint32_t required) {
    for (const std::uint32_t format : candidates)
        if (format != 0 && device->CheckFormatSupport(format, required) != 0) return format;
    return 0;
}

std::uint32_t ChooseUncompressed(const QV::Graphics::RenderDevice* device, const qvImage* image, bool typeless,
                                 std::uint32_t required) {
    if (!device || !image) return 0;
    // The typeless argument has no effect in this branch. Texture and view get the same typed
    // format, so the sRGB decision is already fixed in the texture.
    if (IsRgbaColour(image->format)) {
        const std::uint32_t rgba = IsSrgb(image) ? QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB : QVDXGI_FORMAT_R8G8B8A8_UNORM;
        return device->CheckFormatSupport(rgba, required);
    }
    // The first row with a matching format decides. If none of its candidates is supported the
    // result is 0, and later rows are not looked at.
    for (const FormatRow& row : kQvUncompressedFormats)
        if (row.engineFormat == image->format) return FirstSupported(device, typeless ? row.typeless : row.typed, required);
    return 0;
}

std::uint32_t Choose(const QV::Graphics::RenderDevice* device, const qvImage* image, bool noCompression, bool typeless,
                     std::uint32_t required) {
    if (!device || !image) return 0;
    if (!noCompression && !(image->flagsA & kQvImageA_KeepUncompressed)) {
        // A 0 here, for a format without a block format or a device without the support, falls
        // through to the uncompressed choice. A nonzero answer ignores the typeless argument.
        if (const std::uint32_t compressed = qv_Image_ChooseCompressedFormat(device, image, required)) return compressed;
    }
    return ChooseUncompressed(device, image, typeless, required);
}

std::uint32_t KindBit(const qvImage* image) {
    // A kind outside these cases adds no texture bit to the mask instead of reporting an error.
    switch (image->kind) {
        case 1: return QVD3D11_FORMAT_SUPPORT_TEXTURE1D;
        case kQvImageKind2D: return QVD3D11_FORMAT_SUPPORT_TEXTURE2D;
        case 5: return QVD3D11_FORMAT_SUPPORT_TEXTURE3D;
        case kQvImageKindCube: return QVD3D11_FORMAT_SUPPORT_TEXTURECUBE;
        default: return 0;
    }
}

}  // namespace

std::uint32_t qv_Image_ChooseCompressedFormat(const QV::Graphics::RenderDevice* device, const qvImage* image,
                                              std::uint32_t required) {
    if (!device || !image) return 0;
    std::uint32_t format = 0;
    // Tested first because IsCompressible does not list it; the alpha and sRGB flags play no part
    // for normal maps.
    if (image->format == QV_IMAGE_NORMALMAP) {
        format = QVDXGI_FORMAT_BC5_UNORM;
    } else if (IsCompressible(image->format)) {
        // One-bit alpha does not count as real alpha, since BC1 can hold it. An image with both
        // flags set gets BC1, one with only kQvImageA_HasAlpha gets BC3.
        const bool realAlpha = (image->flagsA & kQvImageA_HasAlpha) && !(image->flagsA & kQvImageA_OneBitAlpha);
        if (realAlpha)
            format = IsSrgb(image) ? QVDXGI_FORMAT_BC3_UNORM_SRGB : QVDXGI_FORMAT_BC3_UNORM;
        else
            format = IsSrgb(image) ? QVDXGI_FORMAT_BC1_UNORM_SRGB : QVDXGI_FORMAT_BC1_UNORM;
    }
    // The device's answer is returned as the format itself, so callers read any nonzero value as a
    // DXGI format.
    return format ? device->CheckFormatSupport(format, required) : 0;
}

std::uint32_t qv_Image_ChooseUncompressedFormat(const QV::Graphics::RenderDevice* device, const qvImage* image,
                                                std::uint32_t required) {
    return ChooseUncompressed(device, image, true, required);
}

std::uint32_t qv_Image_ChooseFormat(const QV::Graphics::RenderDevice* device, const qvImage* image, bool noCompression,
                                    std::uint32_t required) {
    return Choose(device, image, noCompression, false, required);
}

std::uint32_t qv_Image_ChooseFormatTypeless(const QV::Graphics::RenderDevice* device, const qvImage* image,
                                            bool noCompression, std::uint32_t required) {
    return Choose(device, image, noCompression, true, required);
}

std::uint32_t qv_Image_BasicFormatSupport(const qvImage* image) {
    if (!image) return 0;
    const bool mips = !(image->flagsB & kQvImageB_NoMips);
    std::uint32_t bits = KindBit(image);
    if (mips) bits |= QVD3D11_FORMAT_SUPPORT_MIP;
    if (image->flagsA & kQvImageA_RenderTarget) {
        // Block formats cannot be rendered to in Direct3D 11, so this bit also steers render
        // targets away from compression and into the uncompressed choice.
        bits |= QVD3D11_FORMAT_SUPPORT_RENDER_TARGET;
        // Goes with the GENERATE_MIPS flag that qv_Image_FinaliseTexture sets under the same two
        // conditions.
        if (mips) bits |= QVD3D11_FORMAT_SUPPORT_MIP_AUTOGEN;
    }
    return bits;
}

std::uint32_t qv_Image_FullFormatSupport(const qvImage* image) {
    // The extra bit makes this mask stricter than the basic one, so a view format can come out as
    // 0 while the texture format is valid. The creating code accepts that only for an image
    // without kQvImageD_ShaderView.
    return image ? qv_Image_BasicFormatSupport(image) | QVD3D11_FORMAT_SUPPORT_SHADER_SAMPLE : 0;
}
