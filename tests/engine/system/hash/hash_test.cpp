// The hashes: CRC-32 and name keys, the FNV family, named slots, SHA-1, SHA-2 and streaming xxHash, each
// against known values or a reference library.
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/hash/qv_NamedSlot.h"
#include "engine/system/hash/qv_SHA1.h"
#include "engine/system/hash/qv_SHA256.h"
#include "engine/system/hash/qv_SHA512.h"
#include "engine/system/hash/qv_XXHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <xxhash.h>
#include <zlib.h>

// CRC-32: the standard check value, chaining over pieces, and agreement with zlib on random buffers.
TEST(HashCRC32, StandardCheckValueAndChaining) {
    // The start value is 0 and the returned value is the finished CRC, the same convention as
    // zlib's crc32, so callers neither pre-set nor invert anything themselves.
    EXPECT_EQ(qv_CRC32(0, "123456789", 9), 0xCBF43926u);
    // The finished CRC of "1234" is handed back as the start value for "56789". This gives the
    // one-call result only while the function undoes its own final inversion on entry; dropping
    // that step would break chaining yet leave the line above passing.
    EXPECT_EQ(qv_CRC32(qv_CRC32(0, "1234", 4), "56789", 5), 0xCBF43926u);
    // A name key is the CRC over the name as written: case matters.
    EXPECT_NE(qv_CRC32(0, "Speed", 5), qv_CRC32(0, "speed", 5));
}

// With no bytes between them, the inversion on entry and the one on exit cancel, so any start
// value must come back as it went in. The null call adds that a zero length needs no valid
// pointer.
TEST(HashCRC32, ZeroLengthReturnsValueUnchanged) {
    for (uint32_t value : {0u, 1u, 0xCBF43926u, 0xFFFFFFFFu}) EXPECT_EQ(qv_CRC32(value, "ignored", 0), value);
    EXPECT_EQ(qv_CRC32(0x1234u, nullptr, 0), 0x1234u);
}

TEST(HashCRC32, MatchesZlibOnRandomBuffersAndSplits) {
    // A fixed seed makes mt19937 yield the same sequence on each run, so a failing offset and
    // length can be reproduced.
    std::mt19937 rng(12345);
    std::vector<uint8_t> buffer(70000);
    for (auto& b : buffer) b = static_cast<uint8_t>(rng());

    for (int i = 0; i < 1000; ++i) {
        // Random offset (exercises every alignment), random length, random start value.
        const size_t offset = rng() % 64;
        // The first 100 rounds step through lengths 0 to 99 in order, so each short tail is met
        // for certain; later rounds are random. The modulus subtracts the offset, which keeps
        // offset + length at 69999 or below, inside the 70000-byte buffer.
        const size_t length = (i < 100) ? static_cast<size_t>(i) : rng() % (buffer.size() - offset);
        // Every third round starts from 0, as a fresh CRC does; the others continue from an
        // arbitrary value.
        const uint32_t start = (i % 3 == 0) ? 0u : static_cast<uint32_t>(rng());
        const uint8_t* p = buffer.data() + offset;
        // The cast to uInt loses nothing because lengths stay below 70000. The pointer is never
        // null here, which matters because zlib's crc32 answers 0 for a null buffer instead of
        // returning the start value.
        const uint32_t expected = static_cast<uint32_t>(crc32(start, p, static_cast<uInt>(length)));
        ASSERT_EQ(qv_CRC32(start, p, length), expected) << "offset " << offset << " length " << length;

        // Round 0 has length 0, and a modulus by zero would be undefined, hence the test.
        // Otherwise the split lies in 0 to length - 1, so the first piece may be empty while the
        // second holds at least one byte.
        const size_t split = length ? rng() % length : 0;
        ASSERT_EQ(qv_CRC32(qv_CRC32(start, p, split), p + split, length - split), expected);
    }
}

