// Diagnostics of the image system: format names, the trace file and the texture report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_ImageReport.h"
#include "engine/graphics/data/texture/qv_TdxFormat.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsoleCommands.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(ImageFormatNames, DxgiAndDirect3D9) {
    EXPECT_STREQ(qv_DxgiFormat_Name(0), "DXGI_FORMAT_UNKNOWN");
    EXPECT_STREQ(qv_DxgiFormat_Name(28), "DXGI_FORMAT_R8G8B8A8_UNORM");
    EXPECT_STREQ(qv_DxgiFormat_Name(71), "DXGI_FORMAT_BC1_UNORM");
    EXPECT_STREQ(qv_DxgiFormat_Name(99), "DXGI_FORMAT_BC7_UNORM_SRGB");
    EXPECT_STREQ(qv_DxgiFormat_Name(0xFFFFFFFFu), "DXGI_FORMAT_FORCE_UINT");
    // 100 is the number right after the last BC7 name, and -2 becomes 0xFFFFFFFE, one below
    // FORCE_UINT. Neither may borrow its neighbour's name.
    EXPECT_STREQ(qv_DxgiFormat_Name(100), "UNKNOWN");
    EXPECT_STREQ(qv_DxgiFormat_Name(static_cast<std::uint32_t>(-2)), "UNKNOWN");

    EXPECT_STREQ(qv_D3DFormat_Name(21), "D3DFMT_A8R8G8B8");
    EXPECT_STREQ(qv_D3DFormat_Name(63), "D3DFMT_Q8W8V8U8");
    EXPECT_STREQ(qv_D3DFormat_Name(102), "D3DFMT_INDEX32");
    EXPECT_STREQ(qv_D3DFormat_Name(kQvTdxFormatDXT1), "D3DFMT_DXT1");
    EXPECT_STREQ(qv_D3DFormat_Name(qv_FourCC('U', 'Y', 'V', 'Y')), "D3DFMT_UYVY");
    // 30 and 62 are numbers without a Direct3D 9 format; 62 lies directly below the valid 63.
    EXPECT_STREQ(qv_D3DFormat_Name(30), "D3DFMT_UNKNOWN");
    EXPECT_STREQ(qv_D3DFormat_Name(62), "D3DFMT_UNKNOWN");

    EXPECT_STREQ(qv_Image_HardwareFormatName(nullptr), "NULL pointer");
    qv_image_test::ImageRef image(qv_Image_Allocate("named"));
    image->hardwareFormat = 28;
    EXPECT_STREQ(qv_Image_HardwareFormatName(image.Get()), "DXGI_FORMAT_R8G8B8A8_UNORM");
}

// The test's own current folder, with the file layer started.
class ImageReportFiles : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        // The old folder is remembered before the switch, and the switch comes before any trace or
        // report, because those are written under relative names. Resetting the trace makes the
        // next call count as the first.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.path);
        qv_ImageTrace_Reset();
    }
    // Runs before the fixture's members are destroyed, so the process has left the temporary
    // folder by the time that folder goes away.
    void TearDown() override { std::filesystem::current_path(m_previous); }
    std::string Read(const char* name) const { return qv_test::ReadAll(m_folder.path / name); }
    bool Exists(const char* name) const { return std::filesystem::exists(m_folder.path / name); }

    qv_test::TempFolder m_folder;
    std::filesystem::path m_previous;
};

TEST_F(ImageReportFiles, TheFirstTraceEmptiesTheFileAndLaterOnesAppend) {
    qv_test::WriteBytes(m_folder.path / "Trace.txt", {'o', 'l', 'd'});
    qv_ImageTrace("%s %d", "first", 1);
    // The old content is gone, and no line break is added: the next call continues directly after
    // this text.
    EXPECT_EQ(Read("Trace.txt"), "IMAGE: first 1");
    qv_ImageTrace("then %s", "more");
    EXPECT_EQ(Read("Trace.txt"), "IMAGE: first 1IMAGE: then more");
}

// An image as the report sees it.
qvImage* ReportImage(const char* name, std::uint32_t bytes, int side, std::uint8_t mips) {
    // The caller owns the returned reference. Only the fields that the report prints are filled
    // in, and no texture is made.
    qvImage* image = qv_Image_Allocate(name);
    image->textureBytes = bytes;
    image->width = static_cast<std::int16_t>(side);
    image->height = static_cast<std::int16_t>(side);
    image->mipCount = mips;
    image->hardwareFormat = 71;
    return image;
}

TEST_F(ImageReportFiles, ListsEveryImageOnceLargestFirst) {
    // Images of earlier tests may still be listed: each test counts its own lines only.
    qv_image_test::ImageRef small(ReportImage("small", 699050, 1024, 11));
    // Made after the smaller image, so the order of creation would put it second and only sorting
    // by size puts it first.
    qv_image_test::ImageRef large(ReportImage("large", 4194304, 1024, 1));
    qv_TextureReport_Write("dump.txt");
    // The extension given is replaced, not extended: "dump.txt" is written as "dump.csv".
    EXPECT_FALSE(Exists("dump.txt"));
    const std::string report = Read("dump.csv");
    const std::string header = "Size (MB), Name, Width, Height, Mips, Texture Format\n";
    ASSERT_EQ(report.compare(0, header.size(), header), 0) << report;
    // Sizes are in units of 1,048,576 bytes: 4194304 gives 4.00, and 699050 gives 0.6667, printed
    // as 0.67.
    const std::size_t largeAt = report.find("4.00, large, 1024, 1024, 1, DXGI_FORMAT_BC1_UNORM\n");
    const std::size_t smallAt = report.find("0.67, small, 1024, 1024, 11, DXGI_FORMAT_BC1_UNORM\n");
    ASSERT_NE(largeAt, std::string::npos) << report;
    ASSERT_NE(smallAt, std::string::npos) << report;
    EXPECT_LT(largeAt, smallAt);
    // Starting 10 characters into the found line skips that line's own ", large,", which begins at
    // its fifth character, so any hit is a second listing.
    EXPECT_EQ(report.find(", large,", largeAt + 10), std::string::npos);

    // The report's own references are gone again.
    EXPECT_EQ(large->GetRefCount(), 1);
}

TEST_F(ImageReportFiles, UnnamedReportsTakeTheNextFreeNumberAndTheConsoleWritesThem) {
    // A null name and an empty one are treated alike, and each takes the first number whose file
    // doesn't exist yet.
    qv_TextureReport_Write(nullptr);
    qv_TextureReport_Write("");
    EXPECT_TRUE(Exists("TextureReport000000.csv"));
    EXPECT_TRUE(Exists("TextureReport000001.csv"));

    qv_Console_Init();
    qv_Console_SetTexDumpHook(qv_TextureReport_ConsoleCommand);
    EXPECT_TRUE(qv_Console_ExecuteCommand("TexDump", "console.txt"));
    EXPECT_TRUE(Exists("console.csv"));
    // The two reports above took 0 and 1, and the named one used up no number, so the console's
    // unnamed report becomes number 2.
    EXPECT_TRUE(qv_Console_ExecuteCommand("TexDump", ""));
    EXPECT_TRUE(Exists("TextureReport000002.csv"));
    qv_Console_ResetState();
}

}  // namespace
