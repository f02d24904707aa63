// The texture kit over the headless device: capture and texture creation, box-filtered mip chains and
// the BC1, BC3 and BC5 encoders (checked by decoding their blocks).
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_Formats.h"
#include "platform/texconv/qvTex_Compress.h"
#include "platform/texconv/qvTex_Mips.h"
#include "platform/texconv/qvTex_Texture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace qvtex_kit_test {

using Rgba = std::array<int, 4>;

// A scratch image of one level filled from a function of (x, y).
template <class Fill>
qvTex::ScratchImage Picture(std::uint32_t format, std::size_t width, std::size_t height, Fill fill) {
    // The checks in this helper are EXPECT rather than ASSERT because a function that returns a
    // value cannot use the fatal form.
    qvTex::ScratchImage image;
    EXPECT_EQ(image.Initialize2D(format, width, height, 1, 1), QV_S_OK);
    const qvTex::Image& top = *image.GetImage(0, 0, 0);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const Rgba c = fill(x, y);
            // The step of 4 bytes a texel limits the helper to formats with four 8-bit channels.
            // The fill's values land in memory order, so for a BGRA format c[0] is blue. The cast
            // keeps only the low 8 bits, so a fill has to stay within 0 to 255.
            for (int i = 0; i < 4; ++i) top.pixels[y * top.rowPitch + x * 4 + i] = static_cast<std::uint8_t>(c[i]);
        }
    return image;
}

// ---- Reference decoders -----------------------------------------------------------------------------

