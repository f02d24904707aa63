#include "engine/system/text/qv_UTF8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string expected;
};

TEST(TextUtf8, DecodesTextToUtf16) {
    const std::vector<DecodeCase> cases = {
        {"ascii", "abc", u"abc"},
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
        // Four-byte sequences become a surrogate pair, not a truncated unit.
        {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"lone continuation", "\x80x", u"\uFFFDx"},
        // The byte that should have continued the sequence starts the next character.
        {"missing continuation",
         "\xC3"
         "A",
         u"\uFFFDA"},
        {"three-byte cut short",
         "\xE2\x82"
         "b",
         u"\uFFFDb"},
        {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
        {"invalid lead",
         "\xFF"
         "z",
         u"\uFFFDz"},
        // F7 cannot start a sequence; each byte after it is a stray continuation.
        {"beyond U+10FFFF", "\xF7\xBF\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv_UTF8ToWString(c.bytes.c_str()), c.expected);
        std::u16string counted;
        qv_UTF8BytesToWString(counted, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(counted, c.expected);
    }
}

// Byte sequences that decode to a value by the bit pattern but are not UTF-8: every byte of them is
// one U+FFFD, and the byte after them is read as itself. The well-formed sequences at each edge of a
// shut-out range decode.
TEST(TextUtf8, OverlongSurrogateAndOutOfRangeFormsAreMalformed) {
    const std::vector<DecodeCase> cases = {
        {"over-long slash",
         "a\xC0\xAF"
         "b",
         u"a\uFFFD\uFFFDb"},
        {"over-long zero",
         "\xC0\x80"
         "b",
         u"\uFFFD\uFFFDb"},
        {"over-long C1", "\xC1\xBF", u"\uFFFD\uFFFD"},
        {"three-byte over-long",
         "\xE0\x80\xAF"
         "b",
         u"\uFFFD\uFFFD\uFFFDb"},
        {"four-byte over-long", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"encoded high surrogate",
         "\xED\xA0\x80"
         "b",
         u"\uFFFD\uFFFD\uFFFDb"},
        {"encoded pair", "\xED\xA0\xBD\xED\xB8\x80", std::u16string(6, 0xFFFD)},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 lead",
         "\xF5\x80"
         "b",
         u"\uFFFD\uFFFDb"},
        {"smallest two-byte", "\xC2\x80", u"\u0080"},
        {"smallest three-byte", "\xE0\xA0\x80", u"\u0800"},
        {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"first after surrogates", "\xEE\x80\x80", u"\uE000"},
        {"smallest four-byte", "\xF0\x90\x80\x80", u"\U00010000"},
        {"largest scalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv_UTF8ToWString(c.bytes.c_str()), c.expected);
        std::u16string counted;
        qv_UTF8BytesToWString(counted, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(counted, c.expected);
    }
    // The byte that breaks a sequence is not consumed with it.
    const char* text = "\xE0\x9F\xBF";
    const char* p = text;
    EXPECT_EQ(qv_UTF8_DecodeCharN(&p, text + 3), QV_UTF8_REPLACEMENT);
    EXPECT_EQ(p, text + 1);
}

TEST(TextUtf8, DecodeCharAdvancesOverItsBytesOnly) {
    const char* text =
        "\xE2\x82\xAC\xC3"
        "A";
    const char* p = text;
    EXPECT_EQ(qv_UTF8_DecodeChar(&p), U'\u20AC');
    EXPECT_EQ(p, text + 3);
    EXPECT_EQ(qv_UTF8_DecodeChar(&p), QV_UTF8_REPLACEMENT);
    EXPECT_EQ(p, text + 4);  // the "A" is not consumed
    EXPECT_EQ(qv_UTF8_DecodeChar(&p), U'A');
}

TEST(TextUtf8, CountedFormStopsAtCountAndKeepsZeros) {
    const char bytes[] = {'a', 0, 'b', '\xC3', '\xA9'};
    std::u16string out = u"old";
    qv_UTF8BytesToWString(out, bytes, 4);  // cuts the two-byte sequence
    EXPECT_EQ(out, (std::u16string{u'a', 0, u'b', 0xFFFD}));
    qv_UTF8ToWString(out, nullptr);
    EXPECT_TRUE(out.empty());
}

TEST(TextUtf8, EncodesCodePointsAndPairs) {
    struct Case {
        std::u16string wide;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {u"A", "A"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u20AC", "\xE2\x82\xAC"},
        // A valid pair is one four-byte sequence (never CESU-8).
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        // Lone surrogates have no UTF-8 form: each becomes U+FFFD.
        {std::u16string{0xD83D, u'x'}, "\xEF\xBF\xBDx"},
        {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv_WStringToUTF8(c.wide), c.bytes);
        EXPECT_EQ(qv_WideToUTF8(c.wide.c_str()), c.bytes);
    }
    EXPECT_EQ(qv_WideToUTF8(nullptr), "");
}

TEST(TextUtf8, EncodeCharReturnsByteCount) {
    char buf[8];
    for (const auto& [cp, n] :
         std::vector<std::pair<char32_t, int>>{{0x41, 1}, {0x7FF, 2}, {0xFFFF, 3}, {0x10FFFF, 4}}) {
        char* p = buf;
        EXPECT_EQ(qv_UTF8_EncodeChar(&p, cp), n);
        EXPECT_EQ(p, buf + n);
        const char* q = buf;
        EXPECT_EQ(qv_UTF8_DecodeCharN(&q, buf + n), cp);
    }
    // Values that are not scalar values are written as U+FFFD, never as a form a decoder must refuse
    // (0x200000 kept to its low 21 bits would have been the over-long F0 80 80 80).
    for (const char32_t cp :
         {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0x200000}, char32_t{0xFFFFFFFF}}) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        char* p = buf;
        ASSERT_EQ(qv_UTF8_EncodeChar(&p, cp), 3);
        EXPECT_EQ(std::string(buf, 3), "\xEF\xBF\xBD");
    }
}

TEST(TextUtf8, RoundTripKeepsEveryScalarValue) {
    std::u16string all;
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 97)) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (cp > 0xFFFF) {
            all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            all.push_back(static_cast<char16_t>(cp));
        }
    }
    EXPECT_EQ(qv_UTF8ToWString(qv_WStringToUTF8(all).c_str()), all);
}

