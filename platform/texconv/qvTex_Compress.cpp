// Software BC1, BC3 and BC5 encoders.
#include "platform/texconv/qvTex_Compress.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "platform/texconv/qvTex_Mips.h"

namespace qvTex {

namespace {

constexpr int kQvBlockTexels = 16;
constexpr int kQvPowerIterations = 8;  // enough to settle the principal axis of 16 colours

using Rgba = std::array<std::uint8_t, 4>;
using Block = std::array<Rgba, kQvBlockTexels>;

enum class Target { BC1, BC3, BC5 };

bool TargetOf(std::uint32_t format, Target& target) {
    // The formats in one group get identical block bytes; they differ only in the format number
    // the result carries. On false the target is left unset, so the caller must stop there.
    switch (format) {
        case 70: case 71: case 72: target = Target::BC1; return true;
        case 76: case 77: case 78: target = Target::BC3; return true;
        case 82: case 83: target = Target::BC5; return true;
        default: return false;
    }
}

// Whether the source stores blue first.
bool SourceOf(std::uint32_t format, bool& bgr) {
    switch (format) {
        case 27: case 28: case 29: bgr = false; return true;
        case 87: case 88: case 90: case 91: case 92: case 93: bgr = true; return true;
        default: return false;
    }
}

// The 4 x 4 texels at (bx, by), edge texels repeated past the image; alpha 255 for the X formats.
Block ReadBlock(const Image& image, std::size_t bx, std::size_t by, bool bgr, bool opaque) {
    Block block{};
    for (int i = 0; i < kQvBlockTexels; ++i) {
        // In an image 6 texels wide, block 1 reads columns 4, 5, 5, 5. The subtraction would wrap
        // for a width of zero, but such an image has no blocks to read.
        const std::size_t x = std::min(bx * 4 + i % 4, image.width - 1);
        const std::size_t y = std::min(by * 4 + i / 4, image.height - 1);
        const std::uint8_t* t = image.pixels + y * image.rowPitch + x * 4;
        block[i] = bgr ? Rgba{t[2], t[1], t[0], t[3]} : Rgba{t[0], t[1], t[2], t[3]};
        if (opaque) block[i][3] = 255;
    }
    return block;
}

// Rounds each channel to the nearest step: 200 becomes 24 of 31, which From565 widens back to 198.
// The clamp matters because endpoints placed along the fitted axis can fall outside 0..255.
std::uint16_t To565(const float c[3]) {
    const auto q = [](float v, int max) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 255.0f) * max / 255.0f));
    };
    return static_cast<std::uint16_t>((q(c[0], 31) << 11) | (q(c[1], 63) << 5) | q(c[2], 31));
}

// Copies the top bits into the empty low ones, so that 0 stays 0 and a full channel of 31 or 63
// comes back as exactly 255.
std::array<int, 3> From565(std::uint16_t w) {
    const int r = (w >> 11) & 31, g = (w >> 5) & 63, b = w & 31;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

void Put16(std::uint8_t* out, std::uint16_t v) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}

