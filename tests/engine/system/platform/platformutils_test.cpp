// Platform utilities: conversions, byte swaps, powers of two, bit texts, the rectangle test, the window
// message, the user name, record hashes and SHA-1 wrappers.
#include "engine/system/platform/qv_PlatformUtils.h"

#include "engine/system/hash/qv_Hash.h"
#include "engine/system/platform/qv_Window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace qv_platformutils_test {

TEST(PlatformUtils, PowersOfTwo) {
    struct Case {
        std::uint32_t v, next, nearest;
    };
    // Each row is input, next power, nearest power. 0 and 1 both give 2. Halfway values round up:
    // 3 lies between 2 and 4 and gives 4, 12 between 8 and 16 gives 16, while 1025 drops to 1024.
    // Past 0x80000000 the next power, 2^32, does not fit in 32 bits, so both answers stay at
    // 0x80000000, below the input.
    const Case cases[] = {
        {0, 2, 2}, {1, 2, 2}, {2, 2, 2}, {3, 4, 2}, {4, 4, 4}, {6, 8, 4}, {7, 8, 8}, {12, 16, 8},
        {1024, 1024, 1024}, {1025, 2048, 1024}, {0x80000000u, 0x80000000u, 0x80000000u},
        {0x80000001u, 0x80000000u, 0x80000000u}, {0xFFFFFFFFu, 0x80000000u, 0x80000000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_NextPowerOfTwo(c.v), c.next) << c.v;
        EXPECT_EQ(qv_NearestPowerOfTwo(c.v), c.nearest) << c.v;
    }
    // Zero counts as a power of two here, so a caller who must exclude it needs a check of its
    // own.
    for (std::uint32_t v : {0u, 1u, 2u, 64u, 0x80000000u}) EXPECT_TRUE(qv_IsPowerOfTwo(v)) << v;
    for (std::uint32_t v : {3u, 6u, 0xFFFFFFFFu}) EXPECT_FALSE(qv_IsPowerOfTwo(v)) << v;
}

TEST(PlatformUtils, HighestBitAndBitText) {
    // Bits count from 0 at the low end: 0x2001 has bits 13 and 0 set and gives 13. Zero has no set
    // bit, hence -1.
    const std::pair<std::uint16_t, int> cases[] = {{1, 0}, {0x00FF, 7}, {0x2001, 13}, {0x4000, 14}, {0x8000, 15}, {0, -1}};
    for (const auto& [v, bit] : cases) EXPECT_EQ(qv_HighestBit16(v), bit) << v;
    EXPECT_STREQ(qv_BitsText(5), (std::string(29, '0') + "101").c_str());
    EXPECT_STREQ(qv_BitsText(0x80000000u), ("1" + std::string(31, '0')).c_str());
}

TEST(PlatformUtils, PointInRectIncludesTheTopLeftEdgesOnly) {
    const std::int32_t rect[4] = {0, 0, 10, 10};
    EXPECT_FALSE(qv_PointInRect(10, 10, rect));
    EXPECT_TRUE(qv_PointInRect(9, 9, rect));
    EXPECT_TRUE(qv_PointInRect(0, 0, rect));
    EXPECT_FALSE(qv_PointInRect(-1, 5, rect));
    // The third and fourth numbers are width and height. 0x7FFFFFF0 + 0x20 is 0x80000010, negative
    // as a signed 32-bit value, so comparing x with left + width would reject this point, although
    // it lies just 15 units from the left edge.
    const std::int32_t far[4] = {0x7FFFFFF0, 0, 0x20, 1};  // its right edge lies past the 32-bit range
    EXPECT_TRUE(qv_PointInRect(0x7FFFFFFF, 0, far));
}

TEST(PlatformUtils, ByteSwapsInPlaceAndApart) {
    std::uint32_t words[2] = {0x11223344u, 0xAABBCCDDu};
    // Source and destination are the same array, so a word must be read whole before its place is
    // written.
    qv_ByteSwap32Array(words, words, 2);
    EXPECT_EQ(words[0], 0x44332211u);
    EXPECT_EQ(words[1], 0xDDCCBBAAu);
    const std::uint16_t halves[3] = {0x1234, 0xABCD, 0x00FF};
    std::uint16_t swapped[3] = {};
    qv_ByteSwap16Array(swapped, halves, 3);
    EXPECT_EQ(swapped[0], 0x3412);
    EXPECT_EQ(swapped[1], 0xCDAB);
    EXPECT_EQ(swapped[2], 0xFF00);
}