// Name keys: CRC-32 of the name's bytes, continued piece by piece.
namespace {

TEST(CrcKey, KeysAreTheStandardCrcAndContinueOverPieces) {
    // Starting from 77 shows that qv_CrcKey_FromName overwrites the key: had it continued from the
    // old value, the standard check value below would not come out.
    std::uint32_t key = 77;
    qv_CrcKey_FromName(&key, "123456789");
    EXPECT_EQ(key, 0xCBF43926u);

    // The key still holds the CRC of "123456789" here, so a result of 0 proves that an empty name
    // is assigned as a key of 0 and not skipped.
    qv_CrcKey_FromName(&key, "");
    EXPECT_EQ(key, 0u);
    qv_CrcKey_Set(&key, nullptr);
    EXPECT_EQ(key, 0u);

    std::uint32_t ab = 0, a = 0;
    qv_CrcKey_FromName(&ab, "ab");
    qv_CrcKey_FromName(&a, "a");
    // The append works on a copy because qv_CrcKey_Append changes the key in place, and the key of
    // "a" is needed again for qv_CrcKey_Continue, which returns its result instead.
    std::uint32_t appended = a;
    qv_CrcKey_Append(&appended, "b");
    EXPECT_EQ(appended, ab);
    EXPECT_EQ(qv_CrcKey_Continue("b", a), ab);

    // Appending nothing leaves the key alone, whereas setting it from an empty or null name gives
    // 0. The two must not be swapped when a piece of a name may be missing.
    qv_CrcKey_Append(&appended, "");
    qv_CrcKey_Append(&appended, nullptr);
    EXPECT_EQ(appended, ab);
    EXPECT_EQ(qv_CrcKey_Continue("", 0x1234u), 0x1234u);

    qv_CrcKey_Set(&appended, "123456789");
    EXPECT_EQ(appended, 0xCBF43926u);
    qv_CrcKey_Clear(&appended);
    EXPECT_EQ(appended, 0u);
}

}  // namespace

// Name, path and record hashes of the FNV family, and the rotate-and-XOR name hash.
namespace {
// Reference FNV over explicit byte values, to state the expected values independently of the code.
uint32_t RefFnv1a(uint32_t h, std::initializer_list<uint32_t> values) {
    // XOR comes first, then the multiplication by the 32-bit FNV prime, wrapping modulo 2^32. The
    // values are full 32-bit words and not bytes, so a caller can state a sign-extended byte
    // directly, such as 0xFFFFFFE9 for 0xE9.
    for (uint32_t v : values) h = (h ^ v) * 16777619u;
    return h;
}
}  // namespace

TEST(HashFNV, NameNoCaseFoldsCaseAndSignExtendsHighBytes) {
    EXPECT_EQ(qv_HashNameNoCase("abc"), qv_HashNameNoCase("ABC"));
    // The seed 84696351 is 0x050C5D1F, not the usual FNV offset basis. Passing lower-case letters
    // to the reference also fixes the direction of the folding: upper case becomes lower case, the
    // opposite of the path hash.
    EXPECT_EQ(qv_HashNameNoCase("abc"), RefFnv1a(84696351u, {'a', 'b', 'c'}));
    // The literal pins the value itself, so a mistake shared by the function and the reference
    // helper would still show.
    EXPECT_EQ(qv_HashNameNoCase("abc"), 0xB9DE7311u);
    // (0x050C5D1F ^ 0xFFFFFFE9) * 0x01000193 mod 2^32: the byte 0xE9 enters as 0xFFFFFFE9, not 0xE9.
    EXPECT_EQ(qv_HashNameNoCase("\xE9"), 0x03898942u);
    // Both readings of the byte end in 0x42: 0x1F ^ 0xE9 is 0xF6, and 0xF6 * 0x93 is 0x8D42. The
    // difference lies in the upper 24 bits, so a comparison of low bytes would miss it.
    EXPECT_NE(qv_HashNameNoCase("\xE9"), RefFnv1a(84696351u, {0xE9u}));
    // Only A-Z fold: a byte above 127 is not touched by the folding.
    EXPECT_NE(qv_HashNameNoCase("\xC9"), qv_HashNameNoCase("\xE9"));
    // Null and empty both give the seed.
    EXPECT_EQ(qv_HashNameNoCase(""), 84696351u);
    EXPECT_EQ(qv_HashNameNoCase(nullptr), 84696351u);
}

