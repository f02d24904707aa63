// The texture kit's scratch image and DDS reader: layouts, the older and the DX10 header, cube maps,
// and the data it refuses.
#include "platform/d3d11/qvDXGI_Formats.h"
#include "platform/texconv/qvTex_DDS.h"
#include "platform/texconv/qvTex_ScratchImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace qvtex_dds_test {

// The largest block asked of the nothrow array allocation (what the scratch image allocates with) since
// the last reset. Blocks above kQvTestBlockCap are refused, so that a reader that allocates what a header
// claims fails its test instead of taking the machine's memory.
std::atomic<std::size_t> g_largestNothrowBlock{0};
// 64 << 20 is 67,108,864 bytes. That is far above the 16,384 that the complete file in the last
// test asks for and far below the 757 MB that the first header there claims.
constexpr std::size_t kQvTestBlockCap = std::size_t{64} << 20;

}  // namespace qvtex_dds_test

// This replaces the nothrow array form for the whole test program, so it has to stand in the
// global namespace. The default allocator of std::vector uses another form of new, so the tests'
// own buffers are not counted. Memory comes from the ordinary array form, and the usual delete[]
// can free it.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    std::size_t largest = qvtex_dds_test::g_largestNothrowBlock.load();
    // Keeps the maximum without a lock. A failed exchange reloads largest and the condition is
    // tested again: with 40 stored and a size of 100, another thread storing 200 first ends the
    // loop with 200 kept. Spurious failures of the weak form just go round once more.
    while (size > largest && !qvtex_dds_test::g_largestNothrowBlock.compare_exchange_weak(largest, size)) {
    }
    // The refusal comes after the recording, so a test also sees the size of a request that was
    // turned down.
    if (size > qvtex_dds_test::kQvTestBlockCap) return nullptr;
    // The function is noexcept, so an escaping bad_alloc would end the program. Nothrow callers
    // expect null.
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace qvtex_dds_test {

// Writes DDS files field by field.
struct DdsBuilder {
    // The defaults describe an 8 x 8 DXT1 image with one level, which takes 2 x 2 blocks of 8
    // bytes, 32 in all. pixelBytes starts at 0, so a test must set it or it gets a header with no
    // pixels.
    std::uint32_t width = 8, height = 8, mips = 1, caps2 = 0;
    // The fourCC is written even when pfFlags does not announce it. The uncompressed cases keep
    // DXT1 there, so a reader must go by the flags.
    std::uint32_t pfFlags = 0x4, fourCC = 0x31545844 /* DXT1 */, bits = 0, r = 0, g = 0, b = 0, a = 0;
    bool dx10 = false;
    // Written only when dx10 is set. Dimension 3 stands for a 2D texture and 2 for a 1D one.
    std::uint32_t dxgiFormat = 0, dimension = 3, miscFlag = 0, arraySize = 1;
    std::size_t pixelBytes = 0;

    std::vector<std::uint8_t> Build() const {
        std::vector<std::uint8_t> out;
        // Writes the low byte first whatever the host's byte order, so 0x31545844 becomes 44 58 54
        // 31, the letters DXT1.
        auto u32 = [&out](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        u32(0x20534444);
        // Height precedes width in this header. The fields from here to the second capabilities
        // line add up to the declared 124 bytes, which with the magic makes 128; the DX10 part
        // adds 20 more.
        u32(124); u32(0x1007); u32(height); u32(width); u32(0); u32(1); u32(mips);
        for (int i = 0; i < 11; ++i) u32(0);
        u32(32); u32(pfFlags); u32(dx10 ? 0x30315844 : fourCC); u32(bits); u32(r); u32(g); u32(b); u32(a);
        u32(0x1000); u32(caps2); u32(0); u32(0); u32(0);
        if (dx10) {
            u32(dxgiFormat); u32(dimension); u32(miscFlag); u32(arraySize); u32(0);
        }
        // Each pixel byte holds its own offset modulo 256, so a test can tell from a value which
        // byte of the file it came from.
        for (std::size_t i = 0; i < pixelBytes; ++i) out.push_back(static_cast<std::uint8_t>(i));
        return out;
    }
};

TEST(QvTexScratchImage, ImagesAreItemsOfMipChainsInOneBlock) {
    qvTex::ScratchImage scratch;
    // A level count of 0 asks for the full chain: 4, 2 and 1 make three levels, and six faces make
    // 18 images. A face takes 64 + 16 + 4 = 84 bytes.
    ASSERT_EQ(scratch.InitializeCube(QVDXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 0), QV_S_OK);
    EXPECT_EQ(scratch.GetMetadata().mipLevels, 3u);
    EXPECT_EQ(scratch.GetImageCount(), 18u);
    EXPECT_TRUE(scratch.GetMetadata().IsCubemap());
    EXPECT_EQ(scratch.GetPixelsSize(), 6u * (64 + 16 + 4));
    const qvTex::Image* face2mip1 = scratch.GetImage(1, 2, 0);
    ASSERT_NE(face2mip1, nullptr);
    // Images are ordered by item first and by level within it, so level 1 of face 2 is number 2 *
    // 3 + 1 = 7. Its pixels start after two whole faces and one top level, at 2 * 84 + 64 = 232.
    EXPECT_EQ(face2mip1, &scratch.GetImages()[2 * 3 + 1]);
    EXPECT_EQ(face2mip1->width, 2u);
    EXPECT_EQ(face2mip1->pixels, scratch.GetPixels() + 2 * 84 + 64);
    EXPECT_EQ(scratch.GetImage(3, 0, 0), nullptr);
    EXPECT_EQ(scratch.Initialize2D(105, 4, 4, 1, 1), QV_E_INVALIDARG);
    // A 4 x 4 image has only three levels, so asking for four is refused and not cut down.
    EXPECT_EQ(scratch.Initialize2D(QVDXGI_FORMAT_R8_UNORM, 4, 4, 1, 4), QV_E_INVALIDARG);

    std::size_t row = 0, slice = 0;
    // Block formats round up: 5 pixels need 2 blocks in each direction, and at 16 bytes a block
    // that gives 32 per row and 64 in all.
    ASSERT_EQ(qvTex::ComputePitch(QVDXGI_FORMAT_BC5_UNORM, 5, 5, row, slice), QV_S_OK);
    EXPECT_EQ(row, 32u);
    EXPECT_EQ(slice, 64u);

    // The size of a layout, known before anything is allocated.
    qvTex::TexMetadata cube;
    cube.format = QVDXGI_FORMAT_R8G8B8A8_UNORM;
    cube.width = cube.height = 4;
    cube.arraySize = 6;
    cube.mipLevels = 0;
    cube.miscFlags = qvTex::TEX_MISC_TEXTURECUBE;
    std::size_t bytes = 0, mips = 0;
    ASSERT_EQ(qvTex::ComputeScratchSize(cube, bytes, &mips), QV_S_OK);
    EXPECT_EQ(bytes, 6u * (64 + 16 + 4));
    EXPECT_EQ(mips, 3u);
    qvTex::TexMetadata huge;
    huge.format = QVDXGI_FORMAT_R8G8B8A8_UNORM;
    huge.width = huge.height = 16384;
    huge.arraySize = 5;  // 1 GiB each
    EXPECT_EQ(qvTex::ComputeScratchSize(huge, bytes), QV_E_OUTOFMEMORY) << "more than 32 bits of bytes";
    // The size is still beyond 32 bits here, so the different error shows that the dimension limit
    // is reported first.
    huge.width = 16385;
    EXPECT_EQ(qvTex::ComputeScratchSize(huge, bytes), QV_E_INVALIDARG) << "wider than the device takes";
}

TEST(QvTexDDS, ReadsTheOlderHeaderTheDX10HeaderAndCubeMaps) {
    DdsBuilder dxt1;
    dxt1.width = dxt1.height = 8;
    dxt1.mips = 2;
    // The 8 x 8 level takes four blocks, 32 bytes, and the 4 x 4 level one block of 8.
    dxt1.pixelBytes = 32 + 8;
    qvTex::ScratchImage image;
    qvTex::TexMetadata metadata;
    auto bytes = dxt1.Build();
    ASSERT_EQ(qvTex::LoadFromDDSMemory(bytes.data(), bytes.size(), qvTex::DDS_FLAGS_NONE, &metadata, image), QV_S_OK);
    EXPECT_EQ(metadata.format, QVDXGI_FORMAT_BC1_UNORM);
    EXPECT_EQ(metadata.mipLevels, 2u);
    EXPECT_FALSE(metadata.IsCubemap());
    EXPECT_EQ(image.GetPixels()[33], 33) << "the pixels follow the header";

    DdsBuilder bgra;
    bgra.pfFlags = 0x41;  // RGB with alpha
    bgra.bits = 32;
    // Red is the third byte of a little-endian pixel and blue the first, hence the B8G8R8A8 format
    // expected below.
    bgra.r = 0x00FF0000, bgra.g = 0x0000FF00, bgra.b = 0x000000FF, bgra.a = 0xFF000000;
    bgra.width = bgra.height = 2;
    // 0x200 marks a cube map and 0xFC00 holds the six face bits together.
    bgra.caps2 = 0x200 | 0xFC00;
    bgra.pixelBytes = 6 * 16;
    bytes = bgra.Build();
    // The image and metadata of the previous load are passed in again, so a load has to replace
    // what they held.
    ASSERT_EQ(qvTex::LoadFromDDSMemory(bytes.data(), bytes.size(), 0, &metadata, image), QV_S_OK);
    EXPECT_EQ(metadata.format, QVDXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_TRUE(metadata.IsCubemap());
    EXPECT_EQ(metadata.arraySize, 6u);
    // Face 5 begins after five faces of 16 bytes, so its first byte is 80.
    EXPECT_EQ(image.GetImage(0, 5, 0)->pixels[0], 80);

    DdsBuilder array;
    array.dx10 = true;
    array.dxgiFormat = QVDXGI_FORMAT_R8G8B8A8_UNORM;
    array.arraySize = 2;
    array.width = array.height = 2;
    array.pixelBytes = 2 * 16;
    bytes = array.Build();
    ASSERT_EQ(qvTex::LoadFromDDSMemory(bytes.data(), bytes.size(), 0, &metadata, image), QV_S_OK);
    EXPECT_EQ(metadata.arraySize, 2u);
}

TEST(QvTexDDS, RefusesWhatItCannotReadWithoutReadingPastTheData) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        qvHRESULT expected;
    };
    std::vector<Case> cases;
    DdsBuilder good;
    good.pixelBytes = 32;
    auto bytes = good.Build();
    cases.push_back({"cut before the pixels end", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1), qvTex::QV_E_DDS_END_OF_DATA});
    // Sixty bytes do not even hold the header, which is reported as invalid data; missing pixels
    // give the end-of-data error instead.
    cases.push_back({"cut inside the header", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 60), qvTex::QV_E_DDS_INVALID_DATA});
    auto magic = bytes;
    magic[0] = 'X';
    cases.push_back({"wrong magic", magic, qvTex::QV_E_DDS_INVALID_DATA});
    DdsBuilder partial = good;
    // Only one of the six face bits is set.
    partial.caps2 = 0x200 | 0x400;
    cases.push_back({"cube without all faces", partial.Build(), qvTex::QV_E_DDS_NOT_SUPPORTED});
    DdsBuilder volume = good;
    volume.caps2 = 0x200000;
    cases.push_back({"volume", volume.Build(), qvTex::QV_E_DDS_NOT_SUPPORTED});
    DdsBuilder rgb24 = good;
    rgb24.pfFlags = 0x40;
    rgb24.bits = 24;
    rgb24.r = 0xFF0000, rgb24.g = 0xFF00, rgb24.b = 0xFF;
    cases.push_back({"24-bit RGB", rgb24.Build(), qvTex::QV_E_DDS_NOT_SUPPORTED});
    DdsBuilder oneD = good;
    oneD.dx10 = true;
    oneD.dxgiFormat = QVDXGI_FORMAT_R8_UNORM;
    oneD.dimension = 2;
    cases.push_back({"1D texture", oneD.Build(), qvTex::QV_E_DDS_NOT_SUPPORTED});
    DdsBuilder hugeArray = oneD;
    hugeArray.dimension = 3;
    // 2^30 items of 64 bytes are 2^36 bytes, which would wrap to 0 in 32 bits. The expected error
    // shows that the count is refused before any such size matters.
    hugeArray.arraySize = 0x40000000;
    cases.push_back({"absurd array size", hugeArray.Build(), qvTex::QV_E_DDS_NOT_SUPPORTED});
    DdsBuilder tooManyMips = good;
    tooManyMips.mips = 9;
    // An 8 x 8 image has four levels: 8, 4, 2 and 1. The file is also too short for nine, so the
    // level count must be checked before the length.
    cases.push_back({"more levels than the chain", tooManyMips.Build(), QV_E_INVALIDARG});

    for (const Case& c : cases) {
        // Each input in a block of its own size, so that a read past it shows under the sanitizers.
        std::vector<std::uint8_t> exact(c.bytes);
        qvTex::ScratchImage image;
        // The metadata pointer is null here, so the reader must treat it as optional.
        EXPECT_EQ(qvTex::LoadFromDDSMemory(exact.data(), exact.size(), 0, nullptr, image), c.expected) << c.what;
        EXPECT_EQ(image.GetPixels(), nullptr) << c.what;
    }
}

