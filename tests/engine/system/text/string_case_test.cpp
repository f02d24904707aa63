/*
 * Checks case mapping, upper-case tests, comparisons and a boolean reader for byte strings and
 * UTF-16 strings. Mapping functions either change a string in place or replace a destination with
 * a mapped copy, some of them converting between the two widths on the way. Comparisons are mostly
 * checked by sign, in exact and case-blind modes, with null and empty operands included. The tests
 * share no state and can run in any order.
 */
#include "engine/system/text/qv_StringCase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringCase, MapsInPlaceAndByCopy) {
    std::string s = "Abc-1";
    qv_String_ToUpper(s);
    EXPECT_EQ(s, "ABC-1");
    qv_String_ToLower(s);
    EXPECT_EQ(s, "abc-1");
    // The destination starts out longer than the source, so a copy that only overwrote its front
    // would leave old characters behind.
    std::string d = "longer text";
    qv_String_CopyToUpper(d, "ab");
    EXPECT_EQ(d, "AB");
    qv_String_CopyToLower(d, "XY");
    EXPECT_EQ(d, "xy");

    // The euro sign has no other case and must pass through both mappings unchanged.
    std::u16string w = u"abc\u20AC";
    qv_WString_ToUpper(w);
    EXPECT_EQ(w, u"ABC\u20AC");
    qv_WString_ToLower(w);
    EXPECT_EQ(w, u"abc\u20AC");
    EXPECT_EQ(qv_WToUpper(u'q'), u'Q');

    std::u16string wd;
    qv_WString_SetUpperFromString(wd, "k\xE9");
    EXPECT_EQ(wd[0], u'K');
    EXPECT_EQ(wd.size(), 2u);
    std::string nd;
    // 0x0161 keeps 0x61, the letter 'a', which stays lower case: upper-casing is not applied to
    // the byte left after the cut.
    qv_String_SetUpperFromWString(nd, u"ab\u0161");  // a unit beyond a byte keeps its low byte
    EXPECT_EQ(nd, "AB\x61");
    qv_String_SetLowerFromWString(nd, u"AB");
    EXPECT_EQ(nd, "ab");
}

TEST(StringCase, AllUpper) {
    // An empty text counts as all upper case, while a digit is enough to fail the test.
    EXPECT_TRUE(qv_String_IsAllUpper(""));
    EXPECT_TRUE(qv_String_IsAllUpper("ABC"));
    EXPECT_FALSE(qv_String_IsAllUpper("AB1"));
    EXPECT_TRUE(qv_WString_IsAllUpper(u""));
    EXPECT_FALSE(qv_WString_IsAllUpper(u"Ab"));
}

TEST(StringCase, Comparisons) {
    struct Case {
        std::u16string a, b;
        int exact;     // sign of mode-1 comparison
        int folded;    // sign of the upper-cased comparison
        int icompare;  // sign of qv_WString_ICompare
    };
    const Case cases[] = {
        {u"ABC", u"abc", -1, 0, 0},  {u"abc", u"abd", -1, -1, -1}, {u"abc", u"ab", 1, 1, 1},
        {u"ab", u"abc", -1, -1, -1}, {u"", u"", 0, 0, 0},
    };
    // Reduces a result to -1, 0 or 1, since callers may rely only on its sign; 5 gives 1 - 0 = 1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(qv_WString_Compare(c.a, c.b, 1)), c.exact);
        EXPECT_EQ(sign(qv_WString_Compare(c.a, c.b, 0)), c.folded);
        EXPECT_EQ(sign(qv_WString_ICompare(c.a, c.b)), c.icompare);
        EXPECT_EQ(sign(qv_WString_ICompareCStr(c.a, c.b.c_str())), c.icompare);
    }
    // The value is the difference between the first characters that differ, not just a sign.
    EXPECT_EQ(qv_WString_ICompare(u"abc", u"abd"), 'c' - 'd');
    // For Equals, mode 2 ignores case and mode 1 is exact.
    EXPECT_TRUE(qv_WString_Equals(u"Name", "NAME", 2));
    EXPECT_FALSE(qv_WString_Equals(u"Name", "NAME", 1));
    // The cast picks the narrow-string overload. Any text ranks above a null one, while an empty
    // text equals null in the case-blind form below.
    EXPECT_EQ(qv_WString_Compare(u"x", static_cast<const char*>(nullptr), 1), 1);
    EXPECT_EQ(qv_WString_ICompareCStr(u"", nullptr), 0);
}

TEST(StringCase, CharCompareHasReversedSign) {
    EXPECT_EQ(qv_CharCompare('a', 'b', true), 1);
    EXPECT_EQ(qv_CharCompare('b', 'a', true), -1);
    // 'a' (97) is above 'A' (65), so the usual order would give a positive result; here it is -1.
    EXPECT_EQ(qv_CharCompare('a', 'A', true), -1);
    EXPECT_EQ(qv_CharCompare('a', 'A', false), 0);
}

TEST(StringCase, ToBool) {
    for (const char16_t* t : {u"TRUE", u"true", u"True", u"1"}) EXPECT_TRUE(qv_WString_ToBool(t));
    // The whole text has to match: a trailing blank or a second digit makes it false, and so does
    // "yes".
    for (const char16_t* t : {u"yes", u"false", u"0", u"", u"true ", u"11"}) EXPECT_FALSE(qv_WString_ToBool(t));
}

}  // namespace