// The colour half of a block: two 5:6:5 endpoints (first above second) and 2-bit indices.
void EncodeColour(const Block& block, std::uint8_t* out) {
    // Fits a line through the block's colours: the mean is a point on it and the principal axis of
    // the covariance its direction. The outermost projections on that line become the endpoints,
    // and each texel then takes the nearest of four colours between them. Alpha is not looked at.
    float mean[3] = {};
    for (const Rgba& t : block)
        for (int c = 0; c < 3; ++c) mean[c] += t[c] / float(kQvBlockTexels);
    // The matrix is symmetric, so six sums hold all nine entries. They are not divided by the
    // texel count, as only the direction is wanted.
    float cov[6] = {};  // rr rg rb gg gb bb
    for (const Rgba& t : block) {
        const float d[3] = {t[0] - mean[0], t[1] - mean[1], t[2] - mean[2]};
        cov[0] += d[0] * d[0]; cov[1] += d[0] * d[1]; cov[2] += d[0] * d[2];
        cov[3] += d[1] * d[1]; cov[4] += d[1] * d[2]; cov[5] += d[2] * d[2];
    }
    float axis[3] = {1.0f, 1.0f, 1.0f};
    for (int i = 0; i < kQvPowerIterations; ++i) {
        // Each pass multiplies the axis by the matrix, which turns it towards the direction of
        // greatest spread. Dividing by the largest component keeps the values from growing.
        const float n[3] = {cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2],
                            cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2],
                            cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2]};
        const float length = std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])});
        // A block of one colour has a zero matrix; stopping here avoids a division by zero, and
        // both endpoints then come out as the mean.
        if (length <= 0.0f) break;
        for (int c = 0; c < 3; ++c) axis[c] = n[c] / length;
    }
    float low = 0.0f, high = 0.0f;
    bool first = true;
    for (const Rgba& t : block) {
        const float p = (t[0] - mean[0]) * axis[0] + (t[1] - mean[1]) * axis[1] + (t[2] - mean[2]) * axis[2];
        if (first || p < low) low = p;
        if (first || p > high) high = p;
        first = false;
    }
    // The axis is not of unit length, so a projection must be divided by its squared length to
    // become a distance in colour. With axis (1, 1, 1) and a texel 30 above the mean in each
    // channel, the projection is 90, and 90 / 3 gives back 30.
    const float axisLength2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    float e0[3], e1[3];
    for (int c = 0; c < 3; ++c) {
        const float unit = axisLength2 > 0.0f ? axis[c] / axisLength2 : 0.0f;
        e0[c] = mean[c] + high * unit;
        e1[c] = mean[c] + low * unit;
    }
    std::uint16_t c0 = To565(e0), c1 = To565(e1);
    // In BC1 the order of the endpoints selects the palette: first above second means four
    // colours. The swap must come before the palette is built, or the indices would point at the
    // wrong ends. Equal endpoints leave all indices at 0, the first colour.
    if (c0 < c1) std::swap(c0, c1);
    Put16(out, c0);
    Put16(out + 2, c1);
    std::uint32_t indices = 0;
    if (c0 != c1) {
        // Built from the stored 5:6:5 values, not the exact endpoints, so errors are measured
        // against colours close to what a decoder will show. Ends of 255 and 0 give 170 and 85
        // between them.
        const auto a = From565(c0), b = From565(c1);
        std::array<std::array<int, 3>, 4> palette{};
        for (int c = 0; c < 3; ++c) {
            palette[0][c] = a[c];
            palette[1][c] = b[c];
            palette[2][c] = (2 * a[c] + b[c]) / 3;
            palette[3][c] = (a[c] + 2 * b[c]) / 3;
        }
        for (int i = 0; i < kQvBlockTexels; ++i) {
            int best = 0, bestError = 1 << 30;
            for (int e = 0; e < 4; ++e) {
                int error = 0;
                for (int c = 0; c < 3; ++c) error += (block[i][c] - palette[e][c]) * (block[i][c] - palette[e][c]);
                if (error < bestError) {
                    bestError = error;
                    best = e;
                }
            }
            // Texel 0 takes the lowest bits; texel 5 takes bits 10 and 11, which land in the
            // second index byte.
            indices |= static_cast<std::uint32_t>(best) << (2 * i);
        }
    }
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(indices >> (8 * i));
}