TEST(HashFNV, WideNameFormsAgreeWithNarrowForAsciiAndHashHighBytes) {
    const char* narrow[] = {"", "a", "ABC", "Textures/Car_01.DDS", "mixed Case 123 _-"};
    for (const char* text : narrow) {
        // Building from a char range converts one char to one UTF-16 unit. That is a faithful
        // widening for ASCII text alone; on a platform with signed char, a byte above 127 would
        // become a unit such as 0xFFE9.
        std::u16string wide(text, text + std::strlen(text));
        EXPECT_EQ(qv_HashWideNameNoCase(wide.c_str()), qv_HashNameNoCase(text)) << text;
    }
    // A unit below 256 hashes its low byte only (sign-extended like the narrow form).
    EXPECT_EQ(qv_HashWideNameNoCase(u"\u00E9"), qv_HashNameNoCase("\xE9"));
    // Other units: low byte, then high byte, both sign-extended. U+20AC: 0xAC then 0x20.
    EXPECT_EQ(qv_HashWideNameNoCase(u"\u20AC"), RefFnv1a(84696351u, {0xFFFFFFACu, 0x20u}));
    // U+8041 has 0x41 as its low byte, the code of 'A', yet the expected value keeps 0x41 and not
    // 0x61: bytes of units from 256 up are not case-folded. Its high byte 0x80 enters as
    // 0xFFFFFF80, which U+20AC with its high byte 0x20 cannot show.
    EXPECT_EQ(qv_HashWideNameNoCase(u"\u8041"), RefFnv1a(84696351u, {0x41u, 0xFFFFFF80u}));

    // The case-sensitive wide form hashes both bytes of every unit and does not fold.
    EXPECT_EQ(qv_HashWideName(u"Ab"), RefFnv1a(84696351u, {'A', 0, 'b', 0}));
    EXPECT_NE(qv_HashWideName(u"ab"), qv_HashWideName(u"AB"));
    EXPECT_EQ(qv_HashWideName(nullptr), 84696351u);
    EXPECT_EQ(qv_HashWideNameNoCase(nullptr), 84696351u);
}

TEST(HashFNV, PathHashSkipsSeparatorsAndFoldsToUpper) {
    // The separator-free upper-case form is the yardstick for the spellings below. Because
    // separators are dropped and not merely unified, "a/b" and "ab" share a hash, and so would
    // "ab/c" and "a/bc"; the hash does not record where folders end.
    const uint32_t ab = qv_HashPathDefault("AB");
    EXPECT_EQ(qv_HashPathDefault("a/b"), ab);
    EXPECT_EQ(qv_HashPathDefault("A\\B"), ab);
    EXPECT_EQ(qv_HashPathDefault("ab"), ab);
    EXPECT_EQ(qv_HashPathDefault("/a\\\\b/"), ab);
    // The default start value is the standard 32-bit FNV offset basis, 0x811C9DC5, unlike the seed
    // of the name hashes, so path and name hashes must not be compared with each other.
    EXPECT_EQ(ab, RefFnv1a(2166136261u, {'A', 'B'}));
    EXPECT_EQ(qv_HashPath("AB", 7u), RefFnv1a(7u, {'A', 'B'}));
    EXPECT_EQ(qv_HashPath(nullptr, 0xDEADBEEFu), 0xDEADBEEFu);
    EXPECT_EQ(qv_HashPath("", 42u), 42u);
}

TEST(HashFNV, ContinueFormsUseTheirStepKinds) {
    // String: multiply first, then FNV-1a over signed bytes.
    EXPECT_EQ(qv_HashContinueString("x\xFF", 5u), RefFnv1a(5u * 16777619u, {'x', 0xFFFFFFFFu}));
    // Null text still performs the leading multiplication: 5 becomes 83888095. Continuing with a
    // missing string therefore changes the hash, while the byte form with length 0 returns its
    // start value.
    EXPECT_EQ(qv_HashContinueString(nullptr, 5u), 5u * 16777619u);

    // Bytes: FNV-1 (multiply, then XOR), bytes unsigned.
    const uint8_t bytes[] = {0x01, 0xFF, 0x80};
    uint32_t h = 9u;
    // The byte is promoted to a non-negative int, so 0xFF enters as 0x000000FF. Swapping the
    // multiplication and the XOR would turn this into FNV-1a and give different values.
    for (uint8_t b : bytes) h = (h * 16777619u) ^ b;
    EXPECT_EQ(qv_HashContinueBytes(bytes, 3, 9u), h);
    EXPECT_EQ(qv_HashContinueBytes(bytes, 0, 9u), 9u);

    // Wide: two bytes per unit, low byte first.
    const uint8_t wideBytes[] = {0x41, 0x00, 0xAC, 0x20};
    // 'A' contributes its zero high byte as well, making four bytes for two units. The
    // case-folding wide form differs here, as it hashes one byte for a unit below 256.
    EXPECT_EQ(qv_HashContinueWide(u"A\u20AC", 9u), qv_HashContinueBytes(wideBytes, 4, 9u));
}