// A header may claim far more pixels than its file holds: the claim is checked against the bytes there
// before the pixels' block is allocated, so a 128-byte file costs no more than its own size.
TEST(QvTexDDS, AllocatesNothingForPixelsTheDataDoesNotHold) {
    struct Case {
        const char* what;
        DdsBuilder dds;
        qvHRESULT expected;
    };
    std::vector<Case> cases;
    DdsBuilder wide;
    wide.fourCC = 113;  // R16G16B16A16_FLOAT: 9476 x 9984 of them is 757 MB
    wide.width = 9476;
    wide.height = 9984;
    cases.push_back({"a header alone claiming 9476 x 9984", wide, qvTex::QV_E_DDS_END_OF_DATA});
    DdsBuilder chain = wide;
    // Fourteen levels are the full chain for a longest side of 9984, so the count itself is valid
    // and only the missing bytes can cause the refusal.
    chain.mips = 14;
    chain.pixelBytes = 4096;
    cases.push_back({"its full mip chain, a few bytes present", chain, qvTex::QV_E_DDS_END_OF_DATA});
    DdsBuilder cube;
    cube.pfFlags = 0x41;
    cube.bits = 32;
    cube.r = 0x00FF0000, cube.g = 0x0000FF00, cube.b = 0x000000FF, cube.a = 0xFF000000;
    cube.width = cube.height = 8192;
    cube.caps2 = 0x200 | 0xFC00;
    // One face is 268,435,456 bytes and the file holds 262,144 of them, so there is pixel data,
    // but far too little.
    cube.pixelBytes = 8192 * 8192 * 4 / 1024;
    cases.push_back({"a cube map with part of one face", cube, qvTex::QV_E_DDS_END_OF_DATA});
    DdsBuilder array;
    array.dx10 = true;
    array.dxgiFormat = QVDXGI_FORMAT_R8G8B8A8_UNORM;
    array.width = array.height = 16384;
    // Each item is 1 GiB, so 2048 of them are 2 TiB. The size calculation fails before the file's
    // length is considered, hence a different error from the other cases.
    array.arraySize = 2048;
    cases.push_back({"an array of more than 32 bits of bytes", array, QV_E_OUTOFMEMORY});

    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = c.dds.Build();
        qvTex::ScratchImage image;
        // Reset directly before the load, so the figure covers this case alone.
        g_largestNothrowBlock = 0;
        EXPECT_EQ(qvTex::LoadFromDDSMemory(bytes.data(), bytes.size(), 0, nullptr, image), c.expected) << c.what;
        EXPECT_LE(g_largestNothrowBlock.load(), bytes.size()) << c.what;
        EXPECT_EQ(image.GetPixels(), nullptr) << c.what;
    }

    // A file that holds what it claims still reads, through the same allocation.
    DdsBuilder whole;
    whole.fourCC = 113;
    whole.width = 64;
    whole.height = 32;
    whole.pixelBytes = 64 * 32 * 8;
    const std::vector<std::uint8_t> bytes = whole.Build();
    qvTex::ScratchImage image;
    g_largestNothrowBlock = 0;
    ASSERT_EQ(qvTex::LoadFromDDSMemory(bytes.data(), bytes.size(), 0, nullptr, image), QV_S_OK);
    // The exact match, 64 * 32 * 8 = 16,384, shows that the counter really sees the reader's
    // allocation. Without it, the small figures above could merely mean that the pixels were
    // allocated some other way.
    EXPECT_EQ(g_largestNothrowBlock.load(), whole.pixelBytes);
}

}  // namespace qvtex_dds_test
