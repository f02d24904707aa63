// One-shot unpacking: raw deflate through the staging buffer (with and without the two-byte header) and
// LZ4 blocks, both only for data that decode to exactly the destination size.
#include "engine/files/wad/qv_WadInflate.h"
#include "engine/files/zip_test_writer.h"

#include <gtest/gtest.h>
#include <lz4.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

const std::uint8_t* QvWadTestBytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

TEST(WadInflate, DeflateAndLz4DecodeOnlyToTheRecordedSize) {
    std::string plain;
    for (int i = 0; i < 5000; ++i) plain += std::to_string(i * 7919 % 1000) + ",";  // > 8 KiB of input
    const std::string deflated = qv_zip_test::Deflate(plain);
    std::string noisy;
    std::uint32_t state = 2463534242u;
    for (int i = 0; i < 40000; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        noisy += static_cast<char>(state >> 24);
    }
    const std::string noisyDeflated = qv_zip_test::Deflate(noisy);
    ASSERT_GT(noisyDeflated.size(), kQvWadStagingSize) << "the input passes the staging buffer more than once";

    std::vector<std::uint8_t> staging(kQvWadStagingSize);
    std::vector<std::uint8_t> out(noisy.size() + 16);
    EXPECT_TRUE(qv_WadFile_Inflate(QvWadTestBytes(noisyDeflated), noisyDeflated.size(), out.data(), noisy.size(), staging.data(), 0));
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(noisy.size())), noisy);
    const std::string headed = "\x78\x9c" + deflated;
    EXPECT_TRUE(qv_WadFile_Inflate(QvWadTestBytes(headed), headed.size(), out.data(), plain.size(), staging.data(), 1));
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(plain.size())), plain);

    struct Case {
        const char* what;
        std::size_t sourceSize, destinationSize;
    } refused[] = {{"destination one byte short", deflated.size(), plain.size() - 1},
                   {"destination one byte long", deflated.size(), plain.size() + 1},
                   {"stream cut short", deflated.size() / 2, plain.size()}};
    for (const Case& c : refused) {
        EXPECT_FALSE(qv_WadFile_Inflate(QvWadTestBytes(deflated), c.sourceSize, out.data(), c.destinationSize, staging.data(), 0))
            << c.what;
    }
    const std::string garbage(64, '\xff');
    EXPECT_FALSE(qv_WadFile_Inflate(QvWadTestBytes(garbage), garbage.size(), out.data(), plain.size(), staging.data(), 0));

    const std::string lz4 = qv_zip_test::CompressLZ4(plain);
    EXPECT_TRUE(qv_Lz4_DecodeExact(QvWadTestBytes(lz4), lz4.size(), out.data(), plain.size()));
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(plain.size())), plain);
    EXPECT_FALSE(qv_Lz4_DecodeExact(QvWadTestBytes(lz4), lz4.size(), out.data(), plain.size() + 1)) << "a size that lies";
    EXPECT_FALSE(qv_Lz4_DecodeExact(QvWadTestBytes(lz4), lz4.size() - 3, out.data(), plain.size()));
}