TEST(HashFNV, RecordFormsEqualTheByteFormOfTheirSize) {
    uint8_t record[48];
    // The bytes run 200, 237, 18, 55 and so on modulo 256. As 37 is odd, the 48 values are all
    // different, so a skipped or swapped byte changes the hash; and as the first is above 127,
    // even the one-byte form would reveal a sign extension.
    for (int i = 0; i < 48; ++i) record[i] = static_cast<uint8_t>(i * 37 + 200);
    struct Case {
        uint32_t (*fn)(const void*, uint32_t);
        size_t size;
    };
    const Case cases[] = {{qv_HashContinue1, 1},   {qv_HashContinue2, 2},   {qv_HashContinue4, 4},
                          {qv_HashContinue12, 12}, {qv_HashContinue16, 16}, {qv_HashContinue24, 24},
                          {qv_HashContinue48, 48}};
    for (const Case& c : cases)
        EXPECT_EQ(c.fn(record, 0x811C9DC5u), qv_HashContinueBytes(record, c.size, 0x811C9DC5u)) << c.size;
}

TEST(HashFNV, SixtyFourBitFnv1) {
    EXPECT_EQ(qv_FNV64_String(""), 0xCBF29CE484222325ull);
    EXPECT_EQ(qv_FNV64_String(nullptr), 0xCBF29CE484222325ull);
    // Published FNV-1 64-bit value of "a".
    EXPECT_EQ(qv_FNV64_String("a"), 0xAF63BD4C8601B7BEull);
    // The text and byte forms agree on "a" because 0x61 is below 128; the 0xE9 cases that follow
    // separate them.
    EXPECT_EQ(qv_FNV64_Bytes("a", 1), 0xAF63BD4C8601B7BEull);
    // Text bytes are sign-extended, raw bytes are not.
    EXPECT_EQ(qv_FNV64_String("\xE9"), (0xCBF29CE484222325ull * 0x100000001B3ull) ^ 0xFFFFFFFFFFFFFFE9ull);
    EXPECT_EQ(qv_FNV64_Bytes("\xE9", 1), (0xCBF29CE484222325ull * 0x100000001B3ull) ^ 0xE9ull);

    EXPECT_EQ(qv_FNV64_ContinueString("cd", qv_FNV64_String("ab")), qv_FNV64_String("abcd"));
    // The empty middle part adds nothing and no separator is mixed in between parts. The joined
    // hash therefore depends on the characters alone: "ab" + "cd" equals "a" + "bcd".
    const char* parts[] = {"ab", "", "cd"};
    EXPECT_EQ(qv_FNV64_Strings(parts, 3), qv_FNV64_String("abcd"));
    EXPECT_EQ(qv_FNV64_Strings(parts, 0), 0xCBF29CE484222325ull);
}

// Up to four characters are packed with the first in the low byte, letters as upper case, XORed
// into the hash and rotated left by one. "abc" packs to 0x00434241 and rotates to 0x00868482. For
// "abcde" the second XOR gives 0x888684C7, whose top bit wraps round to bit 0, giving 0x110D098F.
TEST(HashRotXor, GroupsOfFourMaskedPackedAndRotated) {
    struct Case {
        const char* text;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 0u},
        {"abc", 0x00868482u},
        {"ABC", 0x00868482u},
        {"abcd", 0x88868482u},  // the terminator after a full group adds nothing, no further rotation
        {"ABCD", 0x88868482u},
        // "abcde": rotl(rotl(0x44434241, 1) ^ 0x45, 1)
        {"abcde", 0x110D098Fu},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_HashNameRotXor(c.text), c.expected) << c.text;
    EXPECT_EQ(qv_HashNameRotXor(nullptr), 0u);
}

