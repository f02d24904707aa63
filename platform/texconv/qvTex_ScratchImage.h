// qvTex::ScratchImage: the texture kit's in-memory picture: a set of 2D images (every mip level of every
// array item, cube faces being six items) in one block, with the metadata that describes them.
//
// Image i of the set is mip (i % mipLevels) of item (i / mipLevels); GetImage(mip, item, 0) finds it.
// Each image's rows are its format's Direct3D row pitch apart (qvTex::ComputePitch) and its bytes
// slicePitch long; the images follow one another in the block in index order. The block is owned by the
// scratch image and freed by Release or the destructor. A scratch image may be moved, not copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/d3d11/qvD3D_Types.h"

namespace qvTex {

inline constexpr std::uint32_t TEX_DIMENSION_TEXTURE2D = 3;
inline constexpr std::uint32_t TEX_MISC_TEXTURECUBE = 0x4;

struct Image {
    std::size_t width;
    std::size_t height;
    std::uint32_t format;
    std::size_t rowPitch;
    std::size_t slicePitch;
    std::uint8_t* pixels;
};

struct TexMetadata {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t depth = 1;
    std::size_t arraySize = 1;  // cube faces count one item each
    std::size_t mipLevels = 1;
    std::uint32_t miscFlags = 0;
    std::uint32_t miscFlags2 = 0;
    std::uint32_t format = 0;
    std::uint32_t dimension = TEX_DIMENSION_TEXTURE2D;

    bool IsCubemap() const { return (miscFlags & TEX_MISC_TEXTURECUBE) != 0; }
};

class ScratchImage {
public:
    ScratchImage() = default;
    ScratchImage(ScratchImage&& other) noexcept;
    ScratchImage& operator=(ScratchImage&& other) noexcept;
    ScratchImage(const ScratchImage&) = delete;
    ScratchImage& operator=(const ScratchImage&) = delete;
    ~ScratchImage() { Release(); }

    // A zero-filled set of arraySize items of mipLevels levels (0: the full chain). QV_E_INVALIDARG for
    // an unknown format, a zero side or array size, or more levels than the chain has; QV_E_OUTOFMEMORY
    // when the block cannot be had or its size does not fit.
    qvHRESULT Initialize2D(std::uint32_t format, std::size_t width, std::size_t height, std::size_t arraySize,
                           std::size_t mipLevels);
    // The same for cubeCount cubes of six width x height faces each.
    qvHRESULT InitializeCube(std::uint32_t format, std::size_t width, std::size_t height, std::size_t cubeCount,
                             std::size_t mipLevels);
    // A set laid out as metadata describes (2D textures and cubes only).
    qvHRESULT Initialize(const TexMetadata& metadata);
    void Release();

    const TexMetadata& GetMetadata() const { return m_metadata; }
    // The image of a level and item (slice must be 0: 2D only); null out of range.
    const Image* GetImage(std::size_t mip, std::size_t item, std::size_t slice) const;
    const Image* GetImages() const { return m_images.get(); }
    std::size_t GetImageCount() const { return m_imageCount; }
    std::uint8_t* GetPixels() const { return m_pixels.get(); }
    std::size_t GetPixelsSize() const { return m_size; }

private:
    TexMetadata m_metadata;
    std::unique_ptr<Image[]> m_images;
    std::size_t m_imageCount = 0;
    std::unique_ptr<std::uint8_t[]> m_pixels;
    std::size_t m_size = 0;
};

// The bytes of pixels a set laid out as metadata describes would hold, and its mip level count (0 in the
// metadata: the full chain), without allocating anything: what Initialize checks first. QV_E_INVALIDARG
// for a layout Initialize refuses (an unknown format, a zero side or item count, a side above 16384, more
// than 2048 items, more levels than the chain has), QV_E_OUTOFMEMORY when the bytes do not fit 32 bits.
qvHRESULT ComputeScratchSize(const TexMetadata& metadata, std::size_t& pixelBytes, std::size_t* mipLevels = nullptr);

// The Direct3D row and slice pitch of a width x height level of the format (the device's own rules).
// QV_E_INVALIDARG for an unknown format or a size that does not fit 32 bits.
qvHRESULT ComputePitch(std::uint32_t format, std::size_t width, std::size_t height, std::size_t& rowPitch,
                       std::size_t& slicePitch);

}  // namespace qvTex
