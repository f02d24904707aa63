// Name, path and record hashes of the FNV family, and the rotate-and-XOR name hash.
#include "engine/system/hash/qv_Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// Reference FNV over explicit byte values, to state the expected values independently of the code.
uint32_t RefFnv1a(uint32_t h, std::initializer_list<uint32_t> values) {
    for (uint32_t v : values) h = (h ^ v) * 16777619u;
    return h;
}
}  // namespace

TEST(HashFNV, NameNoCaseFoldsCaseAndSignExtendsHighBytes) {
    EXPECT_EQ(qv_HashNameNoCase("abc"), qv_HashNameNoCase("ABC"));
    EXPECT_EQ(qv_HashNameNoCase("abc"), RefFnv1a(84696351u, {'a', 'b', 'c'}));
    EXPECT_EQ(qv_HashNameNoCase("abc"), 0xB9DE7311u);
    // (0x050C5D1F ^ 0xFFFFFFE9) * 0x01000193 mod 2^32: the byte 0xE9 enters as 0xFFFFFFE9, not 0xE9.
    EXPECT_EQ(qv_HashNameNoCase("\xE9"), 0x03898942u);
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
        std::u16string wide(text, text + std::strlen(text));
        EXPECT_EQ(qv_HashWideNameNoCase(wide.c_str()), qv_HashNameNoCase(text)) << text;
    }
    // A unit below 256 hashes its low byte only (sign-extended like the narrow form).
    EXPECT_EQ(qv_HashWideNameNoCase(u"\u00E9"), qv_HashNameNoCase("\xE9"));
    // Other units: low byte, then high byte, both sign-extended. U+20AC: 0xAC then 0x20.
    EXPECT_EQ(qv_HashWideNameNoCase(u"\u20AC"), RefFnv1a(84696351u, {0xFFFFFFACu, 0x20u}));
    EXPECT_EQ(qv_HashWideNameNoCase(u"\u8041"), RefFnv1a(84696351u, {0x41u, 0xFFFFFF80u}));

    // The case-sensitive wide form hashes both bytes of every unit and does not fold.
    EXPECT_EQ(qv_HashWideName(u"Ab"), RefFnv1a(84696351u, {'A', 0, 'b', 0}));
    EXPECT_NE(qv_HashWideName(u"ab"), qv_HashWideName(u"AB"));
    EXPECT_EQ(qv_HashWideName(nullptr), 84696351u);
    EXPECT_EQ(qv_HashWideNameNoCase(nullptr), 84696351u);
}

TEST(HashFNV, PathHashSkipsSeparatorsAndFoldsToUpper) {
    const uint32_t ab = qv_HashPathDefault("AB");
    EXPECT_EQ(qv_HashPathDefault("a/b"), ab);
    EXPECT_EQ(qv_HashPathDefault("A\\B"), ab);
    EXPECT_EQ(qv_HashPathDefault("ab"), ab);
    EXPECT_EQ(qv_HashPathDefault("/a\\\\b/"), ab);
    EXPECT_EQ(ab, RefFnv1a(2166136261u, {'A', 'B'}));
    EXPECT_EQ(qv_HashPath("AB", 7u), RefFnv1a(7u, {'A', 'B'}));
    EXPECT_EQ(qv_HashPath(nullptr, 0xDEADBEEFu), 0xDEADBEEFu);
    EXPECT_EQ(qv_HashPath("", 42u), 42u);
}

TEST(HashFNV, ContinueFormsUseTheirStepKinds) {
    // String: multiply first, then FNV-1a over signed bytes.
    EXPECT_EQ(qv_HashContinueString("x\xFF", 5u), RefFnv1a(5u * 16777619u, {'x', 0xFFFFFFFFu}));
    EXPECT_EQ(qv_HashContinueString(nullptr, 5u), 5u * 16777619u);

    // Bytes: FNV-1 (multiply, then XOR), bytes unsigned.
    const uint8_t bytes[] = {0x01, 0xFF, 0x80};
    uint32_t h = 9u;
    for (uint8_t b : bytes) h = (h * 16777619u) ^ b;
    EXPECT_EQ(qv_HashContinueBytes(bytes, 3, 9u), h);
    EXPECT_EQ(qv_HashContinueBytes(bytes, 0, 9u), 9u);

    // Wide: two bytes per unit, low byte first.
    const uint8_t wideBytes[] = {0x41, 0x00, 0xAC, 0x20};
    EXPECT_EQ(qv_HashContinueWide(u"A\u20AC", 9u), qv_HashContinueBytes(wideBytes, 4, 9u));
}

TEST(HashFNV, RecordFormsEqualTheByteFormOfTheirSize) {
    uint8_t record[48];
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
    EXPECT_EQ(qv_FNV64_Bytes("a", 1), 0xAF63BD4C8601B7BEull);
    // Text bytes are sign-extended, raw bytes are not.
    EXPECT_EQ(qv_FNV64_String("\xE9"), (0xCBF29CE484222325ull * 0x100000001B3ull) ^ 0xFFFFFFFFFFFFFFE9ull);
    EXPECT_EQ(qv_FNV64_Bytes("\xE9", 1), (0xCBF29CE484222325ull * 0x100000001B3ull) ^ 0xE9ull);

    EXPECT_EQ(qv_FNV64_ContinueString("cd", qv_FNV64_String("ab")), qv_FNV64_String("abcd"));
    const char* parts[] = {"ab", "", "cd"};
    EXPECT_EQ(qv_FNV64_Strings(parts, 3), qv_FNV64_String("abcd"));
    EXPECT_EQ(qv_FNV64_Strings(parts, 0), 0xCBF29CE484222325ull);
}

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