// The whole-text conversions take runs of ASCII several bytes at a time; whatever mix of runs and other
// bytes they meet, they give what decoding and encoding one character at a time gives.
TEST(TextUtf8, WholeTextConversionsAgreeWithTheStepCodec) {
    std::mt19937 rng(99);
    const char* const pieces[] = {
        "a",    "abcdefgh", "0123456789abcdef", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
        "\x80", "\xC0\xAF", "\xED\xA0\x80",     "\xE2\x82", "\xFF"};
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        const int count = static_cast<int>(rng() % 12);
        for (int i = 0; i < count; ++i) bytes += pieces[rng() % 11];
        std::u16string expected;
        for (const char* p = bytes.data(); p < bytes.data() + bytes.size();) {
            const char32_t cp = qv_UTF8_DecodeCharN(&p, bytes.data() + bytes.size());
            if (cp > 0xFFFF) {
                expected.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                expected.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                expected.push_back(static_cast<char16_t>(cp));
            }
        }
        std::u16string wide;
        qv_UTF8BytesToWString(wide, bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_EQ(wide, expected) << bytes;

        // Back: each unit or pair through the step encoder, lone surrogates included.
        wide.insert(wide.begin() + static_cast<std::ptrdiff_t>(rng() % (wide.size() + 1)),
                    static_cast<char16_t>(0xDC00 + rng() % 0x400));
        std::string encoded;
        for (size_t i = 0; i < wide.size(); ++i) {
            char32_t cp = wide[i];
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
            char buf[4];
            char* q = buf;
            encoded.append(buf, static_cast<size_t>(qv_UTF8_EncodeChar(&q, cp)));
        }
        ASSERT_EQ(qv_WStringToUTF8(wide), encoded);
    }
}

}  // namespace

