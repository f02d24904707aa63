// SHA-256/384/512 on the standard test vectors, splitting, and the piecewise SHA-256.
#include "engine/system/hash/qv_SHA256.h"
#include "engine/system/hash/qv_SHA512.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
// Checks SHA-256, SHA-384 and SHA-512 against known digests, in one call and through the Start,
// Add, Finish sequence. One table of messages serves both the one-call test and the piecewise
// test, so the two routes must agree on the same expected text. Further tests compare raw digest
// bytes, walk message lengths across the padding edges, and check that SHA-256 over three separate
// parts equals the hash of the joined message.
const std::string kShaTwoBlock = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kShaMillionA(1000000, 'a');

// One message with its three expected digests in lower-case hexadecimal. The message is held by
// pointer, so the table doesn't copy the million-byte string; the strings must therefore live as
// long as the table, which file scope gives them.
struct ShaVector {
    const std::string* message;
    const char* sha256;
    const char* sha384;
    const char* sha512;
};

const std::string kShaEmpty;
const std::string kShaAbc = "abc";

const ShaVector kShaVectors[] = {
    {&kShaEmpty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b93"
     "1bd47417a81a538327af927da3e"},
    {&kShaAbc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4"
     "423643ce80e2a9ac94fa54ca49f"},
    {&kShaTwoBlock, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
     "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad8"
     "5c7a71dd70354ec631238ca3445"},
    {&kShaMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009"
     "c5c2c49aa2e4eadb217ad8cc09b"},
};

// Returns the digest as a std::string so that EXPECT_EQ compares contents. The conversion reads up
// to a terminator, so the text size has to include room for one beyond the 64 hexadecimal digits.
std::string Sha256Text(const std::string& m) {
    char text[qvSHA256_TextSize];
    qv_SHA256_Text(m.data(), m.size(), text);
    return text;
}
}  // namespace

TEST(HashSHA2, StandardVectorsOneCall) {
    for (const ShaVector& v : kShaVectors) {
        const std::string& m = *v.message;
        // Each buffer is sized by the constant of its own hash: SHA-384 gives 96 digits and
        // SHA-512 gives 128, each followed by a terminator.
        char t384[qvSHA384_TextSize], t512[qvSHA512_TextSize];
        qv_SHA384_Text(m.data(), m.size(), t384);
        qv_SHA512_Text(m.data(), m.size(), t512);
        EXPECT_EQ(Sha256Text(m), v.sha256) << m.size();
        EXPECT_EQ(std::string(t384), v.sha384) << m.size();
        EXPECT_EQ(std::string(t512), v.sha512) << m.size();
    }
}

TEST(HashSHA2, FedInUnevenPiecesMatchesOneCall) {
    // Pieces straddle the 64- and 128-byte block edges and the padding boundary in every way.
    std::mt19937 rng(7);
    for (const ShaVector& v : kShaVectors) {
        const std::string& m = *v.message;
        // The three contexts advance side by side over the same pieces, so a mismatch in just one
        // of them points at that hash rather than at the splitting.
        qvSHA256Context c256;
        qvSHA384Context c384;
        qvSHA512Context c512;
        qv_SHA256_Start(&c256);
        qv_SHA384_Start(&c384);
        qv_SHA512_Start(&c512);
        // An empty message skips the loop, which makes this also the case of Finish straight after
        // Start with no Add between them.
        for (size_t at = 0; at < m.size();) {
            // Pieces are 1 to 300 bytes long. The lower bound of 1 guarantees progress, and the
            // minimum keeps the last piece inside the message: with 20 bytes left and a draw of
            // 150, n is 20.
            const size_t n = std::min<size_t>(m.size() - at, 1 + rng() % 300);
            qv_SHA256_Add(&c256, m.data() + at, n);
            qv_SHA384_Add(&c384, m.data() + at, n);
            qv_SHA512_Add(&c512, m.data() + at, n);
            at += n;
        }
        char t256[qvSHA256_TextSize], t384[qvSHA384_TextSize], t512[qvSHA512_TextSize];
        // Finishing comes after the last Add, because it closes the message with its padding and
        // total length before writing the text.
        qv_SHA256_FinishText(&c256, t256);
        qv_SHA384_FinishText(&c384, t384);
        qv_SHA512_FinishText(&c512, t512);
        EXPECT_STREQ(t256, v.sha256);
        EXPECT_STREQ(t384, v.sha384);
        EXPECT_STREQ(t512, v.sha512);
    }
}