// One channel of a block: highest and lowest value, then 3-bit indices into the eight-value ramp.
void EncodeChannel(const Block& block, int channel, std::uint8_t* out) {
    int high = 0, low = 255;
    for (const Rgba& t : block) {
        high = std::max<int>(high, t[channel]);
        low = std::min<int>(low, t[channel]);
    }
    out[0] = static_cast<std::uint8_t>(high);
    out[1] = static_cast<std::uint8_t>(low);
    std::uint64_t indices = 0;
    // With high above low the block uses the eight-value ramp. When they are equal, every index
    // stays 0 and decodes to the first stored value, which is exact.
    if (high != low) {
        int ramp[8] = {high, low};
        // The ends hold entries 0 and 1 and the steps between run downwards from entry 2: high 70
        // and low 0 give 70, 0, 60, 50, 40, 30, 20, 10.
        for (int k = 1; k < 7; ++k) ramp[k + 1] = ((7 - k) * high + k * low) / 7;
        for (int i = 0; i < kQvBlockTexels; ++i) {
            int best = 0, bestError = 1 << 30;
            for (int e = 0; e < 8; ++e) {
                const int error = std::abs(block[i][channel] - ramp[e]);
                if (error < bestError) {
                    bestError = error;
                    best = e;
                }
            }
            // Sixteen 3-bit indices need 48 bits, and some cross a byte border, as texel 2 does
            // with bits 6 to 8, so they are gathered in one 64-bit word first.
            indices |= static_cast<std::uint64_t>(best) << (3 * i);
        }
    }
    for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<std::uint8_t>(indices >> (8 * i));
}

void CompressImage(const Image& from, const Image& to, Target target, bool bgr, bool opaque) {
    // Rounded up, so a width of 5 gives two blocks and the smallest mips of 1 or 2 texels still
    // give one.
    const std::size_t blocksWide = (from.width + 3) / 4;
    const std::size_t blocksHigh = (from.height + 3) / 4;
    const std::size_t blockBytes = target == Target::BC1 ? 8 : 16;
    for (std::size_t by = 0; by < blocksHigh; ++by) {
        for (std::size_t bx = 0; bx < blocksWide; ++bx) {
            const Block block = ReadBlock(from, bx, by, bgr, opaque);
            // The target's row pitch spans a whole row of blocks, hence four rows of texels.
            std::uint8_t* out = to.pixels + by * to.rowPitch + bx * blockBytes;
            switch (target) {
                case Target::BC1: EncodeColour(block, out); break;
                // Alpha fills the first 8 bytes and colour the last 8. BC5 below stores red and
                // green in the same two places and drops blue and alpha.
                case Target::BC3: EncodeChannel(block, 3, out); EncodeColour(block, out + 8); break;
                case Target::BC5: EncodeChannel(block, 0, out); EncodeChannel(block, 1, out + 8); break;
            }
        }
    }
}

}  // namespace

qvHRESULT Compress(const Image* images, std::size_t count, const TexMetadata& metadata, std::uint32_t format,
                   std::uint32_t /*flags*/, float /*alphaThreshold*/, ScratchImage& result) {
    if (!images || metadata.mipLevels == 0 || count != metadata.arraySize * metadata.mipLevels) return QV_E_INVALIDARG;
    Target target;
    bool bgr = false;
    if (!TargetOf(format, target) || !SourceOf(metadata.format, bgr)) return QV_E_TEX_NOT_SUPPORTED;
    // Matters for BC3 alone, the one target that reads alpha.
    const bool opaque = metadata.format == 88 || metadata.format == 92 || metadata.format == 93;
    TexMetadata out = metadata;
    out.format = format;
    // Filled locally and moved out at the end, so a failure at any image leaves the caller's
    // result as it was.
    ScratchImage made;
    if (const qvHRESULT hr = made.Initialize(out); qvD3D_Failed(hr)) return hr;
    for (std::size_t i = 0; i < count; ++i) {
        const Image& to = made.GetImages()[i];
        // The byte order was chosen once from the metadata, so every image must share its format;
        // the sizes must match because the block counts come from the source while the rows are
        // laid out for the target.
        if (images[i].width != to.width || images[i].height != to.height || images[i].format != metadata.format)
            return QV_E_INVALIDARG;
        CompressImage(images[i], to, target, bgr, opaque);
    }
    result = std::move(made);
    return QV_S_OK;
}

}  // namespace qvTex