std::array<int, 3> Colour565(std::uint16_t w) {
    // The short fields are widened by repeating their top bits in the low ones, so that the full
    // value reaches 255: a 5-bit 31 gives 248 | 7 = 255, and a 6-bit 32 gives 128 | 2 = 130.
    const int r = (w >> 11) & 31, g = (w >> 5) & 63, b = w & 31;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// The 16 colours of a four-colour-mode block.
std::array<std::array<int, 3>, 16> DecodeColour(const std::uint8_t* block) {
    const std::uint16_t c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
    // In BC1 the order of the two endpoint words selects the mode. A block with the smaller word
    // first would need another palette than the one built below, and its colours would be compared
    // wrongly.
    EXPECT_GE(c0, c1) << "four-colour mode";
    const auto a = Colour565(c0), b = Colour565(c1);
    std::array<std::array<int, 3>, 4> palette{};
    for (int c = 0; c < 3; ++c) {
        palette[0][c] = a[c];
        palette[1][c] = b[c];
        // The two middle colours lie a third of the way from either end, rounded down: endpoints
        // 255 and 0 give 170 here and 85 in the next entry.
        palette[2][c] = (2 * a[c] + b[c]) / 3;
        palette[3][c] = (a[c] + 2 * b[c]) / 3;
    }
    // The last byte is widened before its shift because a value of 128 or more moved up by 24 does
    // not fit a signed int.
    const std::uint32_t bits = block[4] | (block[5] << 8) | (block[6] << 16) | (std::uint32_t(block[7]) << 24);
    std::array<std::array<int, 3>, 16> out{};
    // Two bits a texel, lowest bits first, row by row: texel 5 (second row, second column) takes
    // bits 10 and 11.
    for (int i = 0; i < 16; ++i) out[i] = palette[(bits >> (2 * i)) & 3];
    return out;
}

// Decodes one 8-byte single-channel block: two endpoint bytes, then 48 bits of 3-bit indices. The
// same layout serves the alpha half of BC3 and both halves of BC5.
std::array<int, 16> DecodeChannel(const std::uint8_t* block) {
    const int a = block[0], b = block[1];
    int ramp[8] = {a, b};
    // The order of the endpoints picks the ramp. With 200 and 10, six values are put between them,
    // from (6 * 200 + 10) / 7 = 172 down to 37. With 10 and 200 there are only four, 48 to 162,
    // and the last two entries become fixed 0 and 255.
    if (a > b) {
        for (int k = 1; k < 7; ++k) ramp[k + 1] = ((7 - k) * a + k * b) / 7;
    } else {
        for (int k = 1; k < 5; ++k) ramp[k + 1] = ((5 - k) * a + k * b) / 5;
        ramp[6] = 0;
        ramp[7] = 255;
    }
    std::uint64_t bits = 0;
    // Each byte is widened to 64 bits first, since the shifts go up to 40.
    for (int i = 0; i < 6; ++i) bits |= std::uint64_t(block[2 + i]) << (8 * i);
    std::array<int, 16> out{};
    for (int i = 0; i < 16; ++i) out[i] = ramp[(bits >> (3 * i)) & 7];
    return out;
}

// ---- Capture and creation ---------------------------------------------------------------------------

TEST(QvTexTexture, CaptureAndCreationRoundTripEveryLevelAndFace) {
    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    ASSERT_EQ(qvD3D11_CreateDevice(QVD3D_FEATURE_LEVEL_11_0, &device, nullptr, &context), QV_S_OK);
    qvTex::ScratchImage cube;
    // The last argument, 0 levels, asks for the whole chain: 4, 2 and 1 texels a side make 3
    // levels, which over 6 faces gives 18 images.
    ASSERT_EQ(cube.InitializeCube(QVDXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 0), QV_S_OK);
    // Every image gets its own byte value, 1 to 18, so a face or level that ends up in another's
    // place shows in the comparison below, and so does one left at zero.
    for (std::size_t i = 0; i < cube.GetImageCount(); ++i)
        std::memset(cube.GetImages()[i].pixels, static_cast<int>(i + 1), cube.GetImages()[i].slicePitch);
    qvD3D11Texture2D* texture = nullptr;
    ASSERT_EQ(qvTex::CreateTexture(device, cube.GetImages(), cube.GetImageCount(), cube.GetMetadata(), &texture), QV_S_OK);
    qvD3D11Texture2DDesc desc{};
    texture->GetDesc(&desc);
    EXPECT_EQ(desc.ArraySize, 6u);
    EXPECT_EQ(desc.MipLevels, 3u);
    EXPECT_EQ(desc.Usage, QVD3D11_USAGE_DEFAULT);
    EXPECT_TRUE(desc.MiscFlags & QVD3D11_RESOURCE_MISC_TEXTURECUBE);

    qvTex::ScratchImage captured;
    ASSERT_EQ(qvTex::CaptureTexture(device, context, texture, captured), QV_S_OK);
    // The counts have to agree before the loop below indexes both image arrays with the same i.
    ASSERT_EQ(captured.GetImageCount(), cube.GetImageCount());
    EXPECT_TRUE(captured.GetMetadata().IsCubemap());
    for (std::size_t i = 0; i < cube.GetImageCount(); ++i)
        EXPECT_EQ(std::memcmp(captured.GetImages()[i].pixels, cube.GetImages()[i].pixels, cube.GetImages()[i].slicePitch), 0)
            << "image " << i;

    // Three images are offered where the metadata calls for 18. The call is handed the address of
    // the live texture pointer, and the Release below still goes through it, so a refused creation
    // must leave that pointer unchanged.
    EXPECT_EQ(qvTex::CreateTexture(device, cube.GetImages(), 3, cube.GetMetadata(), &texture), QV_E_INVALIDARG)
        << "fewer images than the metadata describes";
    EXPECT_EQ(qvTex::CaptureTexture(device, context, nullptr, captured), QV_E_INVALIDARG);
    texture->Release();
    context->Release();
    device->Release();
}

// ---- Mip chains ----------------------------------------------------------------------------------

TEST(QvTexMips, BoxFilteredLevels) {
    // Rows of 0 / 255 alternating, columns of 0 / 100: every level-1 texel averages four different ones.
    const auto top = Picture(QVDXGI_FORMAT_R8G8B8A8_UNORM, 4, 4,
                             [](std::size_t x, std::size_t y) { return Rgba{y % 2 ? 255 : 0, x % 2 ? 100 : 0, 7, 255}; });
    qvTex::ScratchImage chain;
    // Level count 0 again means down to 1 x 1, hence three levels from a side of 4.
    ASSERT_EQ(qvTex::GenerateMipMaps(top.GetImages(), 1, top.GetMetadata(), qvTex::TEX_FILTER_DEFAULT, 0, chain), QV_S_OK);
    ASSERT_EQ(chain.GetMetadata().mipLevels, 3u);
    const qvTex::Image& level1 = *chain.GetImage(1, 0, 0);
    ASSERT_EQ(level1.width, 2u);
    // Red is (0 + 0 + 255 + 255) / 4 = 127.5, which must round up to 128; truncation would give
    // 127. Green is (0 + 100 + 0 + 100) / 4 = 50, and the constant channels keep their values.
    EXPECT_EQ((std::vector<int>(level1.pixels, level1.pixels + 4)), (std::vector<int>{128, 50, 7, 255}));
    const qvTex::Image& level2 = *chain.GetImage(2, 0, 0);
    // The four texels of level 1 are all alike, so averaging them again must not shift the values.
    EXPECT_EQ((std::vector<int>(level2.pixels, level2.pixels + 4)), (std::vector<int>{128, 50, 7, 255}));

    // A side of 1 repeats its texel; 3 x 1 gives 1 x 1 from the first two texels.
    const auto odd = Picture(QVDXGI_FORMAT_R8G8B8A8_UNORM, 3, 1,
                             [](std::size_t x, std::size_t) { return Rgba{int(x) * 40 + 1, 0, 0, 0}; });
    // The chain from the first part is passed in again and must be replaced, not added to: two
    // levels are expected now instead of three. The third texel, with red 81, has no part in the
    // result.
    ASSERT_EQ(qvTex::GenerateMipMaps(odd.GetImages(), 1, odd.GetMetadata(), 0, 0, chain), QV_S_OK);
    ASSERT_EQ(chain.GetMetadata().mipLevels, 2u);
    EXPECT_EQ(chain.GetImage(1, 0, 0)->pixels[0], 21);  // (1 + 41 + 1 + 41) / 4
    EXPECT_EQ(chain.GetImage(1, 0, 0)->width, 1u);

    // Packed 5:6:5 averages each field on its own.
    qvTex::ScratchImage packed;
    ASSERT_EQ(packed.Initialize2D(QVDXGI_FORMAT_B5G6R5_UNORM, 2, 2, 1, 1), QV_S_OK);
    const std::uint16_t words[4] = {0xF800, 0x0000, 0x07E0, 0x001F};
    // The two rows are copied one at a time because the second starts at rowPitch, which need not
    // equal the 4 bytes of two texels.
    std::memcpy(packed.GetImage(0, 0, 0)->pixels, words, 4);
    std::memcpy(packed.GetImage(0, 0, 0)->pixels + packed.GetImage(0, 0, 0)->rowPitch, words + 2, 4);
    ASSERT_EQ(qvTex::GenerateMipMaps(packed.GetImages(), 1, packed.GetMetadata(), 0, 2, chain), QV_S_OK);
    std::uint16_t mean = 0;
    std::memcpy(&mean, chain.GetImage(1, 0, 0)->pixels, 2);
    // Red and blue are 31 / 4 = 7.75, rounded to 8, and green is 63 / 4 = 15.75, rounded to 16.
    // Averaging the words as whole numbers would give 0x4000 instead, where green and blue are
    // lost.
    EXPECT_EQ(mean, (8u << 11) | (16u << 5) | 8u);

    qvTex::ScratchImage wide;
    ASSERT_EQ(wide.Initialize2D(QVDXGI_FORMAT_R16G16_FLOAT, 2, 2, 1, 1), QV_S_OK);
    EXPECT_EQ(qvTex::GenerateMipMaps(wide.GetImages(), 1, wide.GetMetadata(), 0, 0, chain), qvTex::QV_E_TEX_NOT_SUPPORTED);
    // A 4 x 4 picture has room for 3 levels, so 9 is an argument error, a different status from
    // the unsupported format above.
    EXPECT_EQ(qvTex::GenerateMipMaps(top.GetImages(), 1, top.GetMetadata(), 0, 9, chain), QV_E_INVALIDARG)
        << "more levels than the sides allow";
}

// ---- Block compression ----------------------------------------------------------------------------

TEST(QvTexCompress, ColourBlocksStayCloseToTheirSource) {
    // A smooth gradient with a little noise, in an 8 x 8 picture (four blocks), BGRA order.
    const auto source = Picture(QVDXGI_FORMAT_B8G8R8A8_UNORM, 8, 8, [](std::size_t x, std::size_t y) {
        // All four values stay inside a byte over the 8 x 8 picture: blue runs from 200 down to
        // 130, green reaches 154, red 175 and alpha 224.
        return Rgba{int(200 - x * 10), int(x * 15 + y * 4 + 20 + (x * y) % 3), int(x * 20 + y * 5), int(x * 32)};
    });
    for (const std::uint32_t format : {QVDXGI_FORMAT_BC1_UNORM, QVDXGI_FORMAT_BC3_UNORM}) {
        qvTex::ScratchImage blocks;
        ASSERT_EQ(qvTex::Compress(source.GetImages(), 1, source.GetMetadata(), format, qvTex::TEX_COMPRESS_DEFAULT, 0.0f,
                                  blocks),
                  QV_S_OK);
        const qvTex::Image& out = *blocks.GetImage(0, 0, 0);
        // A BC3 block is an 8-byte alpha block followed by an 8-byte colour block, while BC1 has
        // the colour block alone. Stepping back 8 from the block's end therefore finds the colours
        // in both.
        const std::size_t blockBytes = format == QVDXGI_FORMAT_BC1_UNORM ? 8 : 16;
        ASSERT_EQ(out.slicePitch, 4 * blockBytes);
        double squared = 0.0;
        int worstAlpha = 0;
        for (std::size_t by = 0; by < 2; ++by)
            for (std::size_t bx = 0; bx < 2; ++bx) {
                // The row pitch of a compressed image spans one row of blocks, that is four rows
                // of texels, so it is multiplied by the block row.
                const std::uint8_t* block = out.pixels + by * out.rowPitch + bx * blockBytes;
                const auto colours = DecodeColour(block + blockBytes - 8);
                std::array<int, 16> alpha{};
                if (blockBytes == 16) alpha = DecodeChannel(block);
                for (int i = 0; i < 16; ++i) {
                    // Finds the source texel behind index i of this block; 32 is the byte length
                    // of a row of eight 4-byte texels. For bx = 1, by = 0 and i = 6 it is row 1,
                    // column 6, at byte 32 + 24 = 56.
                    const std::uint8_t* t = source.GetImage(0, 0, 0)->pixels + (by * 4 + i / 4) * 32 + (bx * 4 + i % 4) * 4;
                    // The source is stored as BGRA and the decoder returns red first, so the
                    // channels are swapped here.
                    const int want[3] = {t[2], t[1], t[0]};
                    for (int c = 0; c < 3; ++c) squared += double(colours[i][c] - want[c]) * (colours[i][c] - want[c]);
                    if (blockBytes == 16) worstAlpha = std::max(worstAlpha, std::abs(alpha[i] - t[3]));
                }
            }
        // The error is averaged over 64 texels of three channels, so a single poor texel can pass
        // where a generally poor fit does not.
        EXPECT_LT(std::sqrt(squared / (64 * 3)), 8.0) << "RMSE of format " << format;
        if (format == QVDXGI_FORMAT_BC3_UNORM) {
            // Alpha spans 96 within each block, so an eight-value ramp has steps of about 14 and
            // its nearest value is at most about 7 away. The limit of 10 leaves some room for
            // rounding.
            EXPECT_LE(worstAlpha, 10) << "alpha ramp";
        }
    }
}

TEST(QvTexCompress, TwoChannelsAndPartialBlocks) {
    // A 2 x 2 picture fills one block, its edge texels repeated; two values per channel come back exactly.
    const auto source = Picture(QVDXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, [](std::size_t x, std::size_t y) {
        // Red depends on x alone and green on y alone. Each channel then holds just two values,
        // which can serve as the block's endpoints without loss, and swapped channels or axes
        // would show.
        return Rgba{x ? 200 : 10, y ? 30 : 250, 0, 255};
    });
    qvTex::ScratchImage blocks;
    ASSERT_EQ(qvTex::Compress(source.GetImages(), 1, source.GetMetadata(), QVDXGI_FORMAT_BC5_UNORM, 0, 0.0f, blocks), QV_S_OK);
    const std::uint8_t* block = blocks.GetImage(0, 0, 0)->pixels;
    const auto red = DecodeChannel(block);
    const auto green = DecodeChannel(block + 8);
    for (int i = 0; i < 16; ++i) {
        // Columns and rows 2 and 3 lie outside the picture and repeat index 1. Texel 7 (column 3,
        // row 1) must decode as red 200 and green 30.
        const int x = std::min(i % 4, 1), y = std::min(i / 4, 1);
        EXPECT_EQ(red[i], x ? 200 : 10) << i;
        EXPECT_EQ(green[i], y ? 30 : 250) << i;
    }
    qvTex::ScratchImage wrong;
    EXPECT_EQ(qvTex::Compress(source.GetImages(), 1, source.GetMetadata(), QVDXGI_FORMAT_R8G8B8A8_UNORM, 0, 0.0f, wrong),
              qvTex::QV_E_TEX_NOT_SUPPORTED);
    // The source holds a single image, so a count of 2 has to be refused before a second one is
    // read.
    EXPECT_EQ(qvTex::Compress(source.GetImages(), 2, source.GetMetadata(), QVDXGI_FORMAT_BC1_UNORM, 0, 0.0f, wrong),
              QV_E_INVALIDARG);
}

}  // namespace qvtex_kit_test