TEST(HashSHA2, RawDigestIsTheTextInBytes) {
    uint8_t raw[qvSHA512_DigestSize];
    qvSHA512Context c;
    qv_SHA512_Start(&c);
    qv_SHA512_Add(&c, "abc", 3);
    qv_SHA512_Finish(&c, raw);
    // The first and last bytes of the digest are compared with the ends of the "abc" text in the
    // table, which starts with "dd" and ends with "9f". This catches reversed byte order within
    // the 64-bit words.
    EXPECT_EQ(raw[0], 0xDD);
    EXPECT_EQ(raw[63], 0x9F);

    uint8_t raw384[qvSHA384_DigestSize];
    // The SHA-512 context is used again for SHA-384, which works on the same context type. Start
    // must set the whole state afresh, as the context still holds the finished SHA-512 run;
    // leftovers would change the digest.
    qv_SHA384_Start(&c);
    qv_SHA384_Add(&c, "abc", 3);
    qv_SHA384_Finish(&c, raw384);
    EXPECT_EQ(raw384[0], 0xCB);
    EXPECT_EQ(raw384[47], 0xA7);
}

TEST(HashSHA2, PadBoundaryLengths) {
    // Lengths around 56/64 (SHA-256) and 112/128 (SHA-512) put the length field in the same block as the
    // last message byte or in the next one. Message: that many 'q'.
    struct Case {
        size_t length;
        const char* sha256;
        const char* sha512;
    };
    // SHA-256 appends one marker byte and an 8-byte length: 55 + 1 + 8 = 64 just fills a block,
    // while 56 needs a second one. SHA-512 has a 16-byte length: 111 + 1 + 16 = 128 fits, and 112
    // spills over. For SHA-256 the same edge returns one block later, at 119 and 120.
    const Case cases[] = {
        {55u, "85528b5baff5639cb8e7daca79d085ac29ac0978e873ed7527158616b2b6c379",
         "42ca12126f165068c614c9a398d1e133fe0380d764ff4641f32fa0d2a9c8bf1d"
         "fe224322041985baff2aa55655221da2aa9f6df03b28c6dbccd85c634fc2028f"},
        {56u, "f8ce2f8d6990c639668fe404262f35ed72d8bb145ad6bae786af7284447386df",
         "dbc34ba60b48d8d401e53f392fe39222e558194c32b95372f76d3c6b0a9f152b"
         "55696baf908309a40d5d31b64f53764c641dc0867de71556bdbf95aa61477bd1"},
        {63u, "9b49777003a4143d8c3f4d3002eb631c6bda8b030a3ccc87f8a21d5f61c89e87",
         "118a7a0e9cb4ebca868cdc46f14810c615e90ffba22fdeca7187cac46584931f"
         "1aab1704042697403ba8a6fc82baa3ff56c41a7e35b69d69f54a08f0dfa06ee2"},
        {64u, "ee8e658590c9a5e119400a774415a01db104de1ee6e2c29ec69aa73ef46544d2",
         "8a4729579fba5a4b5d4970aae2b2a7a5adb9748170738f27d46faee13bda48ee"
         "edbe86e22f6d20b30c21225afc1b2e354a17c10bcfea7fd6c0bba660c47e8e68"},
        {65u, "2b6c3f7f12b1b12fc5409626dc4e5302d8d37082cbeddea7755eac43aba039c8",
         "6f2f0de3924f31d2424c7d47102ebaef30e607216411865ef8950797a4be7198"
         "2cf3015b27589f1e7141e92dbbeda86004fb79a5b6397a5dc39e159f9e75b004"},
        {111u, "9f321413751df2aa93687058003e1d99dbf3c2de5f1a28bf16df0b8be73d25fd",
         "03dbe4f4706a6dcacf7e284858c7e58ae1cab06e9321fb9609d178d2168030c0"
         "892fb960c9fb4963bfd01c3fbe14403f4bd3caf954409426b50717a4a426b518"},
        {112u, "fe089c0992007efd0c26a88505c2057f887460a52968307765a4e4b79633a769",
         "bf7cbd52bbb3ecd3566ed53c3e9f7e35d81042bc75e6e1c4a7e5beb333a84b3f"
         "a141777f836ea710f89927ef0b29856f5c55f433a18381178836a13673884fca"},
        {119u, "c8bc8a6e9626586bb888ad131d44ed2bd37fc608e902904ade3c566c4208e6ca",
         "840376afb253dfee57c82719bbfc076f2b5d2c1ad6d09a954f52e290d43d3e17"
         "7b314f89e01e247fad9371802c6838e869c5bcde354bd9a0c8fdb71de0491380"},
        {120u, "77a2d49d72a11e41678c51f8f0cb67f5cb570f30370c3aeffe266a0d1ee43209",
         "c61024da4ecb1df989a3a4e47a9e575b05791c1c0e7df51bbbb5ffc87a0706c2"
         "26590615f22cb50c3647d84617c014508987f49925941b03af8c74b54a1a0236"},
        {127u, "bf378e224a9509327bde4009499f2fe0a210b26b0aa21d4c164b16f23363c817",
         "0b8b4acaf8751c64b3b9f89c3f0c7c5fb624bbcfb165f6c38535644d5d992ead"
         "8d24c1abc49e700fc2005804bc87713adad200a5093cd160dd1c3d3a84de6445"},
        {128u, "652713bcb795a6978fa84aa8d071d13e9ee581a8e716e8ab18daa49d1e920360",
         "393e7278257617d4c2fa9375a99a6c79fcfb585d0de123859f30a3453bfac468"
         "dcc5f179ae3f5f06e4c046e02e52e47fd77d5b3dfb76059b8f8a34ab6cdb81f5"},
        {129u, "f0886d9cc70695b46d863ebbe7eb7675ca0c53bc4aec96fadfb85c5318d971b2",
         "c6782e430a70f97a82482d7d63c80379ec6219971a7517c7abb2c1452fa8ca6d"
         "3a677638e80a37581e1866645a92ed1d32fc74a20141b994c4e6f5aba18f0e60"},
    };
    for (const Case& c : cases) {
        // The parentheses matter: this is the constructor taking a count and a character, giving
        // c.length copies of 'q'.
        const std::string m(c.length, 'q');
        char t512[qvSHA512_TextSize];
        qv_SHA512_Text(m.data(), m.size(), t512);
        EXPECT_EQ(Sha256Text(m), c.sha256) << c.length;
        EXPECT_STREQ(t512, c.sha512) << c.length;
    }
}

