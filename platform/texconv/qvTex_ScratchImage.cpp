// The texture kit's scratch image and pitch rules.
#include "platform/texconv/qvTex_ScratchImage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/d3d11/qvDXGI_FormatInfo.h"

namespace qvTex {

namespace {

// The largest texture the device takes, the most items of an array, and the most bytes a set may hold
// (its images' offsets and pitches are 32-bit).
constexpr std::size_t kQvTexMaxSide = 16384;
constexpr std::size_t kQvTexMaxArraySize = 2048;
constexpr std::size_t kQvTexMaxBytes = 0xFFFFFFFFu;

// Halves the longer side, rounding down, until it reaches 1: 16x4 goes 16, 8, 4, 2, 1 and gives 5
// levels. A side of 0 would still count as one level, so ComputeScratchSize rejects zero sides
// before calling this.
std::size_t FullChainLength(std::size_t width, std::size_t height) {
    std::size_t levels = 1;
    for (std::size_t side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

}  // namespace

qvHRESULT ComputePitch(std::uint32_t format, std::size_t width, std::size_t height, std::size_t& rowPitch,
                       std::size_t& slicePitch) {
    // Checked before the casts below, which would otherwise wrap a huge size into a small one that
    // looks valid.
    if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu) return QV_E_INVALIDARG;
    std::uint32_t row = 0;
    std::uint32_t slice = 0;
    if (!qvDXGI_ComputePitch(format, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), &row, &slice))
        return QV_E_INVALIDARG;
    // The outputs are written only on success; after a failure the caller's values are unchanged.
    rowPitch = row;
    slicePitch = slice;
    return QV_S_OK;
}

ScratchImage::ScratchImage(ScratchImage&& other) noexcept { *this = std::move(other); }

ScratchImage& ScratchImage::operator=(ScratchImage&& other) noexcept {
    // Without this test a self-move would keep the blocks but clear the metadata and counts that
    // describe them.
    if (this == &other) return *this;
    m_metadata = other.m_metadata;
    m_images = std::move(other.m_images);
    m_imageCount = other.m_imageCount;
    // Moving the pointer does not move the block itself, so the pixel pointers held by the images
    // stay valid.
    m_pixels = std::move(other.m_pixels);
    m_size = other.m_size;
    // The moved-from pointers become null by themselves, but the plain fields must be cleared by
    // hand for the source to read as empty.
    other.m_metadata = TexMetadata{};
    other.m_imageCount = 0;
    other.m_size = 0;
    return *this;
}

void ScratchImage::Release() {
    m_images.reset();
    m_pixels.reset();
    m_imageCount = 0;
    m_size = 0;
    m_metadata = TexMetadata{};
}

qvHRESULT ComputeScratchSize(const TexMetadata& metadata, std::size_t& pixelBytes, std::size_t* mipLevels) {
    if (metadata.dimension != TEX_DIMENSION_TEXTURE2D || metadata.depth != 1) return QV_E_INVALIDARG;
    if (!qvDXGI_IsKnown(metadata.format) || metadata.width == 0 || metadata.height == 0 ||
        metadata.width > kQvTexMaxSide || metadata.height > kQvTexMaxSide || metadata.arraySize == 0 ||
        metadata.arraySize > kQvTexMaxArraySize)
        return QV_E_INVALIDARG;
    if (metadata.IsCubemap() && metadata.arraySize % 6 != 0) return QV_E_INVALIDARG;
    const std::size_t chain = FullChainLength(metadata.width, metadata.height);
    // A request of 0 levels is resolved here; mipLevels hands the real count back so that
    // Initialize need not derive it again.
    const std::size_t mips = metadata.mipLevels ? metadata.mipLevels : chain;
    if (mips > chain) return QV_E_INVALIDARG;
    // Every item has the same chain: one chain's bytes times the items.
    std::size_t chainBytes = 0;
    for (std::size_t mip = 0; mip < mips; ++mip) {
        std::size_t row = 0;
        std::size_t slice = 0;
        // Each level halves both sides but never below 1: 8x2 gives 8x2, 4x1, 2x1 and 1x1.
        if (qvD3D_Failed(ComputePitch(metadata.format, std::max<std::size_t>(1, metadata.width >> mip),
                                      std::max<std::size_t>(1, metadata.height >> mip), row, slice)))
            return QV_E_INVALIDARG;
        chainBytes += slice;
    }
    // Dividing the limit avoids a product that could overflow. For 6 items one chain may take at
    // most 4294967295 / 6 = 715827882 bytes.
    if (chainBytes > kQvTexMaxBytes / metadata.arraySize) return QV_E_OUTOFMEMORY;
    pixelBytes = chainBytes * metadata.arraySize;
    if (mipLevels) *mipLevels = mips;
    return QV_S_OK;
}

qvHRESULT ScratchImage::Initialize(const TexMetadata& metadata) {
    // Releasing first means that every failure below leaves the set empty, never with its former
    // contents.
    Release();
    // The whole layout is checked and sized before anything is allocated.
    std::size_t total = 0;
    std::size_t mips = 0;
    if (const qvHRESULT sized = ComputeScratchSize(metadata, total, &mips); qvD3D_Failed(sized)) return sized;

    // The limits checked above keep this small: 16384 has 15 levels, so at most 15 x 2048 = 30720
    // images.
    const std::size_t count = mips * metadata.arraySize;
    std::unique_ptr<Image[]> images(new (std::nothrow) Image[count]);
    if (!images) return QV_E_OUTOFMEMORY;
    for (std::size_t item = 0; item < metadata.arraySize; ++item) {
        for (std::size_t mip = 0; mip < mips; ++mip) {
            // All levels of one item lie together: with 3 levels, level 2 of item 1 is image 1 * 3
            // + 2 = 5. GetImage relies on the same formula.
            Image& image = images[item * mips + mip];
            image.width = std::max<std::size_t>(1, metadata.width >> mip);
            image.height = std::max<std::size_t>(1, metadata.height >> mip);
            image.format = metadata.format;
            (void)ComputePitch(metadata.format, image.width, image.height, image.rowPitch, image.slicePitch);  // sized above
            image.pixels = nullptr;
        }
    }
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[total]);
    if (!pixels) return QV_E_OUTOFMEMORY;
    std::memset(pixels.get(), 0, total);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // These slice pitches are the ones ComputeScratchSize added up, so the last image ends
        // exactly at total.
        images[i].pixels = pixels.get() + offset;
        offset += images[i].slicePitch;
    }
    // Members change only once both allocations have succeeded; until then the local owners free
    // whatever was obtained.
    m_metadata = metadata;
    // Stores the resolved count in place of a requested 0, because GetImage uses it both as a
    // bound and as the stride between items.
    m_metadata.mipLevels = mips;
    m_images = std::move(images);
    m_imageCount = count;
    m_pixels = std::move(pixels);
    m_size = total;
    return QV_S_OK;
}

