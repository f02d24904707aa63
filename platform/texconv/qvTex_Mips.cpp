// Box-filtered mip chains.
#include "platform/texconv/qvTex_Mips.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qvTex {

namespace {

// How one texel of a format is stored: bytes of 8-bit channels, or one 16-bit word of packed fields.
struct TexelLayout {
    std::uint32_t bytes = 0;   // bytes per texel
    bool packed565 = false;
    bool packed5551 = false;
};

// Sets only what differs from the defaults, so it expects a fresh TexelLayout. On false the layout
// is untouched and the format cannot be filtered.
bool LayoutOf(std::uint32_t format, TexelLayout& layout) {
    switch (format) {
        case 27: case 28: case 29: case 87: case 88: case 90: case 91: case 92: case 93:
            layout.bytes = 4;
            return true;
        case 48: case 49: layout.bytes = 2; return true;
        case 60: case 61: case 65: layout.bytes = 1; return true;
        // The flag matters as much as the size: without it the two bytes would be averaged as
        // separate channels, although the middle field crosses the byte border.
        case 85: layout.bytes = 2; layout.packed565 = true; return true;
        case 86: layout.bytes = 2; layout.packed5551 = true; return true;
        default: return false;
    }
}

using Channels = std::array<std::uint32_t, 4>;

// The fields of a packed texel, each in its own range.
Channels Unpack(const TexelLayout& layout, const std::uint8_t* texel) {
    Channels c{};
    if (layout.packed565 || layout.packed5551) {
        // The word is stored low byte first. As 5:6:5, 0xF800 unpacks to {0, 0, 31, 0}.
        const std::uint32_t w = texel[0] | (texel[1] << 8);
        if (layout.packed565) return {w & 31, (w >> 5) & 63, w >> 11, 0};
        return {w & 31, (w >> 5) & 31, (w >> 10) & 31, w >> 15};
    }
    // Channels past the texel's bytes stay 0, and Pack does not write them.
    for (std::uint32_t i = 0; i < layout.bytes; ++i) c[i] = texel[i];
    return c;
}

// The inverse of Unpack. Fields are not masked, so each must fit its width; a rounded mean does,
// since (4 * 31 + 2) / 4 is still 31.
void Pack(const TexelLayout& layout, const Channels& c, std::uint8_t* texel) {
    if (layout.packed565 || layout.packed5551) {
        const std::uint32_t w = layout.packed565 ? (c[0] | (c[1] << 5) | (c[2] << 11))
                                                 : (c[0] | (c[1] << 5) | (c[2] << 10) | (c[3] << 15));
        texel[0] = static_cast<std::uint8_t>(w);
        texel[1] = static_cast<std::uint8_t>(w >> 8);
        return;
    }
    for (std::uint32_t i = 0; i < layout.bytes; ++i) texel[i] = static_cast<std::uint8_t>(c[i]);
}

// Both images must have the format layout describes, and from must have sides of at least 1, or
// the subtractions below wrap.
void Downsample(const TexelLayout& layout, const Image& from, const Image& to) {
    for (std::size_t y = 0; y < to.height; ++y) {
        const std::size_t y0 = std::min(2 * y, from.height - 1);
        // For a source height of 1 both rows become 0, so the single row counts twice and the
        // divisor stays 4.
        const std::size_t y1 = std::min(2 * y + 1, from.height - 1);
        for (std::size_t x = 0; x < to.width; ++x) {
            const std::size_t x0 = std::min(2 * x, from.width - 1);
            const std::size_t x1 = std::min(2 * x + 1, from.width - 1);
            Channels sum{};
            for (const std::size_t sy : {y0, y1})
                for (const std::size_t sx : {x0, x1}) {
                    const Channels c = Unpack(layout, from.pixels + sy * from.rowPitch + sx * layout.bytes);
                    for (int i = 0; i < 4; ++i) sum[i] += c[i];
                }
            // Adding 2 rounds to nearest, halves upwards: 10, 10, 11, 11 sum to 42 and give 11. A
            // one-bit alpha therefore stays set when at least two of the four texels have it.
            for (int i = 0; i < 4; ++i) sum[i] = (sum[i] + 2) / 4;
            Pack(layout, sum, to.pixels + y * to.rowPitch + x * layout.bytes);
        }
    }
}

}  // namespace

qvHRESULT GenerateMipMaps(const Image* images, std::size_t count, const TexMetadata& metadata, std::uint32_t /*filter*/,
                          std::size_t levels, ScratchImage& chain) {
    if (!images || metadata.mipLevels == 0 || count != metadata.arraySize * metadata.mipLevels) return QV_E_INVALIDARG;
    TexelLayout layout;
    if (!LayoutOf(metadata.format, layout)) return QV_E_TEX_NOT_SUPPORTED;
    TexMetadata out = metadata;
    out.mipLevels = levels;
    // Built aside and moved into chain at the end, so an error leaves chain as it was and images
    // may point into chain itself.
    ScratchImage made;
    if (const qvHRESULT hr = made.Initialize(out); qvD3D_Failed(hr)) return hr;
    // Read back because levels may be 0, which leaves the count to Initialize.
    const std::size_t madeLevels = made.GetMetadata().mipLevels;
    for (std::size_t item = 0; item < metadata.arraySize; ++item) {
        // Images lie item by item with their levels together: with 3 levels, item 2 starts at
        // index 6. The source's lower levels are not used.
        const Image& top = images[item * metadata.mipLevels];
        const Image* first = made.GetImage(0, item, 0);
        if (top.width != first->width || top.height != first->height || top.format != metadata.format)
            return QV_E_INVALIDARG;
        // The two pitches may differ through row padding, so only the smaller is copied and
        // neither row is overrun.
        const std::size_t rowBytes = std::min(top.rowPitch, first->rowPitch);
        for (std::size_t y = 0; y < top.height; ++y)
            std::memcpy(first->pixels + y * first->rowPitch, top.pixels + y * top.rowPitch, rowBytes);
        // Ascending order is required: each level reads the one finished just before it.
        for (std::size_t mip = 1; mip < madeLevels; ++mip)
            Downsample(layout, *made.GetImage(mip - 1, item, 0), *made.GetImage(mip, item, 0));
    }
    chain = std::move(made);
    return QV_S_OK;
}

}  // namespace qvTex