// Named slots: case-sensitive name hashes looked up in a set of at most eight records.
TEST(NamedSlot, NamesAreFoundByTheirCaseSensitiveHashWithinTheFirstEightRecords) {
    // FNV-1a of "A" from the name seed: (0x050C5D1F ^ 0x41) * 16777619.
    EXPECT_EQ(qv_HashName("A"), (0x050C5D1Fu ^ 0x41u) * 16777619u);
    EXPECT_NE(qv_HashName("FROZEN"), qv_HashName("frozen"));
    EXPECT_EQ(qv_HashName("\xE9"), (0x050C5D1Fu ^ 0xFFFFFFE9u) * 16777619u);  // bytes sign-extended

    // One record more than the set holds, so that a match can be planted just past its end. The
    // braces zero the hashes, which is the empty state tested next.
    qvNamedSlot slots[kQvNamedSlotCount + 1] = {};
    EXPECT_FALSE(qv_FindNamedSlot(slots, "FROZEN")) << "empty set";
    slots[0].hash = qv_HashName("SLOWED");
    slots[1].hash = qv_HashName("FROZEN");
    EXPECT_TRUE(qv_FindNamedSlot(slots, "FROZEN"));
    EXPECT_FALSE(qv_FindNamedSlot(slots, "frozen"));
    EXPECT_FALSE(qv_FindNamedSlot(slots, "BURNING"));

    // The filler hashes replace the two names stored above and fill the set completely, leaving
    // the record past the end as the one place where "NINTH" is stored.
    for (int i = 0; i < kQvNamedSlotCount; ++i) slots[i].hash = 1000u + static_cast<unsigned>(i);
    slots[kQvNamedSlotCount].hash = qv_HashName("NINTH");  // past the set: never looked at
    EXPECT_FALSE(qv_FindNamedSlot(slots, "NINTH"));
    EXPECT_FALSE(qv_FindNamedSlot(nullptr, "NINTH"));
    EXPECT_FALSE(qv_FindNamedSlot(slots, nullptr));
}

