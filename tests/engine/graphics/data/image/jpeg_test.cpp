// JPEG in memory: round trips of 24-bit and 8-bit images, and failures that come back to the caller with
// the library's message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_Jpeg.h"

namespace {

std::vector<std::uint8_t> Gradient(std::uint32_t width, std::uint32_t height, std::uint32_t components) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * components);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::size_t pixel = i / components;
        pixels[i] = static_cast<std::uint8_t>((pixel % width) * 2 + (pixel / width) * 2 + (i % components) * 20);
    }
    return pixels;
}

}  // namespace

TEST(Jpeg, ImagesRoundTripThroughMemory) {
    for (const std::uint32_t components : {3u, 1u}) {
        std::vector<std::uint8_t> pixels = Gradient(48, 32, components);
        const qvJpegImage image{pixels.data(), 48, 32, components};
        std::uint8_t* coded = nullptr;
        std::size_t size = 0;
        char message[kQvJpegMessageChars];
        ASSERT_TRUE(qv_Jpeg_Encode(&image, 95, &coded, &size, message)) << message;
        ASSERT_GT(size, 0u);
        qvJpegImage decoded{};
        ASSERT_TRUE(qv_Jpeg_Decode(coded, size, &decoded, message)) << message;
        EXPECT_EQ(decoded.width, 48u);
        EXPECT_EQ(decoded.height, 32u);
        EXPECT_EQ(decoded.components, components);
        int worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(decoded.pixels[i] - pixels[i]));
        EXPECT_LE(worst, 24) << components << " components";
        qv_Jpeg_Free(decoded.pixels);
        qv_Jpeg_Free(coded);
    }
}

TEST(Jpeg, FailuresReturnWithTheLibrarysMessage) {
    std::vector<std::uint8_t> pixels = Gradient(48, 32, 3);
    const qvJpegImage image{pixels.data(), 48, 32, 3};
    std::uint8_t* coded = nullptr;
    std::size_t size = 0;
    char message[kQvJpegMessageChars];
    ASSERT_TRUE(qv_Jpeg_Encode(&image, 90, &coded, &size, message));
    qvJpegImage decoded{};
    // Cut short: the source has nothing more to give.
    EXPECT_FALSE(qv_Jpeg_Decode(coded, size / 3, &decoded, message));
    EXPECT_STREQ(message, "Input file read error");
    EXPECT_EQ(decoded.pixels, nullptr);
    // Not a JPEG at all.
    const std::string junk(100, 'x');
    EXPECT_FALSE(qv_Jpeg_Decode(junk.data(), junk.size(), &decoded, message));
    EXPECT_NE(std::string(message), "");
    qv_Jpeg_Free(coded);

    // A destination too small for the file: one pixel cannot hold a JPEG's headers.
    std::uint8_t pixel[3] = {1, 2, 3};
    const qvJpegImage tiny{pixel, 1, 1, 3};
    EXPECT_FALSE(qv_Jpeg_Encode(&tiny, 90, &coded, &size, message));
    EXPECT_STREQ(message, "Output file write error --- out of disk space?");
    EXPECT_EQ(coded, nullptr);
    // A destination whose size would not fit 32 bits is refused before anything is written.
    const qvJpegImage huge{pixel, 70000, 70000, 3};
    EXPECT_FALSE(qv_Jpeg_Encode(&huge, 90, &coded, &size, message));
    EXPECT_EQ(coded, nullptr);
}

namespace {

std::vector<std::uint8_t> Encoded(std::uint32_t width, std::uint32_t height, std::uint32_t components) {
    std::vector<std::uint8_t> pixels = Gradient(width, height, components);
    const qvJpegImage image{pixels.data(), width, height, components};
    std::uint8_t* coded = nullptr;
    std::size_t size = 0;
    char message[kQvJpegMessageChars];
    EXPECT_TRUE(qv_Jpeg_Encode(&image, 90, &coded, &size, message)) << message;
    std::vector<std::uint8_t> out(coded, coded + size);
    qv_Jpeg_Free(coded);
    return out;
}

// The same file with the frame header's height and width replaced.
std::vector<std::uint8_t> Claiming(std::vector<std::uint8_t> bytes, std::uint16_t width, std::uint16_t height) {
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF || bytes[i + 1] != 0xC0) continue;
        bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
        bytes[i + 6] = static_cast<std::uint8_t>(height);
        bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
        bytes[i + 8] = static_cast<std::uint8_t>(width);
        return bytes;
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

}  // namespace

// A few hundred bytes must not decode into hundreds of megabytes: sides past what a texture can have, and
// more pixels than the bytes present can code, are refused before the image is made; so is data the
// library had to make up (it warns, then fills what is missing with grey).
TEST(Jpeg, ClaimsTheBytesCannotBackAreRefused) {
    const std::vector<std::uint8_t> small = Encoded(64, 64, 1);
    std::vector<std::uint8_t> patched = Encoded(256, 256, 3);
    patched.resize(patched.size() * 3 / 4);
    patched.push_back(0xFF);
    patched.push_back(0xD9);  // the end of the image, long before its data are complete
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"18000 on a side", Claiming(small, 18000, 18000), "larger than"},
        {"4000 x 4000 from a few hundred bytes", Claiming(small, 4000, 4000), "cannot hold"},
        {"data cut short before its end marker", patched, "Corrupt JPEG data"},
    };
    for (const auto& c : cases) {
        qvJpegImage decoded{};
        char message[kQvJpegMessageChars];
        EXPECT_FALSE(qv_Jpeg_Decode(c.bytes.data(), c.bytes.size(), &decoded, message)) << c.what;
        EXPECT_NE(std::string(message).find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(decoded.pixels, nullptr) << c.what;
    }
    qvJpegImage decoded{};
    char message[kQvJpegMessageChars];
    ASSERT_TRUE(qv_Jpeg_Decode(small.data(), small.size(), &decoded, message)) << message;
    qv_Jpeg_Free(decoded.pixels);
}
