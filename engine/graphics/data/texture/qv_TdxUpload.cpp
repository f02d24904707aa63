// Texture upload from TDX data.
#include "engine/graphics/data/texture/qv_TdxUpload.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/graphics/data/texture/qv_TdxFormat.h"
#include "engine/graphics/data/texture/qv_TdxSource.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/memory/qv_ScratchBuffer.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"

namespace {

// A follower image is read from the bytes behind its leader, which may hold a follower of its own: the
// chain a crafted file can ask for is bounded so that the reads never run the stack out.
constexpr int kQvTdxMaxFollowerDepth = 64;
constexpr std::size_t kQvTdxSmallestFollower = 17;  // a header and at least one byte
thread_local int t_followerDepth = 0;


std::uint32_t NextPowerOfTwo(std::uint32_t side) {
    std::uint32_t p = 2;
    while (p < side && p < 0x80000000u) p <<= 1;
    return p;
}

std::uint32_t FullChainLength(std::uint32_t width, std::uint32_t height) {
    std::uint32_t levels = 1;
    for (std::uint32_t side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

// Drops top levels that exceed the image's limits, moving the source past them; the number dropped, or
// -1 when the source runs out. width and height become those of the first kept level.
int DropTopLevels(const qvImage& image, std::uint32_t code, QV::TdxSource& source, std::uint32_t levels,
                  std::uint32_t& width, std::uint32_t& height) {
    if ((image.flagsB & kQvImageB_NonPowerOfTwoOk) || levels == 1) return 0;
    std::uint32_t minimumSide = 1;
    qv_TdxFormat_BlockInfo(code, nullptr, &minimumSide);
    const std::uint32_t shift = image.qualityProfile;
    const std::uint32_t largest = qv_GetMaxTextureDimension();
    const std::uint32_t cap = qv_GetTextureSizeCap();
    auto target = [&](std::uint32_t side) {
        std::uint32_t t = std::max(minimumSide, shift < 32 ? side >> shift : 0u);
        t = std::min(t, largest);
        if (cap != 0 && t >= cap) t = cap;
        return t;
    };
    const std::uint32_t targetWidth = target(width);
    const std::uint32_t targetHeight = target(height);
    int dropped = 0;
    auto skipLevel = [&](std::uint32_t nextWidth, std::uint32_t nextHeight) {
        const std::uint64_t bytes = qv_TdxFormat_LevelSize(code, width, height);
        if (bytes > source.Remaining() || !source.Skip(static_cast<std::size_t>(bytes))) return false;
        width = nextWidth;
        height = nextHeight;
        ++dropped;
        return true;
    };
    if (!(image.flagsD & kQvImageD_NonPowerOfTwo)) {
        while (targetWidth < width && targetHeight < height && levels - static_cast<std::uint32_t>(dropped) > 1)
            if (!skipLevel(std::max(1u, width >> 1), std::max(1u, height >> 1))) return -1;
    } else if (targetWidth < width) {
        while (targetHeight < height && levels - static_cast<std::uint32_t>(dropped) > 1) {
            const std::uint32_t halfWidth = width >> 1;
            const std::uint32_t halfHeight = height >> 1;
            if (halfWidth % 4 != 0 || halfHeight % 4 != 0 || halfWidth == 0 || halfHeight == 0) break;
            if (!skipLevel(halfWidth, halfHeight)) return -1;
        }
    }
    return dropped;
}

// One level of the upload: the source level's size and the texture level's layout in the buffer.
struct LevelLayout {
    std::uint32_t sourceWidth, sourceHeight;  // the data's own size
    std::uint64_t sourceBytes;                // bytes of the level in the source
    std::uint32_t rowPitch, slicePitch;       // of the texture's level, in the hardware format
};

// Reads one level from the source into destination (laid out as layout says), expanding the 16-bit
// codes; rows and levels larger than the data are left as they are (zero).
bool ReadLevel(QV::TdxSource& source, std::uint32_t code, std::uint32_t hardwareFormat, const LevelLayout& layout,
               std::uint8_t* destination, bool padded) {
    const bool expanded = qv_TdxFormat_IsExpanded(code);
    if (!expanded && !padded && layout.sourceBytes == layout.slicePitch)
        return source.Read(destination, layout.slicePitch);
    std::vector<std::uint8_t> level;
    std::vector<std::uint8_t> wide;
    level.resize(static_cast<std::size_t>(layout.sourceBytes));
    if (!source.Read(level.data(), level.size())) return false;
    const std::uint8_t* pixels = level.data();
    if (expanded) {
        const std::uint32_t count = layout.sourceWidth * layout.sourceHeight;
        wide.resize(static_cast<std::size_t>(count) * 4);
        qv_Tdx_ExpandPixels(code, level.data(), count, wide.data());
        pixels = wide.data();
    }
    std::uint32_t sourceRowPitch = 0;
    std::uint32_t sourceSlice = 0;
    if (!qvDXGI_ComputePitch(hardwareFormat, layout.sourceWidth, layout.sourceHeight, &sourceRowPitch, &sourceSlice))
        return false;
    const std::size_t available = expanded ? wide.size() : level.size();
    const std::uint32_t rows = std::min(qvDXGI_RowCount(hardwareFormat, layout.sourceHeight),
                                        layout.rowPitch ? layout.slicePitch / layout.rowPitch : 0u);
    const std::uint32_t rowBytes = std::min(sourceRowPitch, layout.rowPitch);
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::size_t from = static_cast<std::size_t>(row) * sourceRowPitch;
        if (from + rowBytes > available) break;
        std::memcpy(destination + static_cast<std::size_t>(row) * layout.rowPitch, pixels + from, rowBytes);
    }
    return true;
}

bool CreateTexture(qvImage* image, const qvD3D11SubresourceData* levels, std::uint32_t width, std::uint32_t height,
                   std::uint32_t mipCount, bool cube) {
    if (!image) return false;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return false;
    image->sampleCount = 1;
    image->sampleQuality = 0;
    qvD3D11Texture2DDesc desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = mipCount;
    desc.ArraySize = cube ? 6 : 1;
    desc.Format = image->hardwareFormat;
    desc.SampleDesc = {image->sampleCount, image->sampleQuality};
    desc.Usage = QVD3D11_USAGE_IMMUTABLE;
    desc.BindFlags = QVD3D11_BIND_SHADER_RESOURCE;
    desc.MiscFlags = cube ? QVD3D11_RESOURCE_MISC_TEXTURECUBE : 0;
    qvGraphicsLockScope lock;
    qvD3D11Texture2D* texture = nullptr;
    if (qvD3D_Failed(use->GetRenderDevice()->CreateTexture2D(desc, levels, &texture, image->name))) return false;
    qv_GraphicSystem_ReleaseTexture(image->texture, image->name);
    image->texture = texture;
    image->flagsD |= kQvImageD_ShaderView;
    image->flagsA &= static_cast<std::uint8_t>(~kQvImageA_RenderTarget);
    image->viewFormat = image->hardwareFormat;
    return qv_Image_CreateViews(image);
}

// Reads the bytes behind the last level as a second image chained behind the first.
void BuildFollower(qvImage* image, QV::TdxSource& source, std::uint32_t loadFlags) {
    if (source.Remaining() == 0 || t_followerDepth >= kQvTdxMaxFollowerDepth) return;
    std::size_t size = 0;
    bool owned = false;
    const std::uint8_t* rest = source.TakeRest(&size, &owned);
    // Trailing bytes that are no TDX image of this version are left alone: only the leader's own header
    // decides whether a file is too old to read.
    if (rest && size >= kQvTdxSmallestFollower && QV::LittleEndian::ReadU16(rest) == kQvTdxVersion) {
        qvImage* follower = qv_Image_Allocate("multiimage");
        if ((image->flagsB & kQvImageB_NonPowerOfTwoOk) == 0) follower->flagsB |= kQvImageB_NonPowerOfTwoOk;
        follower->qualityProfile = image->qualityProfile;
        ++t_followerDepth;
        const bool read = qv_Tdx_ReadFromMemory(follower, rest, size, loadFlags);
        --t_followerDepth;
        if (read) {
            image->next = follower;
            follower->previous = image;
            image->flagsB |= kQvImageB_Chained;
            follower->flagsB |= kQvImageB_Chained;
        } else {
            qv_Image_Release(follower);
        }
    }
    if (owned) qv_Mem_Free(const_cast<std::uint8_t*>(rest));
}

}  // namespace

void qv_Tdx_ExpandPixels(std::uint32_t code, const std::uint8_t* source, std::uint32_t count, std::uint8_t* out) {
    // Single-precision products, as the original scale factors were applied.
    constexpr float kQvFiveBitScale = 8.225806f;
    constexpr float kQvSixBitScale = 4.047619f;
    for (std::uint32_t i = 0; i < count; ++i, source += 2, out += 4) {
        const std::uint32_t v = static_cast<std::uint32_t>(source[0]) | static_cast<std::uint32_t>(source[1]) << 8;
        switch (code) {
            case kQvTdxFormatR5G6B5: {
                auto scale = [](std::uint32_t value, float factor) {
                    const auto product = static_cast<std::uint32_t>(static_cast<float>(value) * factor);
                    return static_cast<std::uint8_t>(std::min(product, 255u));
                };
                out[0] = scale(v & 31, kQvFiveBitScale);
                out[1] = scale((v >> 5) & 63, kQvSixBitScale);
                out[2] = scale(v >> 11, kQvFiveBitScale);
                out[3] = 255;
                break;
            }
            case kQvTdxFormatA4R4G4B4:
                for (int n = 0; n < 4; ++n) out[n] = static_cast<std::uint8_t>(((v >> (4 * n)) & 0xF) * 17);
                break;
            default:  // A8L8: luminance in the low byte, alpha in the high byte
                out[0] = source[0];
                out[1] = out[2] = out[3] = source[1];
                break;
        }
    }
}

bool qv_Image_CreateTexture2D(qvImage* image, const qvD3D11SubresourceData* levels, std::uint32_t width,
                              std::uint32_t height, std::uint32_t mipCount) {
    return CreateTexture(image, levels, width, height, mipCount, false);
}

bool qv_Image_CreateTextureCube(qvImage* image, const qvD3D11SubresourceData* levels, std::uint32_t width,
                                std::uint32_t height, std::uint32_t mipCount) {
    return CreateTexture(image, levels, width, height, mipCount, true);
}

qvImage* qv_Image_BuildTexFromSource(qvImage* image, const qvTextureHeader& header, QV::TdxSource& source,
                                     std::uint32_t loadFlags) {
    // 1. A CPU-only image gets no texture.
    if (!image || (image->flagsC & kQvImageC_CpuOnly)) return nullptr;
    // 2.-3. Never-drop mark and the non-power-of-two mark.
    const std::uint32_t code = header.formatCode;
    if (code == kQvTdxFormatDX4U) image->flagsB |= kQvImageB_NonPowerOfTwoOk;
    if (!qv_Tdx_IsPowerOfTwoSide(header.width) || !qv_Tdx_IsPowerOfTwoSide(header.height))
        image->flagsD |= kQvImageD_NonPowerOfTwo;
    else
        image->flagsD &= static_cast<std::uint8_t>(~kQvImageD_NonPowerOfTwo);
    // 4. The hardware format.
    const bool srgb = (image->flagsD & kQvImageD_SRGB) != 0;
    image->hardwareFormat = srgb ? qv_TdxFormat_ToHardwareFormatSRGB(code) : qv_TdxFormat_ToHardwareFormat(code);
    if (image->hardwareFormat == 0) {
        qv_Log("TEXTURE ERROR:: cannot figure out hardware format for '%s' (sRGB issues maybe )",
               image->name ? image->name : "Null");
        return nullptr;
    }
    // 5. Levels kept. A level count the sides cannot have is refused before anything is read.
    const bool cube = (header.flags2 & kQvTdxFlags2_Cube) != 0;
    std::uint32_t width = header.width;
    std::uint32_t height = header.height;
    const std::uint32_t levels = header.levels;
    if (levels == 0 || levels > FullChainLength(width, height) || levels > 0xFF || (cube && width != height)) return nullptr;
    image->mipCount = static_cast<std::uint8_t>(levels);
    const int dropped = cube ? 0 : DropTopLevels(*image, code, source, levels, width, height);
    if (dropped < 0) return nullptr;
    const std::uint32_t kept = levels - static_cast<std::uint32_t>(dropped);
    // The image's chain is the texture's: later staging copies match it level for level.
    image->mipCount = static_cast<std::uint8_t>(kept);
    image->width = static_cast<std::int16_t>(width);
    image->height = static_cast<std::int16_t>(height);

    // 6. Devices below level 10_0 take mip chains only on power-of-two sides.
    std::uint32_t textureWidth = width;
    std::uint32_t textureHeight = height;
    {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        const std::uint32_t level = use && use->IsDeviceReady() ? use->GetFeatureLevel() : QVD3D_FEATURE_LEVEL_11_0;
        if (level < QVD3D_FEATURE_LEVEL_10_0 && levels != 1 && (image->flagsD & kQvImageD_NonPowerOfTwo)) {
            textureWidth = NextPowerOfTwo(width);
            textureHeight = NextPowerOfTwo(height);
            image->flagsC |= kQvImageC_RoundedToPow2;
        }
    }
    const bool padded = textureWidth != width || textureHeight != height;

    // 7. The layout of every kept level.
    const std::uint32_t faces = cube ? 6 : 1;
    std::vector<LevelLayout> layouts(kept);
    std::uint64_t faceBytes = 0;
    std::uint64_t sourceBytes = 0;
    for (std::uint32_t level = 0; level < kept; ++level) {
        LevelLayout& l = layouts[level];
        l.sourceWidth = std::max(1u, width >> level);
        l.sourceHeight = std::max(1u, height >> level);
        l.sourceBytes = qv_TdxFormat_LevelSize(code, l.sourceWidth, l.sourceHeight);
        if (!qvDXGI_ComputePitch(image->hardwareFormat, std::max(1u, textureWidth >> level),
                                 std::max(1u, textureHeight >> level), &l.rowPitch, &l.slicePitch))
            return nullptr;
        faceBytes += l.slicePitch;
        sourceBytes += l.sourceBytes;
    }
    // A header that announces more levels than the data hold is refused before any block is taken.
    const std::uint64_t total = faceBytes * faces;
    if (total > 0xFFFFFFFFull || sourceBytes * faces > source.Remaining()) return nullptr;
    image->textureBytes = static_cast<std::uint32_t>(total);

    // 8. Every level of every face into one block.
    QV::CScratchBuffer buffer(static_cast<std::size_t>(total));
    auto* block = static_cast<std::uint8_t*>(buffer.Data());
    if (!block) return nullptr;
    if (padded) std::memset(block, 0, static_cast<std::size_t>(total));
    std::vector<qvD3D11SubresourceData> records(static_cast<std::size_t>(kept) * faces);
    std::size_t offset = 0;
    for (std::uint32_t face = 0; face < faces; ++face) {
        for (std::uint32_t level = 0; level < kept; ++level) {
            const LevelLayout& l = layouts[level];
            if (!ReadLevel(source, code, image->hardwareFormat, l, block + offset, padded)) return nullptr;
            records[face * kept + level] = {block + offset, l.rowPitch, l.slicePitch};
            offset += l.slicePitch;
        }
    }
    QV_ASSERT(offset == total);

    // 9. One device call makes the texture with every level.
    CreateTexture(image, records.data(), textureWidth, textureHeight, kept, cube);
    buffer.Release();

    // 10. Bytes behind the last level: a second image of the same file.
    if (header.flags2 & kQvTdxFlags2_ExtraBlock) BuildFollower(image, source, loadFlags);
    return image;
}

qvImage* qv_Image_BuildTexFromMemory(qvImage* image, const qvTextureHeader& header, QV::TdxMemorySource& source) {
    return qv_Image_BuildTexFromSource(image, header, source, 0);
}
qvImage* qv_Image_BuildTexFromZStream(qvImage* image, const qvTextureHeader& header, QV::TdxStreamSource& source) {
    return qv_Image_BuildTexFromSource(image, header, source, 0);
}
qvImage* qv_Image_BuildTexFromFile(qvImage* image, const qvTextureHeader& header, QV::TdxFileSource& source) {
    return qv_Image_BuildTexFromSource(image, header, source, 0);
}
qvImage* qv_Tdx_BuildFromMemory(const qvTextureHeader& header, qvImage* image, QV::TdxMemorySource& source) {
    return qv_Image_BuildTexFromMemory(image, header, source);
}
qvImage* qv_Tdx_BuildFromZStream(const qvTextureHeader& header, qvImage* image, QV::TdxStreamSource& source) {
    return qv_Image_BuildTexFromZStream(image, header, source);
}
qvImage* qv_Tdx_BuildFromFile(const qvTextureHeader& header, qvImage* image, QV::TdxFileSource& source) {
    return qv_Image_BuildTexFromFile(image, header, source);
}
