// The split-sum table: known texels, the built-in table against a fresh run of the generator, the header
// text, and the renderer's image made from it.
#include "engine/graphics/render/qv_PreintegratedBrdf.h"
#include "engine/graphics/render/brdf/qv_PreintegratedBrdfTable.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace QV::Graphics;

namespace {

std::string LineAt(const std::string& text, std::size_t index) {
    std::istringstream in(text);
    std::string line;
    for (std::size_t i = 0; i <= index && std::getline(in, line); ++i) {
    }
    return line;
}

}  // namespace

TEST(PreintegratedBrdf, KnownTexelsOfTheFullSizeTable) {
    const std::vector<std::uint16_t> table = GeneratePreintegratedBrdf(kQvBrdfBuiltInSize);
    ASSERT_EQ(table.size(), 128u * 128u * 2u);
    const std::size_t last = (127 * 128 + 127) * 2;
    EXPECT_NEAR(table[0], 1729, 3);
    EXPECT_NEAR(table[1], 43247, 3);
    EXPECT_NEAR(table[last], 20107, 3);
    EXPECT_NEAR(table[last + 1], 2, 3);
    EXPECT_TRUE(GeneratePreintegratedBrdf(0).empty());
}

// The table compiled in is what the generator makes now: a change to the integration that forgot the
// build step, or a build step that wrote something else, shows here.
TEST(PreintegratedBrdf, BuiltInTableIsTheGeneratorsOutput) {
    const std::vector<std::uint16_t> table = GeneratePreintegratedBrdf(kQvBrdfBuiltInSize);
    const std::uint16_t* builtIn = qv_Brdf_BuiltInTable();
    for (std::size_t i = 0; i < table.size(); ++i) ASSERT_EQ(builtIn[i], table[i]) << "value " << i;
}

TEST(PreintegratedBrdf, SamplePointsAndHalfVectors) {
    EXPECT_FLOAT_EQ(qv_Brdf_SamplePoint(0).u, 0.0f);
    EXPECT_FLOAT_EQ(qv_Brdf_SamplePoint(1).u, 0.5f);
    EXPECT_FLOAT_EQ(qv_Brdf_SamplePoint(6).u, 0.375f) << "bits 1 and 2: 0.25 + 0.125";
    EXPECT_FLOAT_EQ(qv_Brdf_SamplePoint(1023).v, 1023.5f / 1024.0f);
    // At v = 0 the half vector is the normal, whatever the roughness.
    const BrdfHalfVector h = qv_Brdf_ImportanceSample(0.7f, {0.25f, 0.0f});
    EXPECT_NEAR(h.z, 1.0f, 1e-6f);
    EXPECT_NEAR(h.x * h.x + h.y * h.y + h.z * h.z, 1.0f, 1e-6f);
}

TEST(PreintegratedBrdf, HeaderTextForASmallTable) {
    const std::vector<std::uint16_t> table = GeneratePreintegratedBrdf(4);
    const std::string text = qv_Brdf_FormatHeader(table, 4);
    const char* preamble[] = {
        "#pragma once",
        "#define HAVE_PRE_INTEGRATED_BRDF_HEADER 1 ",
        "#define PRE_INTEGRATED_BRDF_WIDTH 4 ",
        "#define PRE_INTEGRATED_BRDF_HEIGHT 4 ",
        "#define PRE_INTEGRATED_BRDF_CHANNEL_COUNT 2 ",
        "#define PRE_INTEGRATED_BRDF_PIXEL_COUNT (PRE_INTEGRATED_BRDF_WIDTH*PRE_INTEGRATED_BRDF_HEIGHT) ",
        "#define PRE_INTEGRATED_BRDF_PITCH (PRE_INTEGRATED_BRDF_WIDTH * sizeof(qvU16) * 2) ",
        "#define PRE_INTEGRATED_BRDF_SIZE (PRE_INTEGRATED_BRDF_HEIGHT * PRE_INTEGRATED_BRDF_PITCH) ",
        "const static qvU16 g_pre_integrated_brdf_buffer[PRE_INTEGRATED_BRDF_PIXEL_COUNT*"
        "PRE_INTEGRATED_BRDF_CHANNEL_COUNT] = {",
    };
    for (std::size_t i = 0; i < std::size(preamble); ++i) EXPECT_EQ(LineAt(text, i), preamble[i]) << "line " << i;
    // 32 values: a line of 20 and a line of 12, each opened by a tab, each value followed by ", ".
    const std::string first = LineAt(text, 9);
    const std::string second = LineAt(text, 10);
    ASSERT_EQ(first.size(), 1 + 20 * 8u);
    ASSERT_EQ(second.size(), 1 + 12 * 8u);
    EXPECT_EQ(first[0], '\t');
    char value[16];
    std::snprintf(value, sizeof value, "0x%04X, ", table[20]);
    EXPECT_EQ(second.substr(1, 8), value);
    EXPECT_EQ(LineAt(text, 11), "};");
    EXPECT_EQ(text.substr(text.size() - 4), "\n};\n");
}

// The engine's writer puts the same text into the current folder through the file layer.
TEST(PreintegratedBrdf, WriterProducesTheHeaderFile) {
    qv_File_Init();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_brdf_writer";
    std::filesystem::create_directories(folder);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const bool written = WritePreintegratedBrdfHeader(4);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(written);
    std::ifstream in(folder / kQvBrdfHeaderName, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, qv_Brdf_FormatHeader(GeneratePreintegratedBrdf(4), 4));
    EXPECT_FALSE(WritePreintegratedBrdfHeader(0));
    std::filesystem::remove_all(folder);
}

TEST(PreintegratedBrdf, ImageHoldsTheTableRowByRow) {
    qv_image_test::HeadlessGraphics graphics;
    qvImage* image = CreatePreintegratedBrdfImage();
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->name, "preintegrated_env_brdf");
    EXPECT_EQ(image->width.load(), 128);
    EXPECT_EQ(image->height.load(), 128);
    EXPECT_EQ(image->format, QV_IMAGE_G16R16);
    ASSERT_NE(image->texture, nullptr);
    const std::vector<std::uint8_t> bytes = qv_image_test::ReadBack(image->texture, 0);
    ASSERT_GE(bytes.size(), 128u * 512u);
    EXPECT_EQ(std::memcmp(bytes.data(), qv_Brdf_BuiltInTable(), 128u * 512u), 0);
    qv_Image_Release(image);
}
