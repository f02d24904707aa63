// The GPU side of images: creation from descriptions and pixels, finalisation (with block compression),
// views, format information, palettes, swaps and releases.
#include "engine/graphics/data/image/qv_ImageGpu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageFormatChoice.h"
#include "engine/graphics/data/image/qv_TextureRole.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "platform/texconv/qvTex_Compress.h"
#include "platform/texconv/qvTex_Texture.h"

namespace {

// The size a finalised texture records: its top level, plus a third for the levels below it.
constexpr double kQvMipChainShare = 1.333333;
// Longer messages are cut to fit, terminator included.
constexpr std::size_t kQvFailureTextSize = 256;
// Palettes have this size whatever count the caller passes, so an 8-bit index stays inside the
// block.
constexpr int kQvPaletteEntries = 256;
// Opaque white, for entries the caller gives no colour for.
constexpr std::uint32_t kQvPaletteFiller = 0xFFFFFFFFu;
// ORed into each given colour, which replaces its top byte with 0xFF and leaves the other three
// bytes alone.
constexpr std::uint32_t kQvOpaque = 0xFF000000u;

// A cube stores six faces per array element, so a cube with arraySize 2 needs 12 slices.
std::uint32_t ArraySlices(const qvImage* image) { return qv_Image_IsCube(image) ? 6u * image->arraySize : image->arraySize; }

// Counts how often the longer side can be halved before it reaches 1, plus the top level: 256 by
// 64 gives 1 + 8 = 9 levels. A side of 1 or 0 gives 1.
std::uint8_t FullChain(int width, int height) {
    std::uint8_t levels = 1;
    for (int side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

// Initial data for every subresource: the image's pixels as the top level of the first slice (QV_IMAGE_888
// widened to four bytes, rows narrower than the device's padded with zeros), zeros for the rest.
class InitialData {
public:
    // False (nothing kept) when the pixels cannot be laid out: a size that does not fit 32 bits.
    bool Build(const qvImage* image, std::uint32_t hardwareFormat, std::uint32_t mips, std::uint32_t slices) {
        const auto width = static_cast<std::uint32_t>(image->width.load());
        const auto height = static_cast<std::uint32_t>(image->height.load());
        std::uint32_t topPitch = 0, topSlice = 0;
        // Fails before anything is allocated when the top level's pitch or slice size cannot be
        // expressed.
        if (!qvDXGI_ComputePitch(hardwareFormat, width, height, &topPitch, &topSlice)) return false;
        const std::uint8_t* pixels = image->cpuPixels;
        std::uint32_t pitch = image->pitch;
        if (image->format == QV_IMAGE_888) {
            const std::uint64_t bytes = std::uint64_t(width) * height * 4;
            // Besides bounding the block, this keeps width * height below 2^30, so the 32-bit loop
            // count below cannot wrap.
            if (bytes > 0xFFFFFFFFull) return false;
            m_top.assign(static_cast<std::size_t>(bytes), 0);
            for (std::uint32_t i = 0, n = width * height; i < n; ++i) {
                // The three source bytes keep their order; only the fourth byte is added, as full
                // alpha.
                std::memcpy(&m_top[std::size_t(i) * 4], pixels + std::size_t(i) * 3, 3);
                m_top[std::size_t(i) * 4 + 3] = 0xFF;
            }
            pixels = m_top.data();
            pitch = width * 4;
        }
        // The device reads topPitch bytes per row: shorter rows are copied into a block of that pitch.
        if (pitch < topPitch) {
            // A separate block is needed because pixels may already point into m_top after the
            // widening above. The swap comes after the copy, and pixels is then pointed at the new
            // storage.
            std::vector<std::uint8_t> padded(std::size_t(topSlice), 0);
            // For block formats a row is a row of 4 by 4 blocks, so a height of 16 gives 4 rows to
            // copy, not 16.
            const std::uint32_t rows = qvDXGI_RowCount(hardwareFormat, height);
            for (std::uint32_t row = 0; row < rows; ++row)
                std::memcpy(&padded[std::size_t(row) * topPitch], pixels + std::size_t(row) * pitch, pitch);
            m_top.swap(padded);
            pixels = m_top.data();
            pitch = topPitch;
        }
        // Only the top level of the first slice has real pixels. The rest share one zero block,
        // which must therefore be as large as the biggest slice of any level.
        std::uint32_t largest = 0;
        m_records.resize(std::size_t(mips) * slices);
        for (std::uint32_t slice = 0; slice < slices; ++slice) {
            for (std::uint32_t mip = 0; mip < mips; ++mip) {
                std::uint32_t rowPitch = 0, slicePitch = 0;
                // Shifting can reach 0 on the shorter side, and a level is at least 1 by 1: for 8
                // by 2, level 2 is 2 by 1.
                qvDXGI_ComputePitch(hardwareFormat, std::max(1u, width >> mip), std::max(1u, height >> mip), &rowPitch,
                                    &slicePitch);
                // The data pointer stays null for now, because the zero block cannot be sized
                // until every level has been measured.
                m_records[qvD3D11_CalcSubresource(mip, slice, mips)] = {nullptr, rowPitch, slicePitch};
                largest = std::max(largest, slicePitch);
            }
        }
        m_zeros.assign(largest, 0);
        for (qvD3D11SubresourceData& record : m_records) record.pSysMem = m_zeros.data();
        // Record 0 is level 0 of slice 0. A source pitch wider than the device needs is passed on
        // unchanged, since the device steps through rows by the pitch given here.
        m_records[0] = {pixels, pitch, pitch * qvDXGI_RowCount(hardwareFormat, height)};
        return true;
    }
    // The records point into this object's vectors or at the image's cpuPixels, so both must stay
    // alive and unchanged until the texture has been created.
    const qvD3D11SubresourceData* Records() const { return m_records.data(); }

private:
    std::vector<std::uint8_t> m_top;
    std::vector<std::uint8_t> m_zeros;
    std::vector<qvD3D11SubresourceData> m_records;
};

void LogFailure(const char* what, const qvImage* image) {
    char text[kQvFailureTextSize];
    // The argument what is a format string with one %s for the image's name. The finished text is
    // then logged through "%s", so a percent sign in a name is not interpreted a second time.
    std::snprintf(text, sizeof text, what, image->name ? image->name : "");
    qv_Log("%s", text);
}

// Moves the staging texture's pixels into the final texture (see qv_Image_FinaliseTexture).
std::shared_ptr<qvTex::ScratchImage> TransferStaging(QV::Graphics::RenderDevice* device, qvImage* image) {
    qvD3D11Texture2DDesc staging{};
    image->staging->GetDesc(&staging);
    auto result = std::make_shared<qvTex::ScratchImage>();
    qvD3D11DeviceContext* context = device->GetImmediateContext();
    // CopyResource cannot turn plain pixels into blocks. A straight copy is therefore taken unless
    // the staging pixels are uncompressed, the final format is a block format and the image does
    // not ask to keep its pixels.
    const bool copyAsIs = (image->flagsA & kQvImageA_KeepUncompressed) || qvDXGI_IsBlockCompressed(staging.Format) ||
                          !qvDXGI_IsBlockCompressed(image->hardwareFormat);
    if (copyAsIs) {
        context->CopyResource(image->texture, image->staging);
        // Captured from the final texture after the copy, so the caller receives the contents the
        // GPU now holds. The staging texture stays on the image in this branch.
        if (qvD3D_Failed(qvTex::CaptureTexture(device->GetDevice(), context, image->texture, *result))) {
            LogFailure("Failed to capture texture: %s", image);
            return {};
        }
        return result;
    }
    qvTex::ScratchImage captured;
    // Compression runs on the CPU: the staging pixels are read into memory first and then encoded
    // to the hardware format chosen during finalisation.
    if (qvD3D_Failed(qvTex::CaptureTexture(device->GetDevice(), context, image->staging, captured))) {
        LogFailure("Failed to capture texture: %s", image);
        return {};
    }
    if (qvD3D_Failed(qvTex::Compress(captured.GetImages(), captured.GetImageCount(), captured.GetMetadata(),
                                     image->hardwareFormat, qvTex::TEX_COMPRESS_DEFAULT, 0.0f, *result))) {
        LogFailure("Failed to compress texture: %s", image);
        return {};
    }
    qvD3D11Texture2D* temporary = nullptr;
    // The compressed result goes through a temporary texture because image->texture already exists
    // and its views refer to it. Replacing the pointer would leave those views on the old texture,
    // so the contents are copied across.
    if (qvD3D_Failed(qvTex::CreateTexture(device->GetDevice(), result->GetImages(), result->GetImageCount(),
                                          result->GetMetadata(), &temporary))) {
        LogFailure("Failed to create texture: %s", image);
        return {};
    }
    context->CopyResource(image->texture, temporary);
    temporary->Release();
    // Released only once the copy has been issued. The failure returns above leave the staging
    // texture, and with it the source pixels, on the image.
    device->ReleaseTexture(image->staging, image->name);
    image->staging = nullptr;
    return result;
}

}  // namespace

int qv_Image_CreateGpuTexture(qvImage* image) {
    // Holds the graphics system in use for the whole function, so the device pointer taken from it
    // stays valid.
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!image || !use || !use->IsDeviceReady()) return kQvImageErrorNoDevice;
    // Only 2D and cube images are created here; the 1D and 3D kinds that the format choice knows
    // are turned away.
    if (image->kind != kQvImageKind2D && !qv_Image_IsCube(image)) return kQvImageErrorNoFormat;
    QV::Graphics::RenderDevice* device = use->GetRenderDevice();

    // 2. Staging images are read back by the CPU, so they are never GPU-only.
    if (image->flagsE & kQvImageE_Staging) image->flagsA &= static_cast<std::uint8_t>(~kQvImageA_GpuOnly);
    // A count of 0 asks for a default: one level without mips, otherwise the full chain. A count
    // set by the caller is kept.
    if (image->mipCount == 0)
        image->mipCount = (image->flagsB & kQvImageB_NoMips) ? 1 : FullChain(image->width, image->height);
    // Must come before the format check below, where this flag turns a missing view format into an
    // error.
    if (image->flagsA & kQvImageA_GpuOnly) image->flagsD |= kQvImageD_ShaderView;
    // A leftover arraySize on an image that is not an array would multiply the slices, so it is
    // reset before ArraySlices is used.
    if (!(image->flagsE & kQvImageE_Array)) image->arraySize = 1;

    // Still held when qv_Image_Finalise is called below, which takes the same lock again, as does
    // qv_Image_CreateViews inside it. The lock must allow nesting on one thread.
    qvGraphicsLockScope lock;
    // 4. Formats: only staging images may be compressed here (their pixels come later).
    const bool noCompression = !(image->flagsE & kQvImageE_Staging) || (image->flagsA & kQvImageA_KeepUncompressed);
    // Two separate queries: the texture needs only the basic support bits, while the view must
    // also be sampled by shaders.
    image->hardwareFormat = qv_Image_ChooseFormatTypeless(device, image, noCompression, qv_Image_BasicFormatSupport(image));
    image->viewFormat = qv_Image_ChooseFormat(device, image, noCompression, qv_Image_FullFormatSupport(image));
    if (!image->hardwareFormat || (!image->viewFormat && (image->flagsD & kQvImageD_ShaderView)))
        return kQvImageErrorNoFormat;

    // Render targets take the same path as GPU-only images: no staging texture, and cpuPixels is
    // not uploaded.
    const bool gpuOnly = (image->flagsA & (kQvImageA_GpuOnly | kQvImageA_RenderTarget)) != 0;
    if (!gpuOnly) {
        // 5.-6. The staging texture, holding the pixels the image has.
        // A side the device refuses fails here, before any pixels are laid out for it.
        const std::uint32_t maxSide = qvD3D11_MaxTextureDimension(device->GetFeatureLevel());
        if (static_cast<std::uint32_t>(image->width.load()) > maxSide ||
            static_cast<std::uint32_t>(image->height.load()) > maxSide)
            return kQvImageErrorCreateFailed;
        // Declared outside the try block because its records are read by the CreateTexture2D call
        // further down.
        InitialData initial;
        try {
            if (image->cpuPixels && !initial.Build(image, image->hardwareFormat, image->mipCount, ArraySlices(image)))
                return kQvImageErrorNoFormat;
        } catch (const std::bad_alloc&) {
            // Laying out the pixels allocates several vectors, and running out of memory there
            // becomes an error code instead of an exception leaving this function.
            return kQvImageErrorOutOfMemory;
        }
        qvD3D11Texture2DDesc desc{};
        desc.Width = static_cast<std::uint32_t>(image->width.load());
        desc.Height = static_cast<std::uint32_t>(image->height.load());
        desc.MipLevels = image->mipCount;
        desc.ArraySize = ArraySlices(image);
        desc.Format = image->hardwareFormat;
        desc.SampleDesc = {image->sampleCount, image->sampleQuality};
        // Direct3D 11 allows no bind flags on a staging texture, so BindFlags stays 0 and the
        // image cannot be drawn with until it is finalised.
        desc.Usage = QVD3D11_USAGE_STAGING;
        desc.CPUAccessFlags = QVD3D11_CPU_ACCESS_READ | QVD3D11_CPU_ACCESS_WRITE;
        if (qvD3D_Failed(device->CreateTexture2D(desc, image->cpuPixels ? initial.Records() : nullptr, &image->staging,
                                                 image->name))) {
            // Other functions take a non-null staging pointer to mean that pixels are waiting, so
            // a failed creation must leave null.
            image->staging = nullptr;
            return kQvImageErrorCreateFailed;
        }
        return 0;
    }
    // 7. Nothing to upload later: the final texture now.
    qv_Image_Finalise(image);
    // qv_Image_Finalise returns nothing, so the outcome is read from the texture pointer.
    return image->texture ? 0 : kQvImageErrorCreateFailed;
}

// The result is non-empty only when staging pixels were transferred. An empty one can mean a
// failure or simply that there was no staging texture, so callers who need to know look at
// image->texture.
std::shared_ptr<qvTex::ScratchImage> qv_Image_FinaliseTexture(qvImage* image) {
    if (!image) return {};
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return {};
    QV::Graphics::RenderDevice* device = use->GetRenderDevice();
    qvGraphicsLockScope lock;
    // Read once, so the block-size tests and the description work with the same values.
    const int width = image->width, height = image->height;
    // 1.-2. Block formats need whole blocks; normal maps compress to two channels.
    if (width % 4 || height % 4) image->flagsA |= kQvImageA_KeepUncompressed;
    if (image->kind != kQvImageKind2D && !qv_Image_IsCube(image)) return {};
    // Runs after the whole-block test so that it can undo a keep-uncompressed flag the image
    // already had. A 256 by 128 normal map loses the flag and becomes QV_IMAGE_NORMALMAP, which
    // selects BC5; a 130 by 128 one keeps both its flag and its format.
    if (qv_Image_GetTextureRole(image) == kQvTextureRoleNormal && width % 4 == 0 && height % 4 == 0) {
        image->flagsA &= static_cast<std::uint8_t>(~kQvImageA_KeepUncompressed);
        image->format = QV_IMAGE_NORMALMAP;
    }

    // 3. The description.
    const bool renderTarget = (image->flagsA & kQvImageA_RenderTarget) != 0;
    const bool noMips = (image->flagsB & kQvImageB_NoMips) != 0;
    // Images that are not render targets always get a shader view; a render target gets one only
    // if the flag was set before.
    if (!renderTarget) image->flagsD |= kQvImageD_ShaderView;
    qvD3D11Texture2DDesc desc{};
    desc.Width = static_cast<std::uint32_t>(width);
    desc.Height = static_cast<std::uint32_t>(height);
    desc.ArraySize = ArraySlices(image);
    // Direct3D 11 allows a multisampled texture one mip level only, whatever mipCount says.
    desc.MipLevels = image->sampleCount > 1 ? 1u : image->mipCount;
    desc.SampleDesc = {image->sampleCount, image->sampleQuality};
    desc.Usage = QVD3D11_USAGE_DEFAULT;
    if (qv_Image_IsCube(image)) desc.MiscFlags |= QVD3D11_RESOURCE_MISC_TEXTURECUBE;
    if (renderTarget) {
        // Automatic mip generation requires both bind flags on the texture, so they are set
        // together even when no shader view is wanted.
        desc.BindFlags |= QVD3D11_BIND_SHADER_RESOURCE | QVD3D11_BIND_RENDER_TARGET;
        if (!noMips) desc.MiscFlags |= QVD3D11_RESOURCE_MISC_GENERATE_MIPS;
    }
    if (image->flagsD & kQvImageD_ShaderView) desc.BindFlags |= QVD3D11_BIND_SHADER_RESOURCE;
    const bool keep = (image->flagsA & kQvImageA_KeepUncompressed) != 0;
    // Chosen again here because the flag and format changes above can lead to another answer than
    // the one found at creation.
    const std::uint32_t hardware = qv_Image_ChooseFormatTypeless(device, image, keep, qv_Image_BasicFormatSupport(image));
    const std::uint32_t view = qv_Image_ChooseFormat(device, image, keep, qv_Image_FullFormatSupport(image));
    if (!hardware || (!view && (image->flagsD & kQvImageD_ShaderView))) return {};
    // Stored only after both choices have been accepted, so a failure leaves the image's recorded
    // formats as they were.
    image->hardwareFormat = hardware;
    image->viewFormat = view;
    desc.Format = hardware;

    // 4. The final texture, its recorded size and its views.
    qvD3D11Texture2D* texture = nullptr;
    if (qvD3D_Failed(device->CreateTexture2D(desc, nullptr, &texture, image->name))) return {};
    // The old texture goes only once its replacement exists; a failed creation keeps it in place.
    qv_GraphicSystem_ReleaseTexture(image->texture, image->name);
    image->texture = texture;
    std::size_t rowPitch = 0, slicePitch = 0;
    // An estimate, since the lower levels of a full chain add about a third. A 256 by 256 level at
    // 4 bytes per pixel is 262144 bytes and is recorded as 349525 with mips.
    if (!qvD3D_Failed(qvTex::ComputePitch(hardware, desc.Width, desc.Height, rowPitch, slicePitch)))
        image->textureBytes = static_cast<std::uint32_t>(desc.MipLevels > 1 ? double(slicePitch) * kQvMipChainShare
                                                                            : double(slicePitch));
    // Reads the hardwareFormat stored above. The views that follow need the new texture and
    // viewFormat, so neither call can move up.
    qv_Image_UpdateFormatInfo(image);
    qv_Image_CreateViews(image);

    // 5. The pixels waiting in the staging texture.
    if (!image->staging) return {};
    // Last, because the transfer copies into image->texture and compares the staging format with
    // image->hardwareFormat.
    return TransferStaging(device, image);
}

void qv_Image_Finalise(qvImage* image) { (void)qv_Image_FinaliseTexture(image); }

int qv_Image_CreateStagingCopy(qvImage* image) {
    // An existing staging texture counts as success and is left alone.
    if (!image || image->staging) return 0;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return kQvImageErrorCreateFailed;
    qvD3D11Texture2DDesc desc{};
    desc.Width = static_cast<std::uint32_t>(image->width.load());
    desc.Height = static_cast<std::uint32_t>(image->height.load());
    desc.MipLevels = image->mipCount;
    desc.ArraySize = qv_Image_IsCube(image) ? 6u : 1u;
    // Uses the format recorded by an earlier creation or finalisation, so one of those must have
    // run. Only an empty texture is made here: nothing is copied from image->texture.
    desc.Format = image->hardwareFormat;
    desc.SampleDesc = {image->sampleCount, image->sampleQuality};
    desc.Usage = QVD3D11_USAGE_STAGING;
    desc.CPUAccessFlags = QVD3D11_CPU_ACCESS_READ | QVD3D11_CPU_ACCESS_WRITE;
    qvGraphicsLockScope lock;
    if (qvD3D_Failed(use->GetRenderDevice()->CreateTexture2D(desc, nullptr, &image->staging, image->name))) {
        image->staging = nullptr;
        return kQvImageErrorCreateFailed;
    }
    return 0;
}

void qv_Image_SwapGpuResources(qvImage* image, qvImage* other) {
    // Swapping an image with itself is a no-op and returns before the lock is taken.
    if (!image || !other || image == other) return;
    qvGraphicsLockScope lock;
    // One lock covers the whole exchange, so other holders of it cannot see half of it done.
    // Dimensions, mipCount and flags are not exchanged.
    image->SwapView(*other);
    std::swap(image->texture, other->texture);
    std::swap(image->staging, other->staging);
    std::swap(image->renderTargetViews, other->renderTargetViews);
    std::swap(image->subresourceViews, other->subresourceViews);
    std::swap(image->hardwareFormat, other->hardwareFormat);
    std::swap(image->viewFormat, other->viewFormat);
    std::swap(image->palette, other->palette);
}

int qv_Image_SetPalette(qvImage* image, const std::uint32_t* colours, int count) {
    if (!image) return 0;
    if (!image->palette) {
        // Allocated on first use and reused by later calls, until qv_Image_ReleaseGpuResources
        // frees it and sets the pointer to null.
        image->palette = static_cast<std::uint32_t*>(qv_Mem_Alloc(kQvPaletteEntries * sizeof(std::uint32_t), 0));
        if (!image->palette) return 0;
    }
    // With count 16, entries 0 to 15 take the given colours with alpha forced to 255, and 16 to
    // 255 become filler. Null colours make the whole palette filler, and colours past 256 are
    // ignored.
    for (int i = 0; i < kQvPaletteEntries; ++i)
        image->palette[i] = (colours && i < count) ? (colours[i] | kQvOpaque) : kQvPaletteFiller;
    // Must follow the loop, which makes every entry opaque; entry 0 is the transparent colour for
    // one-bit alpha.
    if (image->flagsA & kQvImageA_OneBitAlpha) image->palette[0] = 0;
    return 0;
}

bool qv_Image_IsCpuReadableTexture(const qvImage* image) {
    if (!image || image->kind != kQvImageKind2D) return false;
    // The staging texture is preferred. The final texture is looked at only when there is none,
    // and the usage test below rejects it if it was made with default usage.
    qvD3D11Texture2D* texture = image->staging ? image->staging : image->texture;
    if (!texture) return false;
    qvD3D11Texture2DDesc desc{};
    texture->GetDesc(&desc);
    // The last test is a range over the DXGI numbering, so formats numbered between the two named
    // ones pass as well.
    const bool readable = desc.Format == QVDXGI_FORMAT_R8G8B8A8_UNORM || desc.Format == QVDXGI_FORMAT_A8_UNORM ||
                          (desc.Format >= QVDXGI_FORMAT_B5G6R5_UNORM && desc.Format <= QVDXGI_FORMAT_B8G8R8X8_UNORM);
    return desc.Usage == QVD3D11_USAGE_STAGING && readable;
}

void qv_Image_AfterTextureCreated(qvImage* image) { qv_Image_UpdateFormatInfo(image); }

std::uint8_t qv_HardwareFormat_ToImageFormat(std::uint32_t f) {
    // Members of one format family share an engine format: 27, 28 and 29 all give
    // QV_IMAGE_A8B8G8R8, so the mapping cannot be reversed.
    if (f == 9 || (f >= 11 && f <= 14)) return QV_IMAGE_A16B16G16R16;
    if (f == 10) return QV_IMAGE_A16B16G16R16F;
    if (f >= 27 && f <= 29) return QV_IMAGE_A8B8G8R8;
    if (f == 33 || (f >= 35 && f <= 37)) return QV_IMAGE_G16R16;
    if (f == 34) return QV_IMAGE_G16R16F;
    if (f == 49) return QV_IMAGE_R8G8_UNORM;
    if (f == 61 || f == 80) return QV_IMAGE_R8_UNORM;
    if (f == 65) return QV_IMAGE_A8;
    if (f >= 70 && f <= 72) return QV_IMAGE_DXT1;
    if (f >= 73 && f <= 75) return QV_IMAGE_DXT2;
    if (f >= 76 && f <= 78) return QV_IMAGE_DXT5;
    if (f == 82 || f == 83) return QV_IMAGE_NORMALMAP;
    if (f == 85) return QV_IMAGE_R5G6B5;
    if (f == 86) return QV_IMAGE_A1R5G5B5;
    if (f == 87 || f == 90 || f == 91) return QV_IMAGE_A8R8G8B8;
    if (f == 88 || f == 92 || f == 93) return QV_IMAGE_X8R8G8B8;
    // Reached by any number outside the tests above, such as 2.
    return QV_IMAGE_ILLEGAL;
}

std::uint32_t qv_Image_UpdateFormatInfo(qvImage* image) {
    if (!image) return 0;
    const std::uint32_t f = image->hardwareFormat;
    image->hardwareEngineFormat = qv_HardwareFormat_ToImageFormat(f);
    // The flag is cleared as well as set, so an image whose format has changed from block to plain
    // does not keep an outdated flag.
    if ((f >= 70 && f <= 84) || (f >= 94 && f <= 99))
        image->flagsA |= kQvImageA_BlockCompressed;
    else
        image->flagsA &= static_cast<std::uint8_t>(~kQvImageA_BlockCompressed);
    // Integer division, so a format of 4 bits per pixel gives 0 and one of 8 bits gives 1. Code
    // that multiplies by this value must allow for 0.
    image->bytesPerPixel = static_cast<std::uint8_t>(qvDXGI_BitsPerPixel(f) / 8);
    return image->bytesPerPixel;
}

bool qv_Image_CreateViews(qvImage* image) {
    if (!image || !image->texture) return false;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return false;
    QV::Graphics::RenderDevice* device = use->GetRenderDevice();
    qvGraphicsLockScope lock;
    const bool shaderViews = (image->flagsD & kQvImageD_ShaderView) != 0;
    const bool renderTarget = (image->flagsA & kQvImageA_RenderTarget) != 0;
    const bool array = (image->flagsE & kQvImageE_Array) != 0;
    const bool cube = image->kind == kQvImageKindCube;
    const bool multisampled = image->sampleCount > 1;
    qvD3D11Texture2DDesc t{};
    // The level count is taken from the texture itself because it can differ from image->mipCount:
    // a multisampled texture was created with a single level.
    image->texture->GetDesc(&t);
    bool all = true;

    if (shaderViews) {
        qvD3D11ViewDesc desc{};
        // The typed member chosen for the view; the texture's own format may be typeless, which a
        // shader view cannot use.
        desc.Format = image->viewFormat;
        if (cube) {
            desc.ViewDimension = array ? QVD3D11_SRV_DIMENSION_TEXTURECUBEARRAY : QVD3D11_SRV_DIMENSION_TEXTURECUBE;
            desc.ArraySize = array ? image->arraySize : 1;
        } else if (image->kind == kQvImageKind2D) {
            desc.ViewDimension = multisampled ? (array ? QVD3D11_SRV_DIMENSION_TEXTURE2DMSARRAY : QVD3D11_SRV_DIMENSION_TEXTURE2DMS)
                                              : (array ? QVD3D11_SRV_DIMENSION_TEXTURE2DARRAY : QVD3D11_SRV_DIMENSION_TEXTURE2D);
            desc.ArraySize = array ? image->arraySize : 1;
        } else {
            return false;
        }
        desc.MostDetailedMip = 0;
        desc.MipLevels = t.MipLevels;
        qvD3D11ShaderResourceView* view = device->CreateShaderResourceView(image->texture, &desc);
        // Without the main view nothing else is built, whereas a failure in the loops below only
        // turns the result false and the loops go on.
        if (!view) return false;
        image->SetView(view);
        view->Release();  // the image's own reference stays
    }
    if (renderTarget) {
        const std::uint32_t slices = array ? image->arraySize : 1;
        for (std::uint32_t slice = 0; slice < slices; ++slice) {
            for (std::uint32_t mip = 0; mip < t.MipLevels; ++mip) {
                qvD3D11ViewDesc desc{};
                desc.Format = t.Format;
                desc.ViewDimension = multisampled ? (array ? QVD3D11_RTV_DIMENSION_TEXTURE2DMSARRAY : QVD3D11_RTV_DIMENSION_TEXTURE2DMS)
                                                  : (array ? QVD3D11_RTV_DIMENSION_TEXTURE2DARRAY : QVD3D11_RTV_DIMENSION_TEXTURE2D);
                desc.MostDetailedMip = mip;
                desc.MipLevels = 1;
                desc.FirstArraySlice = slice;
                desc.ArraySize = 1;
                qvD3D11RenderTargetView* view = device->CreateRenderTargetView(image->texture, &desc);
                all &= view != nullptr;
                // Stored even when null, so positions stay regular: slice * MipLevels + mip, for
                // example 1 * 3 + 2 = 5 for level 2 of slice 1 with three levels. The release code
                // checks each entry for null.
                image->renderTargetViews.push_back(view);
            }
        }
    }
    // An image that is both rendered to and sampled also gets shader views limited to one level
    // each, next to the main view over all levels.
    if (shaderViews && renderTarget) {
        const std::uint32_t slices = array ? image->arraySize : 1;
        for (std::uint32_t slice = 0; slice < slices; ++slice) {
            for (std::uint32_t mip = 0; mip < t.MipLevels; ++mip) {
                qvD3D11ViewDesc desc{};
                desc.Format = image->viewFormat;
                desc.MostDetailedMip = mip;
                desc.MipLevels = 1;
                if (cube) {
                    desc.ViewDimension = QVD3D11_SRV_DIMENSION_TEXTURECUBE;
                } else if (array) {
                    desc.ViewDimension = multisampled ? QVD3D11_SRV_DIMENSION_TEXTURE2DMSARRAY : QVD3D11_SRV_DIMENSION_TEXTURE2DARRAY;
                    desc.FirstArraySlice = slice;
                    desc.ArraySize = 1;
                } else {
                    desc.ViewDimension = multisampled ? QVD3D11_SRV_DIMENSION_TEXTURE2DMS : QVD3D11_SRV_DIMENSION_TEXTURE2D;
                }
                qvD3D11ShaderResourceView* view = device->CreateShaderResourceView(image->texture, &desc);
                all &= view != nullptr;
                // The wrapper is added even for a null view, which keeps the list in step with the
                // loops. The list owns it until qv_Image_ReleaseGpu releases it.
                image->subresourceViews.push_back(new QV::Graphics::GpuResource(view));
                if (view) view->Release();
            }
        }
    }
    return all;
}

void qv_Image_ReleaseGpu(qvImage* image) {
    if (!image) return;
    {
        qvGraphicsLockScope lock;
        image->SetView(nullptr);
        // No null check is needed, since every entry is a wrapper allocated in
        // qv_Image_CreateViews, even where its view failed.
        for (QV::Graphics::GpuResource* view : image->subresourceViews) view->Release();
        image->subresourceViews.clear();
    }
    // Frees the textures, palette and render-target views. Calling it on its own leaves the shader
    // view and the subresource views on the image.
    qv_Image_ReleaseGpuResources(image);
}

void qv_Image_ReleaseGpuResources(qvImage* image) {
    if (!image) return;
    qvGraphicsLockScope lock;
    // A locked GPU image's pixel pointer is the staging texture's memory, which goes with it.
    if ((image->flagsA & kQvImageA_Locked) && !(image->flagsC & kQvImageC_CpuOnly)) {
        // The pointer is dropped and not freed, because the memory belongs to the staging texture.
        // A locked CPU-only image keeps its pixels.
        image->flagsA &= static_cast<std::uint8_t>(~kQvImageA_Locked);
        image->cpuPixels = nullptr;
    }
    // A released texture must not stay bound or cached as a target: the display's command processor
    // forgets it before it goes.
    if (qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance()); use) {
        // If the graphics system is gone, or the display has no command processor, there is
        // nothing to unbind and the release below still goes ahead.
        if (QV::Graphics::CommandProcessor* processor = use->GetDisplayTarget().GetCommandProcessor()) {
            processor->UnbindResource(image);
            processor->ForgetRenderTargetsOf(image);
        }
    }
    qv_GraphicSystem_ReleaseTexture(image->texture, image->name);
    qv_GraphicSystem_ReleaseTexture(image->staging, image->name);
    // Cleared at once, so a second call or a later finalisation does not release the same textures
    // again.
    image->texture = nullptr;
    image->staging = nullptr;
    qv_Mem_Free(image->palette);
    // The null pointer makes the next qv_Image_SetPalette allocate a new block.
    image->palette = nullptr;
    for (qvD3D11RenderTargetView* view : image->renderTargetViews)
        if (view) view->Release();
    image->renderTargetViews.clear();
}

void qv_Image_ReleaseStagingTexture(qvImage* image) {
    // A repeated call finds no staging texture and does nothing; the final texture and its views
    // are not touched.
    if (!image || !image->staging) return;
    qvGraphicsLockScope lock;
    qv_GraphicSystem_ReleaseTexture(image->staging, image->name);
    image->staging = nullptr;
}
