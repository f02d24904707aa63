// The buffer ciphers: RC4 whole and at an offset, the forward-moving keystream, and the substitution
// cipher's kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/system/memory/qv_Memory.h"

namespace cipher_test {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
const std::uint8_t* Key(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

Bytes DecryptWhole(const Bytes& data, const char* key) {
    std::uint8_t* out = nullptr;
    std::int32_t size = -1;
    EXPECT_EQ(qv_RC4_Decrypt(data.data(), static_cast<std::int32_t>(data.size()), Key(key),
                             static_cast<std::int32_t>(std::strlen(key)), &out, &size), 0);
    Bytes result(out, out + size);
    qv_Mem_Free(out);
    return result;
}

TEST(Ciphers, RC4MatchesThePublishedStreamWholeAndAtAnyOffset) {
    const Bytes plain = ToBytes("Plaintext");
    EXPECT_EQ(DecryptWhole(plain, "Key"), (Bytes{0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}));

    Bytes data(600);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const Bytes whole = DecryptWhole(data, "a longer key");
    QV::RC4Stream stream;
    ASSERT_TRUE(stream.Reset(Key("a longer key"), 12));
    // Offsets out of order: the stream moves forward and starts again when asked to go back.
    for (std::int32_t offset : {0, 1, 255, 256, 599, 10, 300}) {
        std::uint8_t byte = 0;
        EXPECT_EQ(qv_RC4_DecryptByte(data.data(), offset, Key("a longer key"), 12, &byte), 0);
        EXPECT_EQ(byte, whole[offset]) << offset;
        EXPECT_EQ(static_cast<std::uint8_t>(data[offset] ^ stream.ByteAt(offset)), whole[offset]) << offset;
    }

    std::uint8_t byte = 0;
    EXPECT_EQ(qv_RC4_DecryptAt(data.data(), 0, 1, Key("k"), 0, &byte, nullptr), 30);  // empty key
    EXPECT_EQ(qv_RC4_DecryptAt(data.data(), -1, 1, Key("k"), 1, &byte, nullptr), 30);
    EXPECT_FALSE(stream.Reset(Key("k"), 257));
}

TEST(Ciphers, ScriptKeyIsSetAtRunTimeAndRefusedBeyond256Bytes) {
    const std::uint32_t generation = qv_RC4_KeyGeneration();
    ASSERT_TRUE(qv_RC4_SetKey(Key("abcd"), 4));
    EXPECT_NE(qv_RC4_KeyGeneration(), generation);
    const Bytes too_long(257, 'x');
    EXPECT_FALSE(qv_RC4_SetKey(too_long.data(), 257));
    EXPECT_FALSE(qv_RC4_SetKey(nullptr, 3));
    const std::uint8_t* key = nullptr;
    std::int32_t length = 0;
    EXPECT_TRUE(qv_RC4_GetKey(&key, &length));
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::memcmp(key, "abcd", 4), 0);
    EXPECT_TRUE(qv_RC4_SetKey(nullptr, 0));
    qv_RC4_GetKey(nullptr, &length);
    EXPECT_EQ(length, 0);
}

// Enciphers and deciphers with the substitution cipher; the enciphered bytes go to *enciphered.
Bytes RoundTrip(std::int32_t kind, const char* alphabet, const Bytes& input, const char* key, Bytes* enciphered) {
    std::uint8_t* out = nullptr;
    std::int32_t size = 0;
    const auto key_length = static_cast<std::int32_t>(key ? std::strlen(key) : 0);
    EXPECT_EQ(qv_Cipher_Encipher(alphabet, kind, input.data(), static_cast<std::int32_t>(input.size()), Key(key),
                                 key_length, &out, &size), kQvCipherDone);
    enciphered->assign(out, out + size);
    qv_Mem_Free(out);
    EXPECT_EQ(qv_Cipher_Substitute(false, alphabet, kind, enciphered->data(), size, Key(key), key_length, &out, &size),
              kQvCipherDone);
    Bytes back(out, out + size);
    qv_Mem_Free(out);
    return back;
}

TEST(Ciphers, SubstitutionRoundTripsEveryKind) {
    Bytes all(300);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 13);
    struct Case {
        std::int32_t kind;
        const char* alphabet;
        Bytes input;
        const char* members;  // characters the enciphered text must be made of (null: any byte)
    };
    const Case cases[] = {
        {0, nullptr, all, nullptr},
        {1, nullptr, ToBytes("the quick brown fox, 42!"), "abcdefghijklmnopqrstuvwxyz ,42!"},
        {2, nullptr, ToBytes("THE QUICK BROWN FOX"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ "},
        {3, nullptr, ToBytes("deadbeef0123456789"), "0123456789abcdef"},
        {4, nullptr, ToBytes("DEADBEEF0123456789"), "0123456789ABCDEF"},
        {5, "XYZW", Bytes{0, 1, 2, 3, 3, 2, 1, 0, 0}, "XYZW"},
    };
    for (const Case& c : cases) {
        Bytes enciphered;
        EXPECT_EQ(RoundTrip(c.kind, c.alphabet, c.input, "key", &enciphered), c.input) << "kind " << c.kind;
        if (c.members) {
            for (std::uint8_t b : enciphered) EXPECT_NE(std::strchr(c.members, b), nullptr) << "kind " << c.kind;
        }
        Bytes again;
        RoundTrip(c.kind, c.alphabet, c.input, "key", &again);
        EXPECT_EQ(again, enciphered) << "the same key gives the same output, kind " << c.kind;
    }

    // An empty key seeds with 0, like a key whose bytes add up to 0 would.
    Bytes with_empty, with_none;
    RoundTrip(0, nullptr, all, "", &with_empty);
    RoundTrip(0, nullptr, all, nullptr, &with_none);
    EXPECT_EQ(with_empty, with_none);
}

TEST(Ciphers, SubstitutionRefusesBadKindsAndAlphabets) {
    const Bytes data = ToBytes("abc");
    std::uint8_t* out = nullptr;
    std::int32_t size = 0;
    EXPECT_EQ(qv_Cipher_Encipher(nullptr, 6, data.data(), 3, Key("k"), 1, &out, &size), kQvCipherBadKind);
    EXPECT_EQ(qv_Cipher_Encipher(nullptr, 5, data.data(), 3, Key("k"), 1, &out, &size), kQvCipherBadKind);
    EXPECT_EQ(qv_Cipher_Encipher("", 5, data.data(), 3, Key("k"), 1, &out, &size), kQvCipherBadKind);
    EXPECT_EQ(qv_Cipher_Encipher(nullptr, -1, data.data(), 3, Key("k"), 1, &out, &size), kQvCipherBadKind);
    EXPECT_EQ(out, nullptr);

    std::uint8_t counter = 0;
    EXPECT_FALSE(qv_Cipher_AdvanceCounter(&counter, 3));
    EXPECT_FALSE(qv_Cipher_AdvanceCounter(&counter, 3));
    EXPECT_TRUE(qv_Cipher_AdvanceCounter(&counter, 3));
    EXPECT_EQ(counter, 0);
    qv_Cipher_SetSeed(1);
    const std::int32_t first = qv_Cipher_Random();
    qv_Cipher_SetSeed(1);
    EXPECT_EQ(qv_Cipher_RandomRange(9), first * 10 / 32768);
}

}  // namespace cipher_test
