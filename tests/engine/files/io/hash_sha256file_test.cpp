// SHA-256 over a byte range of an open engine file.
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/crypto/qv_SHA256File.h"
#include "engine/system/diag/qv_Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Hashes from memory, without the file layer, which gives the tests an expected value that does
// not depend on how a file is read.
std::string Sha256HexOf(const uint8_t* data, size_t size) {
    char text[qvSHA256_TextSize];
    qv_SHA256_Text(data, size, text);
    return text;
}
}  // namespace

class HashSHA256FileRange : public ::testing::Test {
protected:
    // The file layer is initialised once for the whole suite, not before each test.
    static void SetUpTestSuite() { qv_File_Init(); }

    void SetUp() override {
        // The process id and the test name keep apart the folders of tests that run at the same
        // time in several processes.
        m_folder =
            std::filesystem::temp_directory_path() / ("qv_sha256file_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Writes `bytes` to a file in the test's folder and returns its path.
    std::string WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = (m_folder / name).string();
        // The stream is closed when the function returns, so all bytes are in the file before a
        // test opens it through the engine.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    static std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> bytes(size);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        return bytes;
    }

    std::filesystem::path m_folder;
};

TEST_F(HashSHA256FileRange, RangeWithoutTheLast512BytesMatchesTheTruncatedCopy) {
    // Over two 1 MiB pieces, so that the range is read in several pieces.
    const std::vector<uint8_t> bytes = RandomBytes(2 * 1048576 + 1000, 1);
    // The size is 2098152 bytes, and without the last 512 it is 2097640: two pieces of 1048576 and
    // a rest of 488. The range thus ends inside the third piece, not at the end of the file.
    const std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 512);
    const std::string path = WriteFile("signed.bin", bytes);
    const std::string truncatedPath = WriteFile("truncated.bin", truncated);

    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char rangeText[qvSHA256_TextSize];
    // The end is exclusive, so passing the size minus 512 leaves out exactly the last 512 bytes.
    ASSERT_TRUE(qv_SHA256_FileRange(file, nullptr, rangeText, 0, static_cast<int64_t>(bytes.size() - 512)));
    qv_FClose(file);

    qvFileHandle* copy = qv_FOpen(truncatedPath.c_str(), "rb");
    ASSERT_NE(copy, nullptr);
    char wholeText[qvSHA256_TextSize];
    // A start and an end of -1 stand for the beginning and the end of the file.
    ASSERT_TRUE(qv_SHA256_FileRange(copy, nullptr, wholeText, -1, -1));
    qv_FClose(copy);

    EXPECT_STREQ(rangeText, wholeText);
    // Two equal results from the file code could both be wrong in the same way, so the range is
    // also compared with the hash made from memory.
    EXPECT_EQ(std::string(rangeText), Sha256HexOf(truncated.data(), truncated.size()));
}

TEST_F(HashSHA256FileRange, MiddleRangeRawAndTextOutputs) {
    const std::vector<uint8_t> bytes = RandomBytes(5000, 2);
    const std::string path = WriteFile("data.bin", bytes);
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);

    uint8_t raw[qvSHA256_DigestSize], expectedRaw[qvSHA256_DigestSize];
    ASSERT_TRUE(qv_SHA256_FileRange(file, raw, nullptr, 100, 4000));
    qvSHA256Context ctx;
    qv_SHA256_Start(&ctx);
    // Bytes 100 up to but not including 4000 make 3900 bytes.
    qv_SHA256_Add(&ctx, bytes.data() + 100, 3900);
    qv_SHA256_Finish(&ctx, expectedRaw);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 32), std::vector<uint8_t>(expectedRaw, expectedRaw + 32));

    // With both outputs the text is written.
    char text[qvSHA256_TextSize];
    // The handle was already read by the first call. The same range again gives the right hash, so
    // offsets count from the start of the file and not from the current position.
    ASSERT_TRUE(qv_SHA256_FileRange(file, raw, text, 100, 4000));
    EXPECT_EQ(std::string(text), Sha256HexOf(bytes.data() + 100, 3900));
    qv_FClose(file);
}

TEST_F(HashSHA256FileRange, RefusedRanges) {
    const std::vector<uint8_t> bytes = RandomBytes(1000, 3);
    const std::string path = WriteFile("small.bin", bytes);
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char text[qvSHA256_TextSize];

    // An empty range is refused and not answered with the hash of no data. The file stays open
    // after a refusal, and closing it remains the caller's task.
    EXPECT_FALSE(qv_SHA256_FileRange(file, nullptr, text, 10, 10));    // start equal to end
    EXPECT_FALSE(qv_SHA256_FileRange(file, nullptr, text, 20, 10));    // start above end
    EXPECT_FALSE(qv_SHA256_FileRange(file, nullptr, text, 0, 2000));   // the read comes back short
    EXPECT_FALSE(qv_SHA256_FileRange(file, nullptr, text, 1000, -1));  // nothing from the end on
    qv_FClose(file);
}

TEST_F(HashSHA256FileRange, NullFileIsRefusedAndRecordsNotFoundWhenTheEndIsOpen) {
    char text[qvSHA256_TextSize];
    // The fixture does not clear the error code, so it is reset here to make a 0 below mean that
    // nothing was recorded.
    qv_Error_Reset();
    EXPECT_FALSE(qv_SHA256_FileRange(nullptr, nullptr, text, 0, 100));
    EXPECT_EQ(qv_Error_GetLast(), 0);
    // With an explicit end the null file is refused silently. An end of -1 depends on the size of
    // the file, and this case leaves code 20.
    EXPECT_FALSE(qv_SHA256_FileRange(nullptr, nullptr, text, 0, -1));
    EXPECT_EQ(qv_Error_GetLast(), 20);
}