// SHA-1 object: standard vectors in upper-case hexadecimal, raw digest, refused lengths.
TEST(HashSHA1, StandardVectorsInUpperCaseHex) {
    const std::string millionA(1000000, 'a');
    struct Case {
        std::string message;
        const char* hex;
    };
    // The 56-byte message leaves no room in its 64-byte block for the 0x80 marker and the 8-byte
    // length, so the padding runs into a second block. The million letters make exactly 15625 full
    // blocks, so there the padding takes a block of its own.
    const Case cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {millionA, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    for (const Case& c : cases) {
        qvSHA1 fromBytes(c.message.data(), c.message.size());
        EXPECT_STREQ(fromBytes.GetHexDigest(), c.hex) << c.message.size();
        // This constructor gets no length and must find the end from the terminator. Both forms
        // agree because none of the messages contains a zero byte.
        qvSHA1 fromText(c.message.c_str());
        EXPECT_STREQ(fromText.GetHexDigest(), c.hex) << c.message.size();
    }
}

TEST(HashSHA1, RawDigestIsBigEndianStateWords) {
    qvSHA1 sha("abc");
    uint8_t digest[qvSHA1_DigestSize];
    ASSERT_TRUE(sha.GetDigest(digest));
    const uint8_t expected[qvSHA1_DigestSize] = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                                                 0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
    EXPECT_EQ(std::string(digest, digest + 20), std::string(expected, expected + 20));
}

TEST(HashSHA1, NullTextIsTheEmptyText) {
    qvSHA1 sha(nullptr);
    EXPECT_STREQ(sha.GetHexDigest(), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(HashSHA1, LengthOfFourGiBOrMoreIsRefusedWithoutReading) {
    // The buffer is tiny: a refused length must not touch it beyond its end.
    const char small[4] = {'a', 'b', 'c', 'd'};
    // If the length were cut to 32 bits, 2^32 would look like 0 and 2^32 + 3 like 3, and both
    // would hash as valid short messages. All bits set covers the top of the range, where adding
    // padding or converting to bits would overflow.
    for (uint64_t length : {uint64_t{1} << 32, (uint64_t{1} << 32) + 3, ~uint64_t{0}}) {
        qvSHA1 sha(small, length);
        uint8_t digest[qvSHA1_DigestSize];
        // Filling the digest with 0xCC first shows that a refusal writes zeros over the caller's
        // buffer and does not leave it as it was.
        std::fill(std::begin(digest), std::end(digest), uint8_t{0xCC});
        EXPECT_FALSE(sha.GetDigest(digest));
        // The expected string is built from a count because a literal of zero bytes would end at
        // its first one. A caller sees a refusal as false, twenty zeros and an empty hexadecimal
        // text.
        EXPECT_EQ(std::string(digest, digest + 20), std::string(20, '\0'));
        EXPECT_STREQ(sha.GetHexDigest(), "");
    }
}

// SHA-256/384/512 on the standard test vectors, splitting, and the piecewise SHA-256.
namespace {
const std::string kShaTwoBlock = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// Parentheses select the count-and-character constructor; braces would be read as a list of
// characters.
const std::string kShaMillionA(1000000, 'a');

struct ShaVector {
    // The table points at the messages above, which spares copying the million-letter text; those
    // strings must outlive any use of the table.
    const std::string* message;
    const char* sha256;
    const char* sha384;
    const char* sha512;
};

const std::string kShaEmpty;
const std::string kShaAbc = "abc";

// The SHA-2 texts are lower-case hexadecimal, while the SHA-1 object writes upper case. The
// comparisons are exact, so a change of case fails them.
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

std::string Sha256Text(const std::string& m) {
    char text[qvSHA256_TextSize];
    qv_SHA256_Text(m.data(), m.size(), text);
    // The return builds a std::string from the buffer up to its terminator, so the result does not
    // refer to the local array.
    return text;
}
}  // namespace

TEST(HashSHA2, StandardVectorsOneCall) {
    for (const ShaVector& v : kShaVectors) {
        const std::string& m = *v.message;
        char t384[qvSHA384_TextSize], t512[qvSHA512_TextSize];
        qv_SHA384_Text(m.data(), m.size(), t384);
        qv_SHA512_Text(m.data(), m.size(), t512);
        EXPECT_EQ(Sha256Text(m), v.sha256) << m.size();
        // Wrapping the array in a std::string makes EXPECT_EQ compare characters; given two plain
        // char pointers, it would compare addresses.
        EXPECT_EQ(std::string(t384), v.sha384) << m.size();
        EXPECT_EQ(std::string(t512), v.sha512) << m.size();
    }
}

TEST(HashSHA2, FedInUnevenPiecesMatchesOneCall) {
    // Pieces straddle the 64- and 128-byte block edges and the padding boundary in every way.
    std::mt19937 rng(7);
    for (const ShaVector& v : kShaVectors) {
        const std::string& m = *v.message;
        qvSHA256Context c256;
        qvSHA384Context c384;
        qvSHA512Context c512;
        qv_SHA256_Start(&c256);
        qv_SHA384_Start(&c384);
        qv_SHA512_Start(&c512);
        // For the empty message this loop never runs, so the contexts go from start straight to
        // finish and must give the digest of empty input.
        for (size_t at = 0; at < m.size();) {
            // A piece is 1 to 300 bytes, cut to what remains, so the loop always advances. The
            // larger ones span more than two 128-byte blocks, so one call may have to complete a
            // partly filled block, take whole ones and keep a rest.
            const size_t n = std::min<size_t>(m.size() - at, 1 + rng() % 300);
            qv_SHA256_Add(&c256, m.data() + at, n);
            qv_SHA384_Add(&c384, m.data() + at, n);
            qv_SHA512_Add(&c512, m.data() + at, n);
            at += n;
        }
        char t256[qvSHA256_TextSize], t384[qvSHA384_TextSize], t512[qvSHA512_TextSize];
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
    EXPECT_EQ(raw[0], 0xDD);
    EXPECT_EQ(raw[63], 0x9F);

    uint8_t raw384[qvSHA384_DigestSize];
    // The context just finished for SHA-512 is used again: the SHA-384 functions accept a
    // qvSHA512Context, and starting must reset all of it, including the count of bytes and any
    // buffered ones, or the second digest would be wrong.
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
    // SHA-256 needs one marker byte and 8 length bytes: 55 + 1 + 8 = 64 just fits, 56 spills over.
    // SHA-512 has a 16-byte length: 111 + 1 + 16 = 128 fits, 112 spills. 119 and 120 repeat the
    // SHA-256 edge in its second block, and the lengths next to 64 and 128 test full blocks.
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

    // The parts are 10, 30 and 16 bytes of the same 56-byte message, hashed in argument order with
    // nothing between them.
    qv_SHA256_Parts(kShaTwoBlock.data(), 10, kShaTwoBlock.data() + 10, 30, kShaTwoBlock.data() + 40,
                    kShaTwoBlock.size() - 40, parts);
    EXPECT_EQ(std::memcmp(parts, whole, sizeof whole), 0);

    // A part of length 0 may have a null pointer, which is how a caller with two parts uses the
    // three-part form.
    qv_SHA256_Parts(kShaTwoBlock.data(), 20, kShaTwoBlock.data() + 20, kShaTwoBlock.size() - 20, nullptr, 0, parts);
    EXPECT_EQ(std::memcmp(parts, whole, sizeof whole), 0);
}

// Streaming xxHash-32 against the library's one-shot XXH32.
TEST(HashXXHash, StreamEqualsOneShotWhateverTheSplit) {
    std::mt19937 rng(99);
    std::vector<uint8_t> data(5000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());

    for (uint32_t seed : {0u, 1u, 0x9E3779B1u}) {
        qv_XXHashStream stream(seed);
        for (size_t at = 0; at < data.size();) {
            // Pieces are 0 to 39 bytes, so empty feeds occur as well. xxHash-32 works on 16-byte
            // stripes, so these sizes stay within a buffered stripe, complete one, or run past
            // several.
            const size_t n = std::min<size_t>(data.size() - at, rng() % 40);
            stream.Add(data.data() + at, n);
            at += n;
        }
        const uint32_t expected = XXH32(data.data(), data.size(), seed);
        EXPECT_EQ(stream.GetHash(), expected);  // keeps the state
        EXPECT_EQ(stream.Finish(), expected);   // releases it
        EXPECT_EQ(stream.Finish(), expected);   // a second finish answers the same
        stream.Add("more", 4);                  // ignored once finished
        EXPECT_EQ(stream.GetHash(), expected);
    }
}

TEST(HashXXHash, TextStringAndKeptStateFeeds) {
    qv_XXHashStream stream(0);
    stream.AddText("archive/");
    // Reading the hash in mid-stream must leave the state as it was: the final value below covers
    // this text and what is fed after it, 8 + 11 = 19 bytes.
    const uint32_t partial = stream.GetHash();
    EXPECT_EQ(partial, XXH32("archive/", 8, 0));
    stream.AddString(std::string("Level01.zip"));
    stream.AddText(nullptr);
    stream.AddText("");
    EXPECT_EQ(stream.Finish(), XXH32("archive/Level01.zip", 19, 0));
}

TEST(HashXXHash, LowerCasedFeedEqualsHashOfALoweredCopy) {
    // Longer than the internal piece size, so the lowering is fed in several pieces.
    std::string text;
    // Ten entries of 24 characters and ninety of 25 make 2490 characters, with capitals and digits
    // spread throughout, so a piece left unlowered or fed twice changes the hash.
    for (int i = 0; i < 100; ++i) text += "Data\\Levels\\Track_" + std::to_string(i) + ".ZIP;";
    std::string lowered = text;
    // The expected copy folds A to Z by arithmetic and not with tolower, so it does not depend on
    // the locale and leaves backslashes, digits and underscores alone.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });

    qv_XXHashStream stream(17);
    stream.AddTextLower(text.c_str());
    EXPECT_EQ(stream.Finish(), XXH32(lowered.data(), lowered.size(), 17));
    EXPECT_NE(text, lowered);  // the caller's text is untouched
}

TEST(HashXXHash, PartsEqualTheHashOfTheConcatenationSeedZero) {
    // The first piece has 13 bytes, so the third completes the first 16-byte stripe after its
    // third byte; the empty one between them must not disturb the buffered bytes.
    const std::string a = "first piece, ", b = "", c = "third piece and a longer tail to pass sixteen bytes";
    const void* pieces[] = {a.data(), b.data(), c.data()};
    const size_t lengths[] = {a.size(), b.size(), c.size()};
    const std::string all = a + b + c;
    EXPECT_EQ(qv_XXHash_Parts(pieces, lengths, 3), XXH32(all.data(), all.size(), 0));
    // The count decides how many entries are used, not the size of the arrays: with 1 the later
    // pieces are left out, and with 0 the result is the hash of empty input.
    EXPECT_EQ(qv_XXHash_Parts(pieces, lengths, 1), XXH32(a.data(), a.size(), 0));
    EXPECT_EQ(qv_XXHash_Parts(pieces, lengths, 0), XXH32(nullptr, 0, 0));
}
