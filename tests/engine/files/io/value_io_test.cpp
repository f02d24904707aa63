// Value read and write primitives over memory cursors and engine files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_ValueIO.h"
#include "tests/support/temp_folder.h"

namespace {

// The zero at index 6 ends the string, so reading it whole takes 7 bytes; the x after it belongs
// to no string.
const std::uint8_t kQvValueIOAbcdef[] = {'a', 'b', 'c', 'd', 'e', 'f', 0, 'x'};

// Floats whose bits must survive: negative zero, a subnormal, infinity, a NaN with payload bits.
qvV3 ValueIOOddVector() {
    const std::uint32_t nan_bits = 0x7FC12345u;
    float nan;
    // Copied as bits because the low bits are NaN payload, which a float literal could not spell
    // out.
    std::memcpy(&nan, &nan_bits, sizeof nan);
    return {-0.0f, std::numeric_limits<float>::denorm_min(), nan};
}

bool ValueIOSameBits(const qvV3& a, const qvV3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Packs values of different sizes one after another, then reads them back in the same order.
// Nothing in the buffer marks a type or a count, so each read has to match the write it answers.
// The sizes returned must add up to the distance the cursor moved, 89 bytes.
TEST(ValueIOMemory, WritesMoveTheCursorByWhatTheyReturn) {
    std::uint8_t buffer[128] = {};
    std::uint8_t* cursor = buffer;
    const std::int32_t ints[2] = {-2, 0x01020304};
    const std::int16_t shorts[3] = {1, -1, 0x0A0B};
    qvM34 matrix;
    // Fills four rows of three, so i = 9 lands in m[3][0] as 9.5, the value checked after reading
    // back.
    for (int i = 0; i < 12; ++i) matrix.m[i / 3][i % 3] = static_cast<float>(i) + 0.5f;

    // An empty string still takes one byte, its terminator. That puts "hi" at offsets 1 to 3 and
    // the two int32s at 4 to 11.
    EXPECT_EQ(qv_MemWriteString(&cursor, ""), 1u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(qv_MemWriteString(&cursor, "hi"), 3u);
    EXPECT_EQ(qv_MemWriteInt32s(&cursor, ints, 2), 8u);
    EXPECT_EQ(qv_MemWriteInt16s(&cursor, shorts, 3), 6u);
    EXPECT_EQ(qv_MemWriteInt32s(&cursor, ints, 0), 0u);
    EXPECT_EQ(qv_MemWriteMatrix34(&cursor, matrix), 48u);
    EXPECT_EQ(qv_MemWriteVector(&cursor, ValueIOOddVector()), 12u);
    EXPECT_EQ(qv_MemWriteFloat(&cursor, 1.5f), 4u);
    EXPECT_EQ(qv_MemWriteByte(&cursor, 0xAB), 1u);
    EXPECT_EQ(qv_MemWriteInt16(&cursor, -3), 2u);
    EXPECT_EQ(qv_MemWriteInt32(&cursor, 0x11223344), 4u);
    EXPECT_EQ(cursor - buffer, 1 + 3 + 8 + 6 + 48 + 12 + 4 + 1 + 2 + 4);

    // Little-endian, no padding: the int32 0x01020304 sits at offset 8 as 04 03 02 01.
    EXPECT_EQ(buffer[8], 0x04);
    EXPECT_EQ(buffer[11], 0x01);

    const std::uint8_t* in = buffer;
    char text[8];
    EXPECT_EQ(qv_MemReadString(&in, text, sizeof text), 1u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(qv_MemReadString(&in, text, sizeof text), 3u);
    EXPECT_STREQ(text, "hi");
    std::int32_t ints_back[2];
    std::int16_t shorts_back[3];
    qv_MemReadInt32s(&in, ints_back, 2);
    qv_MemReadInt16s(&in, shorts_back, 3);
    EXPECT_EQ(ints_back[1], ints[1]);
    EXPECT_EQ(shorts_back[1], -1);
    float rows[12];
    std::memcpy(rows, in, sizeof rows);  // the matrix is its rows, X, Y, Z, translation
    EXPECT_EQ(rows[9], 9.5f);
    in += 48;
    qvV3 vector;
    qv_MemReadVector(&in, &vector);
    EXPECT_TRUE(ValueIOSameBits(vector, ValueIOOddVector()));
    in += 4;
    EXPECT_EQ(qv_MemReadByte(&in), 0xAB);
    // The reads stop at offset 83 of 89; the final int16 and int32 make up the other 6 bytes.
    EXPECT_EQ(in, buffer + 1 + 3 + 8 + 6 + 48 + 12 + 4 + 1);
}

// The cursor passes the terminator even when the text is cut, so the value after the string is
// found whatever the buffer size. Six characters and the zero count as 7, though only three
// characters are kept.
TEST(ValueIOMemory, StringReadsTakeTheWholeStringAndAlwaysTerminate) {
    const std::uint8_t* in = kQvValueIOAbcdef;
    char buffer[4] = {'?', '?', '?', '?'};
    EXPECT_EQ(qv_MemReadString(&in, buffer, 4), 7u);
    EXPECT_EQ(in, kQvValueIOAbcdef + 7);
    EXPECT_STREQ(buffer, "abc");  // cut to n - 1 characters and terminated

    in = kQvValueIOAbcdef;
    EXPECT_EQ(qv_MemReadString(&in, buffer, 0), 7u);  // no room: nothing stored
    // This is still the letter stored by the first read.
    EXPECT_EQ(buffer[0], 'a');
}

TEST(ValueIOMemory, EightBytesAndInt64) {
    std::uint8_t buffer[16];
    std::uint8_t* cursor = buffer;
    // Built from the bytes 1 to 8 and then negated, so a reversed byte order or a lost sign would
    // change it.
    const std::int64_t value = -0x0102030405060708LL;
    std::memcpy(cursor, &value, 8);
    cursor += 8;
    const std::uint8_t* in = buffer;
    EXPECT_EQ(qv_MemReadInt64(&in), value);
    in = buffer;
    std::uint8_t copy[8];
    qv_MemRead8Bytes(&in, copy);
    EXPECT_EQ(std::memcmp(copy, buffer, 8), 0);
    EXPECT_EQ(in, buffer + 8);
}

// With 7 bytes left, the vector needs 12 and the int64, the 8-byte block, two int32s and four
// int16s need 8 each. Most of these miss by a single byte, which tests the exact limit.
TEST(ValueIOMemory, BoundedReadsFailAtTheEndAndLeaveEverythingUntouched) {
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const std::uint8_t* const end = bytes + sizeof bytes;
    const std::uint8_t* in = bytes + 4;  // 7 bytes left

    qvV3 vector{7, 7, 7};
    EXPECT_FALSE(qv_MemReadVector(&in, end, &vector));
    EXPECT_EQ(vector.x, 7);
    std::int64_t wide = 5;
    EXPECT_FALSE(qv_MemReadInt64(&in, end, &wide));
    EXPECT_EQ(wide, 5);
    std::uint8_t eight[8] = {};
    EXPECT_FALSE(qv_MemRead8Bytes(&in, end, eight));
    std::int32_t ints[2] = {};
    EXPECT_FALSE(qv_MemReadInt32s(&in, end, ints, 2));
    // Multiplied by 4, this count wraps to 4 below zero. A check that added the product to the
    // cursor would land before the end and wrongly accept it.
    EXPECT_FALSE(qv_MemReadInt32s(&in, end, ints, SIZE_MAX / 2));  // a count whose bytes overflow
    std::int16_t shorts[4] = {};
    EXPECT_FALSE(qv_MemReadInt16s(&in, end, shorts, 4));
    EXPECT_EQ(in, bytes + 4);

    // Three int16s take 6 of the 7 bytes, leaving offset 10 for the byte read, which then reaches
    // the end exactly.
    EXPECT_TRUE(qv_MemReadInt16s(&in, end, shorts, 3));
    EXPECT_EQ(in, bytes + 10);
    std::uint8_t byte = 0;
    EXPECT_TRUE(qv_MemReadByte(&in, end, &byte));
    EXPECT_EQ(byte, 11);
    EXPECT_FALSE(qv_MemReadByte(&in, end, &byte));
    EXPECT_TRUE(qv_MemReadInt32s(&in, end, ints, 0));  // a count of 0 is valid at the end
    EXPECT_EQ(in, end);
}

// The end pointer is exclusive. With + 6 the zero at index 6 lies outside, so the read fails and
// changes neither cursor nor buffer; with + 7 it is the last byte allowed. Cutting the text to fit
// the buffer is not a failure.
TEST(ValueIOMemory, BoundedStringReadNeedsATerminatorBeforeTheEnd) {
    const std::uint8_t* in = kQvValueIOAbcdef;
    char buffer[4] = "xy";
    std::size_t consumed = 0;
    EXPECT_FALSE(qv_MemReadString(&in, kQvValueIOAbcdef + 6, buffer, sizeof buffer, &consumed));
    EXPECT_EQ(in, kQvValueIOAbcdef);
    EXPECT_STREQ(buffer, "xy");
    EXPECT_TRUE(qv_MemReadString(&in, kQvValueIOAbcdef + 7, buffer, sizeof buffer, &consumed));
    EXPECT_EQ(consumed, 7u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(in, kQvValueIOAbcdef + 7);
}

// gtest builds a new fixture object for each test, so each one has its own m_dir.
class ValueIOFile : public ::testing::Test {
protected:
    void SetUp() override { qv_File_Init(); }
    std::string Path(const char* name) const { return m_dir / name; }
    qv_test::TempFolder m_dir{"qv_valueio"};
};

TEST_F(ValueIOFile, EveryWriterRoundTripsThroughItsReader) {
    const std::string path = Path("values.bin");
    const std::int32_t ints[3] = {1, -2, 0x7FFFFFFF};
    const std::int16_t shorts[2] = {-32768, 77};
    qvM33 m33;
    // For i = 0 the product is -0.0, so the later memcmp also checks the sign of zero.
    for (int i = 0; i < 9; ++i) m33.m[i / 3][i % 3] = -1.25f * static_cast<float>(i);

    qvFileHandle* out = qv_FOpen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(qv_FWriteInt32s(out, ints, 3), 12u);
    EXPECT_EQ(qv_FWriteInt16s(out, shorts, 2), 4u);
    EXPECT_EQ(qv_FWriteInt16s(out, shorts, 0), 0u);
    EXPECT_EQ(qv_FWriteString(out, "name"), 5u);
    EXPECT_EQ(qv_FWriteMatrix33(out, m33), 36u);
    EXPECT_EQ(qv_FWriteVector(out, ValueIOOddVector()), 12u);
    EXPECT_EQ(qv_FWriteVector2(out, qvV2{2.5f, -4.0f}), 8u);
    EXPECT_EQ(qv_FWriteByte(out, 0xFE), 1u);
    EXPECT_EQ(qv_FWriteInt16(out, -5), 2u);
    EXPECT_EQ(qv_FWriteInt64(out, -1234567890123LL), 8u);
    const std::int32_t counted[2] = {42, 43};
    // Returns elements, not bytes: two items of 4 bytes give 2, while the file position moves by 8
    // and ends at 96.
    EXPECT_EQ(qv_FWriteCounted(counted, 4, 2, out), 2u);
    EXPECT_EQ(qv_FTell(out), 12u + 4 + 5 + 36 + 12 + 8 + 1 + 2 + 8 + 8);
    qv_FClose(out);

    qvFileHandle* in = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::int32_t ints_back[3];
    std::int16_t shorts_back[2];
    EXPECT_EQ(qv_FReadInt32s(in, ints_back, 3), 12u);
    EXPECT_EQ(qv_FReadInt16s(in, shorts_back, 2), 4u);
    EXPECT_EQ(std::memcmp(ints_back, ints, sizeof ints), 0);
    EXPECT_EQ(shorts_back[0], -32768);
    char name[16];
    EXPECT_EQ(qv_FReadString(in, name, sizeof name), 5u);
    EXPECT_STREQ(name, "name");
    qvM33 m33_back;
    qv_FReadMatrix33(in, &m33_back);
    EXPECT_EQ(std::memcmp(&m33_back, &m33, sizeof m33), 0);
    qvV3 vector;
    qv_FReadVector(in, &vector);
    EXPECT_TRUE(ValueIOSameBits(vector, ValueIOOddVector()));
    // The two-component vector is stored as two plain floats, so two single reads take it back.
    EXPECT_EQ(qv_FReadFloat(in), 2.5f);
    EXPECT_EQ(qv_FReadFloat(in), -4.0f);
    EXPECT_EQ(qv_FReadByte(in), 0xFE);
    EXPECT_EQ(qv_FReadInt16(in), -5);
    std::int64_t wide = 0;
    EXPECT_EQ(qv_FReadChecked(&wide, 8, 1, in), 1u);
    EXPECT_EQ(wide, -1234567890123LL);
    EXPECT_EQ(qv_FReadInt32(in), 42);
    EXPECT_EQ(qv_FReadInt32(in), 43);
    // At the end: nothing more, values read as 0, the checked read gives 0 without raising.
    EXPECT_EQ(qv_FReadInt32(in), 0);
    // A plain read that returns 0 could also mean a stored 0; the checked read's count tells the
    // two apart, being 1 for the full read above.
    EXPECT_EQ(qv_FReadChecked(&wide, 8, 1, in), 0u);
    qv_FClose(in);
}

// Unlike the memory reader, this one does not skip the rest of a string that is too long. With n =
// 4 it consumes "abcd" but keeps "abc", so the d is lost and the next read starts at "ef".
TEST_F(ValueIOFile, StringReadStopsAfterNBytesAndTerminates) {
    const std::string path = Path("string.bin");
    qv_test::WriteBytes(path, std::vector<std::uint8_t>(kQvValueIOAbcdef, kQvValueIOAbcdef + 7));
    qvFileHandle* in = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char buffer[4];
    EXPECT_EQ(qv_FReadString(in, buffer, 4), 4u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(qv_FTell(in), 4u);
    EXPECT_EQ(qv_FReadString(in, buffer, 4), 3u);  // "ef" and its zero
    EXPECT_STREQ(buffer, "ef");
    EXPECT_EQ(qv_FReadString(in, buffer, 4), 0u);  // end of file: an empty string
    EXPECT_STREQ(buffer, "");
    qv_FClose(in);
}

TEST_F(ValueIOFile, FixedSizeWritersReportTheirSizeEvenWhenNothingIsWritten) {
    const std::string path = Path("readonly.bin");
    qv_test::WriteBytes(path, {1, 2, 3});
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    qvM33 m33{};
    // The handle is open for reading only, yet the fixed sizes 36 and 12 and the string's 4 come
    // back. A caller can't detect a failed write from these results.
    EXPECT_EQ(qv_FWriteMatrix33(file, m33), 36u);
    EXPECT_EQ(qv_FWriteVector(file, qvV3{1, 2, 3}), 12u);
    EXPECT_EQ(qv_FWriteString(file, "abc"), 4u);
    const std::int32_t one = 1;
    EXPECT_EQ(qv_FWriteInt32s(file, &one, 1), 0u);  // the block writers pass the layer's result on
    qv_FClose(file);
    // The length is given so that the comparison covers exactly the three original bytes, showing
    // that no write got through.
    EXPECT_EQ(qv_test::ReadAll(path), std::string("\x01\x02\x03", 3));
}

}  // namespace
