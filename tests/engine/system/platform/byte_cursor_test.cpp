// The engine's byte reader and writer: the exact bytes fields are written as, reading them back, and
// reads that do not fit the buffer (nothing read, the cursor kept where it was, the cursor failed).
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qv_bytecursor_test {

using Bytes = std::vector<std::uint8_t>;

// A sink of the Write(data, size) kind, as object files and running checksums are.
struct Sink {
    Bytes taken;
    void Write(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        taken.insert(taken.end(), bytes, bytes + size);
    }
};

template <class Out>
void WriteRecord(Out& out) {
    QV::ByteWriter<Out> writer(out);
    writer.U8(0xA1);
    writer.U16(0x1234B2C3);  // only the low half is written
    writer.U32(0xD4E5F607);
    writer.U64(0x0102030405060708ull);
    writer.F32(-2.5f);
    writer.Text("ab");
    writer.Bytes("", 0);
}

const Bytes kRecord = {0xA1, 0xC3, 0xB2, 0x07, 0xF6, 0xE5, 0xD4, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
                       0x02, 0x01, 0x00, 0x00, 0x20, 0xC0, 'a', 'b', 0x00};

TEST(ByteWriter, LaysFieldsOutLeastSignificantByteFirstIntoContainersAndSinks) {
    Bytes vector_out;
    WriteRecord(vector_out);
    EXPECT_EQ(vector_out, kRecord);

    std::string string_out;
    WriteRecord(string_out);
    EXPECT_EQ(Bytes(string_out.begin(), string_out.end()), kRecord);

    Sink sink;
    WriteRecord(sink);
    EXPECT_EQ(sink.taken, kRecord);

    Bytes put;
    QV::PutU16(put, 0xFFFF0102u);
    QV::PutU32(put, 0x03040506u);
    QV::PutU64(put, 0x0708090A0B0C0D0Eull);
    QV::PutF32(put, 1.0f);
    QV::PutText(put, "z");
    EXPECT_EQ(put, (Bytes{0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08, 0x07,
                          0x00, 0x00, 0x80, 0x3F, 'z', 0x00}));
}

TEST(ByteCursor, ReadsBackWhatTheWriterWrote) {
    QV::ByteCursor in(kRecord.data(), kRecord.size());
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    ASSERT_TRUE(in.ReadU8(&u8));
    ASSERT_TRUE(in.ReadU16(&u16));
    ASSERT_TRUE(in.ReadU32(&u32));
    EXPECT_EQ(u8, 0xA1);
    EXPECT_EQ(u16, 0xB2C3);
    EXPECT_EQ(u32, 0xD4E5F607u);
    EXPECT_EQ(in.U64(), 0x0102030405060708ull);
    float f = 0;
    ASSERT_TRUE(in.ReadF32(&f));
    EXPECT_EQ(f, -2.5f);
    std::string text;
    ASSERT_TRUE(in.Text(text));
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(in.Left(), 0u);
    EXPECT_TRUE(in.Ok());
    // Fields at an offset leave the cursor where it is.
    EXPECT_EQ(in.U16At(1), 0xB2C3);
    EXPECT_EQ(in.U32At(3), 0xD4E5F607u);
    EXPECT_EQ(in.Position(), kRecord.size());
    EXPECT_TRUE(in.Ok());
}

// Each read is tried over a buffer of 3 bytes (inside a larger array) with the cursor at byte 1 (2 bytes
// left).
TEST(ByteCursor, AReadThatDoesNotFitReadsNothingAndFailsTheCursor) {
    const std::uint8_t backing[5] = {0, 1, 2, 3, 4};
    const std::uint8_t* three = backing + 1;
    constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();
    struct Case {
        const char* what;
        std::function<bool(QV::ByteCursor&)> read;  // true when the read reports success
        bool fits;
    };
    const Case cases[] = {
        {"U16 fits", [](QV::ByteCursor& c) { return c.U16() == 0x0302; }, true},
        {"ReadU16 fits", [](QV::ByteCursor& c) { std::uint16_t v; return c.ReadU16(&v) && v == 0x0302; }, true},
        {"U32", [](QV::ByteCursor& c) { return c.U32() != 0; }, false},
        {"ReadU32", [](QV::ByteCursor& c) { std::uint32_t v = 7; return c.ReadU32(&v) || v != 7; }, false},
        {"ReadF32", [](QV::ByteCursor& c) { float v = 7; return c.ReadF32(&v) || v != 7; }, false},
        {"U64", [](QV::ByteCursor& c) { return c.U64() != 0; }, false},
        {"ReadBytes", [](QV::ByteCursor& c) { std::uint8_t out[3] = {9, 9, 9}; return c.ReadBytes(out, 3) || out[0] != 9; }, false},
        {"Skip past the end", [](QV::ByteCursor& c) { return c.Skip(3); }, false},
        {"Skip of a size that would wrap", [](QV::ByteCursor& c) { return c.Skip(kHuge); }, false},
        {"Seek past the end", [](QV::ByteCursor& c) { return c.Seek(4); }, false},
        {"U16At the last byte", [](QV::ByteCursor& c) { return c.U16At(2) != 0; }, false},
        {"U32At an offset that would wrap", [](QV::ByteCursor& c) { return c.U32At(kHuge - 1) != 0; }, false},
        {"text without its zero", [](QV::ByteCursor& c) { std::string t = "x"; return c.Text(t) || t != "x"; }, false},
        {"MoveTo before the buffer", [&](QV::ByteCursor& c) { return c.MoveTo(backing); }, false},
        {"MoveTo past the end", [&](QV::ByteCursor& c) { return c.MoveTo(backing + 5); }, false},
    };
    for (const Case& c : cases) {
        QV::ByteCursor in(three, std::size_t{3});
        ASSERT_TRUE(in.Skip(1));
        const bool read = c.read(in);
        EXPECT_EQ(read, c.fits) << c.what;
        EXPECT_EQ(in.Ok(), c.fits) << c.what;
        if (!c.fits) {
            EXPECT_EQ(in.Position(), 1u) << c.what << ": the cursor moved";
            // A failed cursor stays failed, though later reads that fit still read.
            EXPECT_EQ(in.U8(), 2) << c.what;
            EXPECT_FALSE(in.Ok()) << c.what;
        }
    }
}

TEST(ByteCursor, EdgesOfTheBufferAndPointerForms) {
    const std::uint8_t bytes[4] = {'h', 'i', 0, 5};
    QV::ByteCursor in(bytes, bytes + 4);
    EXPECT_TRUE(in.Seek(4)) << "the end itself is a place";
    EXPECT_EQ(in.Here(), in.End());
    EXPECT_TRUE(in.MoveTo(bytes + 1));
    EXPECT_EQ(in.Position(), 1u);
    EXPECT_TRUE(in.Ok());

    // Empty cursors: no data, or an end before the beginning.
    for (QV::ByteCursor empty : {QV::ByteCursor(nullptr, 16), QV::ByteCursor(bytes + 3, bytes + 1),
                                 QV::ByteCursor(static_cast<const std::uint8_t*>(nullptr), bytes + 2)}) {
        EXPECT_EQ(empty.Left(), 0u);
        EXPECT_EQ(empty.U8(), 0);
        EXPECT_FALSE(empty.Ok());
    }

    // Text into a character array keeps what fits, terminated, and moves past the whole text.
    const std::uint8_t text[] = {'w', 'h', 'e', 'e', 'l', 0, 0x2A};
    QV::ByteCursor words(text, sizeof text);
    char kept[4];
    std::memset(kept, 'x', sizeof kept);
    EXPECT_TRUE(words.Text(kept, sizeof kept));
    EXPECT_STREQ(kept, "whe");
    EXPECT_EQ(words.U8(), 0x2A);
    EXPECT_TRUE(words.Ok());
}

}  // namespace qv_bytecursor_test