TEST(PlatformUtils, CConversions) {
    EXPECT_EQ(qv_ToUpper('a'), 'A');
    EXPECT_EQ(qv_ToLower('Q'), 'q');
    // -1 is the usual EOF value, which toupper has to hand back unchanged.
    EXPECT_EQ(qv_ToUpper(-1), -1);
    EXPECT_DOUBLE_EQ(qv_AtoF("2.5e1x"), 25.0);
    char* end = nullptr;
    const char* text = "1.25 rest";
    EXPECT_DOUBLE_EQ(qv_StrToD(text, &end), 1.25);
    EXPECT_EQ(end, text + 4);
    EXPECT_EQ(qv_AtoI("-42z"), -42);
    EXPECT_EQ(qv_AtoI(nullptr), 0);
}

TEST(PlatformUtils, UserNameIsTheLogin) {
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_STREQ(qv_GetUserName(), pw->pw_name);
}

TEST(PlatformUtils, WindowMessageWithoutAWindowAnswersZero) {
    ASSERT_EQ(qv_Window_GetHandle(), nullptr);
    EXPECT_EQ(qv_SendWindowMessage(QVWIN_WM_USER + 4, 1, 0), 0);
}

TEST(PlatformUtils, RecordHashesAreFnv1InMemoryOrder) {
    std::uint8_t record[36];
    // The bytes run from 1 to 35 * 7 + 1 = 246 without wrapping, so all 36 differ and a byte read
    // out of order would show in the hash.
    for (int i = 0; i < 36; ++i) record[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // FNV-1 multiplies first and then mixes in the byte; the reverse order would be FNV-1a. The
    // product wraps modulo 2^32.
    auto fnv1 = [&](int n, std::uint32_t hash) {
        for (int i = 0; i < n; ++i) hash = (hash * 16777619u) ^ record[i];
        return hash;
    };
    EXPECT_EQ(qv_HashContinue8(record, qvHash_FNV32Basis), fnv1(8, qvHash_FNV32Basis));
    EXPECT_EQ(qv_HashContinue36(record, 12345u), fnv1(36, 12345u));
    // Hashing eight bytes equals hashing the first four and passing that result on as the start
    // for the next four.
    EXPECT_EQ(qv_HashContinue8(record, 7u), qv_HashContinue4(record + 4, qv_HashContinue4(record, 7u)));
}

TEST(PlatformUtils, Sha1WrappersGiveTheStandardDigests) {
    struct Case {
        const char* text;
        const char* hex;
    };
    const Case cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    };
    for (const Case& c : cases) {
        std::string hex = "stale";
        ASSERT_TRUE(qv_SHA1_TextToHex(c.text, hex));
        EXPECT_EQ(hex, c.hex) << c.text;
    }
    std::string hex;
    // Null text hashes like empty text.
    ASSERT_TRUE(qv_SHA1_TextToHex(nullptr, hex));
    EXPECT_EQ(hex, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");

    std::uint8_t words[20];
    ASSERT_TRUE(qv_SHA1_TextToWords("abc", words));
    EXPECT_EQ(words[0], 0xA9);
    EXPECT_EQ(words[19], 0x9D);

    // Lengths of 4 GiB or more are refused: empty text, zeroed digest.
    hex = "stale";
    // The last two arguments are the low and high halves of the length: 3 + 1 * 2^32. Just three
    // letters stand behind the pointer, so the refusal must come before the text is read.
    EXPECT_FALSE(qv_SHA1_ToHex(hex, "abc", 3, 1));
    EXPECT_TRUE(hex.empty());
    std::memset(words, 0xEE, sizeof words);
    EXPECT_FALSE(qv_SHA1_ToWords(words, "abc", 3, 1));
    for (std::uint8_t b : words) EXPECT_EQ(b, 0);
}

}  // namespace qv_platformutils_test