TEST(HashSHA2, PartsEqualOneShotOfTheConcatenation) {
    uint8_t parts[qvSHA256_DigestSize], whole[qvSHA256_DigestSize];
    qvSHA256Context c;
    qv_SHA256_Start(&c);
    qv_SHA256_Add(&c, kShaTwoBlock.data(), kShaTwoBlock.size());
    qv_SHA256_Finish(&c, whole);

    // The 56-byte message is split into 10, 30 and 16 bytes. The parts are adjacent in memory
    // here, but each is passed with its own pointer and length.
    qv_SHA256_Parts(kShaTwoBlock.data(), 10, kShaTwoBlock.data() + 10, 30, kShaTwoBlock.data() + 40,
                    kShaTwoBlock.size() - 40, parts);
    // Raw digests may contain zero bytes, so all 32 bytes are compared with memcmp rather than as
    // text.
    EXPECT_EQ(std::memcmp(parts, whole, sizeof whole), 0);

    // A null part of length 0 adds nothing, so 20 + 36 bytes must give the same digest. The output
    // buffer still holds the equal result of the previous call.
    qv_SHA256_Parts(kShaTwoBlock.data(), 20, kShaTwoBlock.data() + 20, kShaTwoBlock.size() - 20, nullptr, 0, parts);
    EXPECT_EQ(std::memcmp(parts, whole, sizeof whole), 0);
}
