/*
 * Compares the Base64, Base32, text CRC, currency and float formatting calls with fixed expected
 * results. The Base64 calls hand out allocated memory, so two helpers copy each result into a
 * std::string and free it, and the tests compare plain values. Where a malformed text must be
 * refused, the count of blocks in use is read before and after, so a refusal that kept memory
 * would show. Each test builds its own inputs and shares no state with the others.
 */
#include "engine/system/text/qv_Base64.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_NumberText.h"
#include "engine/system/text/qv_TextBase32.h"
#include "engine/system/text/qv_TextCRC.h"
#include "engine/system/text/qv_TextCurrency.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text is copied before it is freed. A null result becomes "<null>", which cannot equal a real
// encoding because "<" is not a Base64 sign.
std::string Base64(const std::string& bytes) {
    char* text = qv_Base64Encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::string out = text ? text : "<null>";
    qv_Mem_Free(text);
    return out;
}

// The decoded bytes, or "<null>" when refused.
std::string Unbase64(const char* text) {
    // Starts at a value other than 0, so the check below proves that a refusal writes the length.
    uint32_t length = 99;
    uint8_t* bytes = qv_Base64Decode(text, &length);
    if (!bytes) {
        EXPECT_EQ(length, 0u);
        return "<null>";
    }
    // Built from pointer and length, because decoded bytes may hold zeros, as 00 FF FE does.
    std::string out(reinterpret_cast<char*>(bytes), length);
    qv_Mem_Free(bytes);
    return out;
}

TEST(TextCodec, Base64FollowsRfc4648) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    // The bytes 00 FF FE split into the six-bit groups 0, 15, 63 and 62, written A, P, / and +, so
    // the last vector reaches the two signs at the end of the alphabet.
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base64(bytes), text);
        EXPECT_EQ(Unbase64(text.c_str()), bytes);
    }
}

TEST(TextCodec, Base64RefusesMalformedText) {
    const uint64_t before = qv_Mem_BlocksInUse();
    for (const char* bad : {"Zg=", "Zm9vY", "Zm9v!mFy", "Z=g=", "Zg==Zg==", "====", "Zm 9"})
        EXPECT_EQ(Unbase64(bad), "<null>") << bad;
    EXPECT_EQ(Unbase64(nullptr), "<null>");
    EXPECT_EQ(qv_Mem_BlocksInUse(), before);
}

TEST(TextCodec, Base32UsesTheEngineAlphabet) {
    // Digits take the low bits first: FF gives 31 and then the remaining 7, "Z7", and the byte 01
    // further down gives "10", not "01".
    EXPECT_EQ(qv_Base32EncodeString(std::string(1, '\xFF')), "Z7");
    EXPECT_EQ(qv_Base32EncodeString(std::string(1, '\0')), "00");
    EXPECT_EQ(qv_Base32EncodeString(""), "");
    EXPECT_EQ(qv_Base32EncodeString("hello").size(), 8u);  // ceil(40 / 5)
    std::string appended = "key_";
    qv_Base32Encode("\x01", 1, appended);
    EXPECT_EQ(appended, "key_10");

    std::string bytes;
    ASSERT_TRUE(qv_Base32DecodeString("Z7", bytes));
    EXPECT_EQ(bytes, std::string(1, '\xFF'));         // the two spare bits are dropped
    ASSERT_TRUE(qv_Base32DecodeString("z7", bytes));  // lower case accepted
    EXPECT_EQ(bytes, std::string(1, '\xFF'));

    const std::string all = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
        return s;
    }();
    const std::string encoded = qv_Base32EncodeString(all);
    EXPECT_EQ(encoded.find_first_of("AIOUaiou"), std::string::npos);
    ASSERT_TRUE(qv_Base32DecodeString(encoded.c_str(), bytes));
    EXPECT_EQ(bytes, all);

    uint32_t length = 0;
    uint8_t* raw = qv_Base32Decode(encoded.c_str(), &length);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), length), all);
    qv_Mem_Free(raw);
}

TEST(TextCodec, Base32WideTextAndRefusals) {
    const std::u16string wide = u"caf\u00E9 \U0001F600";
    const std::string encoded = qv_Base32EncodeWString(wide);
    std::u16string back = u"unchanged";
    ASSERT_TRUE(qv_Base32DecodeWString(encoded.c_str(), back));
    EXPECT_EQ(back, wide);
    // Little-endian pairs: "A" is the bytes 41 00.
    EXPECT_EQ(qv_Base32EncodeWString(u"A"), qv_Base32EncodeString(std::string("A\0", 2)));

    const uint64_t before = qv_Mem_BlocksInUse();
    uint32_t length = 7;
    EXPECT_EQ(qv_Base32Decode("Z7A", &length), nullptr);  // "A" is a vowel: not in the alphabet
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(qv_Base32Decode(nullptr, &length), nullptr);
    EXPECT_EQ(qv_Mem_BlocksInUse(), before);
    std::string s = "unchanged";
    // A refused string decode leaves its output as it was, while the raw form above sets its
    // length to 0.
    EXPECT_FALSE(qv_Base32DecodeString("U0", s));
    EXPECT_EQ(s, "unchanged");
    back = u"unchanged";
    EXPECT_FALSE(qv_Base32DecodeWString("0-", back));
    EXPECT_EQ(back, u"unchanged");
}

TEST(TextCodec, TextCrc) {
    EXPECT_EQ(qv_Text_GetCrc(""), 0u);
    EXPECT_EQ(qv_Text_GetCrc(nullptr), 0u);
    EXPECT_EQ(qv_Text_GetCrc("123456789"), 0xCBF43926u);  // the standard check value
    EXPECT_EQ(qv_Text_GetCrc("Name"), qv_CRC32(0, "Name", 4));
}

TEST(TextCodec, CurrencySymbols) {
    struct Case {
        std::u16string price, spaced, plain;
    };
    const Case cases[] = {
        {u"9,99 EUR", u"9,99  \u20AC", u"9,99 \u20AC"},
        {u"GBP 5 / USD 7", u"GBP 5 /  $ 7", u"GBP 5 / $ 7"},  // USD is looked for first
        {u"100 JPY", u"100  \u00A5", u"100 \u00A5"},
        {u"5 RUS", u"5  RUB", u"5 RUB"},
        {u"12.00", u"12.00", u"12.00"},
    };
    for (const auto& c : cases) {
        // Both calls edit their argument in place, so each gets its own copy. One code is replaced
        // per call: with GBP and USD in the text, GBP stays.
        std::u16string a = c.price, b = c.price;
        qv_Text_CurrencySymbolSpaced(a);
        qv_Text_CurrencySymbol(b);
        EXPECT_EQ(a, c.spaced);
        EXPECT_EQ(b, c.plain);
    }
}

TEST(TextCodec, FloatToStringIsFixed) {
    EXPECT_EQ(qv_Text_FloatToString(1.5), "1.500000");
    EXPECT_EQ(qv_Text_FloatToString(-0.25), "-0.250000");
    EXPECT_EQ(qv_Text_FloatToString(1e10), "10000000000.000000");
}

}  // namespace
