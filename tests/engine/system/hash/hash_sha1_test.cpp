// SHA-1 object: standard vectors in upper-case hexadecimal, raw digest, refused lengths.
#include "engine/system/hash/qv_SHA1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// Checks the SHA-1 object, which takes its message in the constructor and then hands out the
// digest as text or raw bytes. Known messages are hashed through both constructors, and the
// remaining tests cover the byte order, null text and lengths that don't fit in 32 bits.
TEST(HashSHA1, StandardVectorsInUpperCaseHex) {
    const std::string millionA(1000000, 'a');
    struct Case {
        std::string message;
        const char* hex;
    };
    const Case cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {millionA, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    for (const Case& c : cases) {
        qv_SHA1 fromBytes(c.message.data(), c.message.size());
        EXPECT_STREQ(fromBytes.GetHexDigest(), c.hex) << c.message.size();
        // This constructor gets no length, so it must find the end by the terminator; none of the
        // messages contains a zero byte.
        qv_SHA1 fromText(c.message.c_str());
        EXPECT_STREQ(fromText.GetHexDigest(), c.hex) << c.message.size();
    }
}

TEST(HashSHA1, RawDigestIsBigEndianStateWords) {
    qv_SHA1 sha("abc");
    uint8_t digest[qvSHA1_DigestSize];
    ASSERT_TRUE(sha.GetDigest(digest));
    const uint8_t expected[qvSHA1_DigestSize] = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                                                 0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
    EXPECT_EQ(std::string(digest, digest + 20), std::string(expected, expected + 20));
}

TEST(HashSHA1, NullTextIsTheEmptyText) {
    qv_SHA1 sha(nullptr);
    EXPECT_STREQ(sha.GetHexDigest(), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(HashSHA1, LengthOfFourGiBOrMoreIsRefusedWithoutReading) {
    // The buffer is tiny: a refused length must not touch it beyond its end.
    const char small[4] = {'a', 'b', 'c', 'd'};
    // Cut to 32 bits, these lengths would be 0, 3 and 0xFFFFFFFF; the first two would fit the
    // buffer and wrongly give a digest.
    for (uint64_t length : {uint64_t{1} << 32, (uint64_t{1} << 32) + 3, ~uint64_t{0}}) {
        qv_SHA1 sha(small, length);
        uint8_t digest[qvSHA1_DigestSize];
        // The filler makes the zeros expected below proof that the failing GetDigest clears the
        // output.
        std::fill(std::begin(digest), std::end(digest), uint8_t{0xCC});
        EXPECT_FALSE(sha.GetDigest(digest));
        EXPECT_EQ(std::string(digest, digest + 20), std::string(20, '\0'));
        EXPECT_STREQ(sha.GetHexDigest(), "");
    }
}
