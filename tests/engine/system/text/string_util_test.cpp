#include "engine/system/text/qv_StringUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StringUtil, Searching) {
    EXPECT_EQ(qv_WString_IFind(u"Hello World", u"WORLD"), 6);
    EXPECT_EQ(qv_WString_IFind(u"abc", u"x"), -1);

    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        int count, mode, expected;
    };
    const Case cases[] = {
        {u"aaaa", u"aa", 1, 1, 0}, {u"aaaa", u"aa", 2, 1, 1},  // overlapping occurrences count
        {u"aaaa", u"aa", 3, 1, 2}, {u"aaaa", u"aa", 4, 1, -1}, {u"aaaa", u"aa", 0, 1, -1},
        {u"aAaA", u"aa", 2, 0, 1}, {u"aAaA", u"aa", 1, 1, -1}, {u"x", u"aa", -1, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " mode " << c.mode);
        EXPECT_EQ(qv_WString_FindNth(c.text, c.pattern, c.count, c.mode), c.expected);
    }
    EXPECT_EQ(qv_WString_FindNthCStr(u"a.b.c", ".", 2, 1), 3);
    EXPECT_EQ(qv_WString_FindNthChar(u"a.b.c", u'.', 2), 3);
    EXPECT_EQ(qv_WString_FindNthChar(u"a.b.c", u'.', 3), -1);
    EXPECT_EQ(qv_WString_FindXMLHeader(u"<?xml version"), 0);
    EXPECT_EQ(qv_WString_FindXMLHeader(u"  <?XmL"), 2);
    EXPECT_EQ(qv_WString_FindXMLHeader(u"<root/>"), -1);

    EXPECT_TRUE(qv_String_EndsWith("abab", "ab"));
    EXPECT_TRUE(qv_String_EndsWith("abab", ""));
    EXPECT_FALSE(qv_String_EndsWith("ab", "bab"));
    EXPECT_FALSE(qv_String_EndsWith("ab", nullptr));
}

TEST(StringUtil, Replacing) {
    std::u16string w = u"%s and %s";
    qv_WString_Replace(w, u"%s", u"x", 1);
    EXPECT_EQ(w, u"x and %s");
    qv_WString_ReplaceCStr(w, u"%s", u"yy", 5);
    EXPECT_EQ(w, u"x and yy");
    qv_WString_ReplaceCStr(w, nullptr, u"z", 5);
    qv_WString_ReplaceCStr(w, u"x", nullptr, 5);
    EXPECT_EQ(w, u"x and yy");
    qv_WString_ReplaceFirst(w, "y", u"Y");
    EXPECT_EQ(w, u"x and Yy");
    std::u16string b = u"{} + {} = {}";
    qv_WString_ReplaceBraces(b, u"1");
    EXPECT_EQ(b, u"1 + 1 = 1");

    std::string s = "a.b.c";
    qv_String_ReplaceAll(s, ".", std::string("::"));
    EXPECT_EQ(s, "a::b::c");
    qv_String_ReplaceAllCStr(s, "::", "/");
    EXPECT_EQ(s, "a/b/c");
    qv_String_ReplaceChar(s, '/', '\\');
    EXPECT_EQ(s, "a\\b\\c");

    // The search resumes at the inserted replacement: text that it completes is replaced in turn.
    std::string cascade = "abb";
    qv_String_ReplaceAllCStr(cascade, "ab", "a");
    EXPECT_EQ(cascade, "a");
    // A replacement holding its own pattern ends (instead of growing for ever).
    std::string grow = "a-a";
    qv_String_ReplaceAllCStr(grow, "a", "aa");
    EXPECT_EQ(grow, "aa-aa");
    qv_String_ReplaceAllCStr(grow, "", "x");  // an empty pattern does nothing
    EXPECT_EQ(grow, "aa-aa");
}

TEST(StringUtil, Editing) {
    std::u16string t = u"abcdef";
    qv_WString_EraseRange(t, -3, 2);
    EXPECT_EQ(t, u"cdef");
    qv_WString_EraseRange(t, 3, 2);
    EXPECT_EQ(t, u"cdef");
    qv_WString_EraseRange(t, 2, 100);
    EXPECT_EQ(t, u"cd");
    qv_WString_EraseRange(t, 9, 12);
    EXPECT_EQ(t, u"cd");
    qv_WString_Insert(t, 1, u"XY");
    EXPECT_EQ(t, u"cXYd");
    qv_WString_Insert(t, 99, u"!");
    EXPECT_EQ(t, u"cXYd!");
    qv_WString_Assign(t, u"new");
    EXPECT_EQ(t, u"new");
    qv_WString_Release(t);
    EXPECT_TRUE(t.empty());

    std::u16string w = u"  a b  ";
    qv_WString_TrimSpaces(w);
    EXPECT_EQ(w, u"a b");
    std::string s = "   ";
    qv_String_TrimSpaces(s);
    EXPECT_EQ(s, "");
    s = "\tx ";
    qv_String_TrimSpaces(s);
    EXPECT_EQ(s, "\tx");

    const std::pair<std::u16string, std::u16string> trims[] = {
        {u"\u3000", u""},
        {u"\t\r\n x\u00A0y \u2028", u"x\u00A0y"},
        {u"\u2009\u180Eword\u205F", u"word"},
        {u"\u200Bz", u"\u200Bz"},  // zero-width space is not in the set
    };
    for (auto [in, expected] : trims) {
        qv_WString_TrimWhitespace(in);
        EXPECT_EQ(in, expected);
    }
}

TEST(StringUtil, EraseVisibleSkipsMarkup) {
    struct Case {
        std::u16string text;
        int first, end;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"a@(x)bc", 1, 2, u"ac"},                                      // the group goes with b
        {u"a@(x)bc", 0, 1, u"@(x)bc"},                                  // markup before visible character end stays
        {u"a@(x)bc", 2, 3, u"a@(x)b"}, {u"a@(x)bc", 1, 4, u"a@(x)bc"},  // fewer than end visible characters: unchanged
        {u"a@@(b", 1, 2, u"a(b"},  // the escaped at sign is one visible character of two units
        {u"a@(b", 1, 3, u"ab"},    // no closing parenthesis: "@" and "(" are visible
        {u"abc", 1, 1, u"abc"},
    };
    for (const auto& c : cases) {
        std::u16string t = c.text;
        qv_WString_EraseVisible(t, c.first, c.end);
        EXPECT_EQ(t, c.expected) << "first " << c.first << " end " << c.end;
    }
}

TEST(StringUtil, SplitDropsEmptyPieces) {
    std::vector<std::string> pieces = {"old"};
    qv_String_Split("a,,b", ",", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));
    qv_String_Split(" 1 2,3 ", " ,", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"1", "2", "3"}));
    qv_String_Split(",,,", ",", pieces);
    EXPECT_TRUE(pieces.empty());
}

}  // namespace
