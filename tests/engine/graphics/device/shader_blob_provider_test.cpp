// Shader blob providers: digests from the archive metadata, blob files through the file layer, and the
// hand-over to the render device.
#include "device_test_support.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_ShaderBlobProvider.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using QV::Graphics::ContentSystemShaderBlobProvider;
using QV::Graphics::ShaderDigest;

namespace qv_shader_blob_test {

// Builds providers from hand-written metadata maps and asks them for digests by name and folder,
// then reads real files from a temporary folder, telling the outcomes apart by the return codes 0,
// 20 and 30. The last test goes through the install function and queries the provider that the
// device of a headless system then holds. The keys shared by the tests end in the digest as 32
// hexadecimal digits, upper case in one and lower case in the other.
const std::string kKeyA = "blob_00112233445566778899AABBCCDDEEFF";
const std::string kKeyB = "zz_ffeeddccbbaa99887766554433221100";

TEST(ShaderBlobProvider, NamesTakeTheDigestOfTheFirstKeyThatListsThem) {
    // Map order: "blob_..." before "zz_..."; "shaders/common" is listed under both.
    const std::map<std::string, std::vector<std::string>> metadata = {
        {kKeyA, {"shaders/common", "shaders/a"}},
        {kKeyB, {"shaders/common", "shaders/b"}},
    };
    ContentSystemShaderBlobProvider provider(metadata);
    // Four listings give three names, because shaders/common counts once.
    EXPECT_EQ(provider.GetCount(), 3u);
    ShaderDigest digest{};
    ASSERT_EQ(provider.GetBlobDigest("common", "shaders", &digest), 0);
    // Each pair of digits is one byte, in reading order, so kKeyA gives 0x00, 0x55 and 0xFF at
    // bytes 0, 5 and 15. Had kKeyB won, byte 0 would be 0xFF.
    EXPECT_EQ(digest[0], 0x00);
    EXPECT_EQ(digest[5], 0x55);
    EXPECT_EQ(digest[15], 0xFF);
    ASSERT_EQ(provider.GetBlobDigest("b", "shaders", &digest), 0);
    EXPECT_EQ(digest[0], 0xFF);
    EXPECT_EQ(digest[15], 0x00);
    EXPECT_EQ(provider.GetBlobDigest("a", "shaders\\", &digest), 20) << "folder and name are joined with a slash";
    EXPECT_EQ(provider.GetBlobDigest("missing", "shaders", &digest), 20);
}

TEST(ShaderBlobProvider, KeysWithoutThirtyTwoHexDigitsAreRefusedWithALogLine) {
    // Declared ahead of the provider, so that the lines logged while it takes in its keys are
    // counted below.
    qv_test::LogCapture log;
    const std::map<std::string, std::vector<std::string>> metadata = {
        {"short_0011", {"x/one"}},
        {"bad_00112233445566778899AABBCCDDEEFG", {"x/two"}},
        {kKeyA, {"x/three"}},
    };
    ContentSystemShaderBlobProvider provider(metadata);
    EXPECT_EQ(provider.GetCount(), 1u);
    ShaderDigest digest{};
    EXPECT_EQ(provider.GetBlobDigest("one", "x", &digest), 20);
    EXPECT_EQ(provider.GetBlobDigest("two", "x", &digest), 20);
    EXPECT_EQ(qv_test::LogCapture::Count("does not end in 32 hexadecimal digits"), 2);
    // The parser takes the bare digits without a key's prefix; digits 20 and 21 are "aa", which
    // gives byte 10.
    EXPECT_TRUE(QV::Graphics::qv_ShaderBlob_ParseDigest("00112233445566778899aabbccddeeff", &digest));
    EXPECT_EQ(digest[10], 0xAA);
}

TEST(ShaderBlobProvider, ReadBlobJoinsWithABackslashAndReportsMissingAndEmptyFiles) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    {
        // Both streams are temporaries that close at the end of their statement, so the files are
        // complete before they are read.
        std::ofstream(dir / "vs_main.bin", std::ios::binary) << "DXBC-bytes";
        std::ofstream(dir / "empty.bin", std::ios::binary);
    }
    ContentSystemShaderBlobProvider provider({});
    void* data = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(provider.ReadBlob("vs_main.bin", dir.Path().c_str(), &data, &size), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "DXBC-bytes");
    // The caller owns the buffer. Clearing the pointer afterwards lets the last check show that
    // neither failing read stored one.
    qv_Mem_Free(data);
    data = nullptr;
    EXPECT_EQ(provider.ReadBlob("absent.bin", dir.Path().c_str(), &data, &size), 20);
    EXPECT_EQ(provider.ReadBlob("empty.bin", dir.Path().c_str(), &data, &size), 30);
    EXPECT_EQ(data, nullptr);
}

TEST(ShaderBlobProvider, TheRenderDeviceOwnsTheInstalledProvider) {
    EXPECT_FALSE(qv_Graphics_InstallShaderBlobProvider({})) << "no graphics system, nothing kept";
    qv_device_test::HeadlessSystem system;
    EXPECT_EQ(system.Device()->GetShaderBlobProvider(), nullptr);
    ASSERT_TRUE(qv_Graphics_InstallShaderBlobProvider({{kKeyA, {"s/x"}}}));
    QV::Graphics::ShaderBlobProvider* first = system.Device()->GetShaderBlobProvider();
    ASSERT_NE(first, nullptr);
    ShaderDigest digest{};
    EXPECT_EQ(first->GetBlobDigest("x", "s", &digest), 0);
    ASSERT_TRUE(qv_Graphics_InstallShaderBlobProvider({}));
    // The variable first is not used again, since the device owned that provider and has replaced
    // it.
    EXPECT_EQ(system.Device()->GetShaderBlobProvider()->GetBlobDigest("x", "s", &digest), 20) << "the new one replaced it";
}

}  // namespace qv_shader_blob_test
