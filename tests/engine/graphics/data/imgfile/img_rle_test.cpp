// The run-length code of IMG payloads: the packets the encoders write, and decoders that stop at the
// image's end or the payload's end, whichever comes first.
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/imgfile/qv_ImgRle.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace img_rle_test {

using Bytes = std::vector<std::uint8_t>;
using qv_image_test::ImageRef;

Bytes Word(std::uint8_t v) { return {v, static_cast<std::uint8_t>(v + 1), static_cast<std::uint8_t>(v + 2), static_cast<std::uint8_t>(v + 3)}; }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ImgRle, ByteEncoderPackets) {
    Bytes input(254, 0xB0);
    input.insert(input.end(), {0x01, 0x02, 0x03});
    Bytes out(input.size());
    ASSERT_EQ(qv_Rle_Encode8(input.data(), out.data(), input.size()), 8u);
    out.resize(8);
    EXPECT_EQ(out, (Bytes{0x7F, 0xB0, 0x7F, 0xB0, 0x83, 0x01, 0x02, 0x03}));

    // Inputs of 255 bytes or less are never coded, however well they would code.
    Bytes flat(255, 7);
    Bytes small(255);
    EXPECT_EQ(qv_Rle_Encode8(flat.data(), small.data(), flat.size()), 0u);
    // Nothing repeats: the code would not shrink, so it is not used.
    Bytes noisy(600);
    for (std::size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3));
    Bytes big(noisy.size());
    EXPECT_EQ(qv_Rle_Encode8(noisy.data(), big.data(), noisy.size()), 0u);
}

TEST(ImgRle, WordEncoderPacketsAndZeroFiller) {
    const Bytes w = Word(0x10), x = Word(0x20), y = Word(0x30), z = Word(0x40);
    const Bytes input = Concat({w, w, x, y, z});
    Bytes out(input.size());
    ASSERT_EQ(qv_Rle_Encode32(input.data(), out.data(), 5), 18u);
    out.resize(18);
    EXPECT_EQ(out, Concat({{0x02}, w, {0x83}, x, y, z}));

    // A literal at the end of the input is padded from zeros, never from bytes past it.
    const Bytes tail = Concat({w, w, w, w, w, w, w, w, x});
    Bytes coded(tail.size());
    ASSERT_EQ(qv_Rle_Encode32(tail.data(), coded.data(), 9), 18u);
    coded.resize(18);
    EXPECT_EQ(coded, Concat({{0x08}, w, {0x83}, x, Bytes(8, 0)}));
}

TEST(ImgRle, MeasuringStopsAtTheEndAndAt127) {
    const Bytes run(300, 5);
    EXPECT_EQ(qv_Rle_MeasureRun8(run.data(), run.data() + run.size()), 127);
    EXPECT_EQ(qv_Rle_MeasureRun8(run.data(), run.data() + 9), 9);
    const Bytes words = Concat({Word(1), Word(1), Word(2)});
    EXPECT_EQ(qv_Rle_MeasureRun32(words.data(), words.data() + words.size()), 2);
    EXPECT_EQ(qv_Rle_MeasureLiteral8(run.data(), run.data() + 1), 3);
    EXPECT_EQ(qv_Rle_MeasureLiteral32(words.data(), words.data() + 4), 3);
}

class ImgRleImages : public ::testing::Test {
protected:
    void SetUp() override { qv_ImageMaps_Open(); }
    static ImageRef Make(int w, int h, int format) {
        return ImageRef(qv_Image_Create(w, h, format, kQvImageCreate_CpuOnly, "rle", nullptr));
    }
};

TEST_F(ImgRleImages, Clut4RunGivesAlternatingPixels) {
    ImageRef image = Make(6, 1, QV_IMAGE_CLUT4);
    ASSERT_TRUE(image);
    const Bytes packet{0x03, 0x12};
    qv_Rle_DecodeClut4(packet.data(), packet.size(), image.Get());
    EXPECT_EQ(Bytes(image->cpuPixels, image->cpuPixels + 6), (Bytes{1, 2, 1, 2, 1, 2}));
}

TEST_F(ImgRleImages, DecodersStopAtTheImageOrPayloadEnd) {
    // A run longer than the image fills it row by row and stops at the last pixel.
    ImageRef alpha = Make(3, 2, QV_IMAGE_ALPHA);
    ASSERT_TRUE(alpha);
    std::memset(alpha->cpuPixels, 0, alpha->pitch * 2);
    const Bytes run{0x7F, 0x44};
    qv_Rle_DecodeAlpha(run.data(), run.size(), alpha.Get());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(alpha->cpuPixels[y * alpha->pitch + x], 0x44);

    // A payload that ends early (a literal announcing three words with one present) leaves the rest.
    ImageRef words = Make(2, 2, QV_IMAGE_8888);
    ASSERT_TRUE(words);
    std::memset(words->cpuPixels, 0xEE, words->pitch * 2);
    const Bytes cut{0x01, 0x80, 0x11, 0x22, 0x33, 0x83, 0x80, 0x44, 0x55, 0x66, 0x80};
    qv_Rle_DecodeImage32(cut.data(), cut.size(), words.Get());
    std::uint32_t first, second, third;
    std::memcpy(&first, words->cpuPixels, 4);
    std::memcpy(&second, words->cpuPixels + 4, 4);
    std::memcpy(&third, words->cpuPixels + words->pitch, 4);
    EXPECT_EQ(first, 0x80112233u);
    EXPECT_EQ(second, 0x80445566u);
    EXPECT_EQ(third, 0xEEEEEEEEu);

    // CLUT8 into a 4-byte image stores palette words.
    ImageRef palette8 = Make(2, 1, QV_IMAGE_8888);
    ASSERT_TRUE(palette8);
    palette8->palette = static_cast<std::uint32_t*>(qv_Mem_Alloc(256 * 4, 0));
    for (int i = 0; i < 256; ++i) palette8->palette[i] = 0xFF000000u | static_cast<std::uint32_t>(i);
    const Bytes indices{0x02, 0x09};
    qv_Rle_DecodeClut8(indices.data(), indices.size(), palette8.Get());
    std::memcpy(&first, palette8->cpuPixels + 4, 4);
    EXPECT_EQ(first, 0xFF000009u);
}

TEST(ImgRle, FlatAndPlaneDecoders) {
    Bytes flat(3 * 4, 0);
    const Bytes packets = Concat({{0x05}, Word(7)});
    qv_Rle_DecodeFlat32(flat.data(), packets.data(), packets.size(), 3);
    EXPECT_EQ(flat, Concat({Word(7), Word(7), Word(7)}));

    Bytes interleaved(4 * 4, 0);
    const Bytes plane{0x7F, 0x09};
    qv_Rle_DecodePlane(interleaved.data() + 2, plane.data(), plane.size(), interleaved.size() - 2);
    for (std::size_t i = 0; i < interleaved.size(); ++i) EXPECT_EQ(interleaved[i], i % 4 == 2 ? 9 : 0) << i;
}

}  // namespace img_rle_test