qvHRESULT ScratchImage::Initialize2D(std::uint32_t format, std::size_t width, std::size_t height, std::size_t arraySize,
                                     std::size_t mipLevels) {
    TexMetadata metadata;
    metadata.width = width;
    metadata.height = height;
    metadata.arraySize = arraySize;
    metadata.mipLevels = mipLevels;
    metadata.format = format;
    return Initialize(metadata);
}

qvHRESULT ScratchImage::InitializeCube(std::uint32_t format, std::size_t width, std::size_t height,
                                       std::size_t cubeCount, std::size_t mipLevels) {
    // Tested before the multiplication so that cubeCount * 6 cannot wrap past the later check. The
    // limit is 2048 / 6 = 341 cubes, or 2046 faces.
    if (cubeCount == 0 || cubeCount > kQvTexMaxArraySize / 6) return QV_E_INVALIDARG;
    TexMetadata metadata;
    metadata.width = width;
    metadata.height = height;
    metadata.arraySize = cubeCount * 6;
    metadata.mipLevels = mipLevels;
    metadata.format = format;
    metadata.miscFlags = TEX_MISC_TEXTURECUBE;
    return Initialize(metadata);
}

const Image* ScratchImage::GetImage(std::size_t mip, std::size_t item, std::size_t slice) const {
    // The level needs its own bound: a level equal to mipLevels would otherwise land on level 0 of
    // the next item.
    if (!m_images || slice != 0 || mip >= m_metadata.mipLevels || item >= m_metadata.arraySize) return nullptr;
    return &m_images[item * m_metadata.mipLevels + mip];
}

}  // namespace qvTex
