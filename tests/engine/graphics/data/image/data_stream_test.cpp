// The image loader's byte sources: the rest of a file, and raw deflate over a block in memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "engine/graphics/data/image/qv_DataStream.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/files_test_support.h"

namespace {

// Packs the data as a bare deflate stream: the negative window bits leave out zlib's header and
// checksum. deflateBound makes the output large enough for a single Z_FINISH call, and the string
// is then cut to the bytes written.
std::string RawDeflate(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Sample() {
    std::string data;
    // The i / 13 term shifts the pattern by one letter every 13 bytes, so a wrong offset shows in
    // the comparison: i = 12 gives 'g' and i = 13 gives 'o'.
    for (int i = 0; i < 100000; ++i) data += static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return data;
}

}  // namespace

TEST(DataStream, ReadsSkipsAndHandsOverTheRest) {
    const std::string data = Sample();
    const std::string packed = RawDeflate(data);
    auto stream = QV::DataStream::Create(packed.data(), packed.size(), data.size());
    ASSERT_NE(stream, nullptr);
    char head[10];
    std::size_t produced = 0;
    EXPECT_EQ(stream->Read(head, sizeof head, &produced), Z_OK);
    ASSERT_EQ(produced, sizeof head);
    EXPECT_EQ(std::string(head, 10), data.substr(0, 10));
    EXPECT_EQ(stream->Skip(40000), Z_OK);
    // The read of 10 and the skip of 40000 both count, so 100000 - 40010 = 59990 bytes remain.
    EXPECT_EQ(stream->Remaining(), data.size() - 40010);
    const auto* rest = static_cast<const char*>(stream->ReadRest());
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(std::memcmp(rest, data.data() + 40010, data.size() - 40010), 0);
    EXPECT_EQ(stream->Remaining(), 0u);
    EXPECT_EQ(stream->ReadRest(), nullptr) << "nothing is left";
}

TEST(DataStream, DataThatEndEarlyOrAreCorruptGiveNothing) {
    qv_files_test::LogCapture log;
    const std::string data = Sample();
    const std::string packed = RawDeflate(data);
    // Cut short: the rest cannot be had.
    auto cut = QV::DataStream::Create(packed.data(), packed.size() / 2, data.size());
    // Creating the stream does not notice the cut; it shows when the rest is asked for.
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->ReadRest(), nullptr);
    // Not deflate at all: a skip stops at the first error.
    const std::string junk(64, '\xFF');
    auto corrupt = QV::DataStream::Create(junk.data(), junk.size(), 1000);
    ASSERT_NE(corrupt, nullptr);
    // The first three bits are all ones, which name a block type that deflate does not define, so
    // inflating fails with a negative zlib code.
    EXPECT_LT(corrupt->Skip(1000), 0);
    EXPECT_EQ(QV::DataStream::Create(nullptr, 10, 10), nullptr);
}

TEST(FileStream, TheRestOfAFileFromItsPosition) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    qv_files_test::WriteBytes(dir / "image.bin", "HEADERpixels");
    qvFileHandle* file = qv_FOpen((dir / "image.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Six bytes pass over HEADER, so the stream must start at the file's current position and not
    // at its beginning.
    ASSERT_EQ(qv_FSeek(file, 6, 0), 0);
    QV::FileStream stream(file);
    std::size_t size = 0;
    const auto* rest = static_cast<const char*>(stream.ReadRest(&size));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(std::string(rest, size), "pixels");
    EXPECT_EQ(stream.ReadRest(), nullptr) << "at the end";
    qv_FClose(file);
    EXPECT_EQ(QV::FileStream(nullptr).ReadRest(), nullptr);
}