namespace {

// ---- The plain step codec ------------------------------------------------------------------------------

struct PlainDecodeCase {
    const char* name;
    std::string bytes;
    char32_t expected;
    std::ptrdiff_t advance;
};

TEST(TextUtf8Plain, DecodeTakesShapesAsTheyStandAndAdvancesPastWhatItRead) {
    const std::vector<PlainDecodeCase> cases = {
        {"ascii", "A", U'A', 1},
        {"euro", "\xE2\x82\xAC", 0x20AC, 3},
        {"lone continuation", "\x80x", 0, 1},
        {"lead then ascii", "\xC3\x41", 0, 2},
        {"over-long slash", "\xC0\xAF", 0x2F, 2},
        {"encoded surrogate", "\xED\xA0\x80", 0xD800, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
        {"cut by the terminator", std::string("\xE2\x82", 2), 0, 2},
        {"lead at the terminator", std::string("\xC3", 1), 0, 1},
    };
    for (const PlainDecodeCase& c : cases) {
        const std::string text = c.bytes;  // terminated by the string
        const char* cursor = text.c_str();
        EXPECT_EQ(qv_UTF8_Decode(&cursor), c.expected) << c.name;
        EXPECT_EQ(cursor - text.c_str(), c.advance) << c.name;
    }
}

TEST(TextUtf8Plain, EncodeWritesEveryValueInItsLength) {
    struct Case {
        char32_t cp;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {0x41, "A"},
        {0x7FF, "\xDF\xBF"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},  // no check of the value
        {0x1F600, "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        char buffer[4];
        char* cursor = buffer;
        const int n = qv_UTF8_Encode(&cursor, c.cp);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), c.bytes);
        EXPECT_EQ(cursor, buffer + n);
    }
    // The checked encoder shares the writing and adds its check.
    char buffer[4];
    char* cursor = buffer;
    qv_UTF8_EncodeChar(&cursor, 0xD800);
    EXPECT_EQ(std::string(buffer, 3), "\xEF\xBF\xBD");
}

TEST(TextUtf8Plain, StepsForwardAndBack) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC";
    const char* const start = text.c_str();
    const char* p = qv_UTF8_StepForward(start);
    EXPECT_EQ(p, start + 1);
    p = qv_UTF8_StepForward(p);
    EXPECT_EQ(p, start + 3);
    p = qv_UTF8_StepForward(p);
    EXPECT_EQ(p, start + 6);
    EXPECT_EQ(qv_UTF8_StepForward(p), p);  // at the terminator
    EXPECT_EQ(qv_UTF8_StepBack(p), start + 3);
    const char* cursor = start + 6;
    EXPECT_EQ(qv_UTF8_Prev(&cursor), char32_t(0x20AC));
    EXPECT_EQ(cursor, start + 3);
    EXPECT_EQ(qv_UTF8_Prev(&cursor), char32_t(0xE9));
    EXPECT_EQ(cursor, start + 1);
}

TEST(TextUtf8Plain, SurrogateHalvesAndTheirPair) {
    EXPECT_EQ(qv_UTF16_Combine(0xDE00, 0xD83D), char32_t(0x1F600));
    EXPECT_EQ(qv_UTF16_HighSurrogate(0x1F600), char16_t(0xD83D));
    EXPECT_EQ(qv_UTF16_LowSurrogate(0x1F600), char16_t(0xDE00));
    for (char32_t cp : {char32_t(0x10000), char32_t(0x10FFFF), char32_t(0x2A6D6)})
        EXPECT_EQ(qv_UTF16_Combine(qv_UTF16_LowSurrogate(cp), qv_UTF16_HighSurrogate(cp)), cp);
}

TEST(TextUtf8Plain, WideIntoABufferStopsWhileACharacterStillFits) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(qv_WStringToUTF8Buffer(buffer, 5, u"\u20ACab"), 1);  // one character of up to 3 bytes
    EXPECT_STREQ(buffer, "\xE2\x82\xAC");
    EXPECT_EQ(qv_WStringToUTF8Buffer(buffer, 5, u"ab"), 1);
    EXPECT_STREQ(buffer, "a");
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(qv_WStringToUTF8Buffer(buffer, 4, u"ab"), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(buffer[1], 'x');
    // Each unit by itself: a pair becomes two three-byte sequences.
    EXPECT_EQ(qv_WStringToUTF8Buffer(buffer, 16, u"\xD83D\xDE00"), 2);
    EXPECT_STREQ(buffer, "\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(qv_WStringToUTF8Buffer(buffer, 16, u"hello world"), 11);
    EXPECT_STREQ(buffer, "hello world");
    EXPECT_EQ(qv_WStringToUTF8Buffer(buffer, 10, u"hello world"), 6);
    EXPECT_STREQ(buffer, "hello ");
}

}  // namespace
