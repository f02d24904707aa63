// The engine's strings: case, conversions, C texts, the engine string, formatting, the utilities, wide
// cursors, wildcards and the wide pool.
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_Format.h"
#include "engine/system/text/qv_String.h"
#include "engine/system/text/qv_StringCText.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/text/qv_StringUtil.h"
#include "engine/system/text/qv_WStringCursor.h"
#include "engine/system/text/qv_WStringPool.h"
#include "engine/system/text/qv_Wildcard.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Characters without case, such as "1", "-" and U+20AC, pass through unchanged. The copying forms
// replace the whole target, so nothing of "longer text" is left behind "AB".
TEST(StringCase, MapsInPlaceAndByCopy) {
    std::string s = "Abc-1";
    qv_String_ToUpper(s);
    EXPECT_EQ(s, "ABC-1");
    qv_String_ToLower(s);
    EXPECT_EQ(s, "abc-1");
    std::string d = "longer text";
    qv_String_CopyToUpper(d, "ab");
    EXPECT_EQ(d, "AB");
    qv_String_CopyToLower(d, "XY");
    EXPECT_EQ(d, "xy");

    std::u16string w = u"abc\u20AC";
    qv_WString_ToUpper(w);
    EXPECT_EQ(w, u"ABC\u20AC");
    qv_WString_ToLower(w);
    EXPECT_EQ(w, u"abc\u20AC");
    EXPECT_EQ(qv_WToUpper(u'q'), u'Q');

    std::u16string wd;
    qv_WString_SetUpperFromString(wd, "k\xE9");
    // Just the first unit and the size are checked, which leaves open how the widened 0xE9 maps to
    // upper case.
    EXPECT_EQ(wd[0], u'K');
    EXPECT_EQ(wd.size(), 2u);
    std::string nd;
    // U+0161 is cut to 0x61, which is 'a', and stays lower case in the result: the byte left by
    // the cut is not upper-cased again.
    qv_String_SetUpperFromWString(nd, u"ab\u0161");  // a unit beyond a byte keeps its low byte
    EXPECT_EQ(nd, "AB\x61");
    qv_String_SetLowerFromWString(nd, u"AB");
    EXPECT_EQ(nd, "ab");
}

// An empty text counts as all upper case, while a digit makes the answer false because it is no
// upper-case letter.
TEST(StringCase, AllUpper) {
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
    // "ABC" sorts before "abc" in the exact mode because 'A' (0x41) is below 'a' (0x61); both
    // folding comparisons call them equal. A text that is the beginning of the other sorts first.
    const Case cases[] = {
        {u"ABC", u"abc", -1, 0, 0},  {u"abc", u"abd", -1, -1, -1}, {u"abc", u"ab", 1, 1, 1},
        {u"ab", u"abc", -1, -1, -1}, {u"", u"", 0, 0, 0},
    };
    // The comparisons promise a sign and not a fixed size, so results are reduced to -1, 0 or 1
    // before they are compared.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(qv_WString_Compare(c.a, c.b, 1)), c.exact);
        EXPECT_EQ(sign(qv_WString_Compare(c.a, c.b, 0)), c.folded);
        EXPECT_EQ(sign(qv_WString_ICompare(c.a, c.b)), c.icompare);
        EXPECT_EQ(sign(qv_WString_ICompareCStr(c.a, c.b.c_str())), c.icompare);
    }
    EXPECT_EQ(qv_WString_ICompare(u"abc", u"abd"), 'c' - 'd');
    // Equals takes 2 for ignoring case, while the qv_WString_Compare calls above fold with 0; 1 is
    // the exact mode in both.
    EXPECT_TRUE(qv_WString_Equals(u"Name", "NAME", 2));
    EXPECT_FALSE(qv_WString_Equals(u"Name", "NAME", 1));
    // The two functions treat null differently: here any text sorts after it, with a result of 1,
    // while qv_WString_ICompareCStr finds an empty text equal to null.
    EXPECT_EQ(qv_WString_Compare(u"x", static_cast<const char*>(nullptr), 1), 1);
    EXPECT_EQ(qv_WString_ICompareCStr(u"", nullptr), 0);
}

// The smaller character gives 1 and the larger -1, the opposite of strcmp, so a sort that expects
// the usual sign would run backwards. The last argument asks for exact case.
TEST(StringCase, CharCompareHasReversedSign) {
    EXPECT_EQ(qv_CharCompare('a', 'b', true), 1);
    EXPECT_EQ(qv_CharCompare('b', 'a', true), -1);
    EXPECT_EQ(qv_CharCompare('a', 'A', true), -1);
    EXPECT_EQ(qv_CharCompare('a', 'A', false), 0);
}

// The whole text has to match: a trailing blank or a second "1" makes it false, and so does any
// other word, "yes" included.
TEST(StringCase, ToBool) {
    for (const char16_t* t : {u"TRUE", u"true", u"True", u"1"}) EXPECT_TRUE(qv_WString_ToBool(t));
    for (const char16_t* t : {u"yes", u"false", u"0", u"", u"true ", u"11"}) EXPECT_FALSE(qv_WString_ToBool(t));
}

}  // namespace

namespace {

TEST(StringConvert, WidenAndNarrowBytes) {
    // The literal is split because a hex escape takes every hex digit that follows; "\xE9a" in one
    // piece would be read as a single escape.
    EXPECT_EQ(qv_StringToWString(std::string("\xE9"
                                             "a")),
              u"\u00E9a");
    EXPECT_EQ(qv_CStrToWString("\xFF"), u"\u00FF");
    EXPECT_EQ(qv_CStrToWString(nullptr), u"");
    EXPECT_EQ(qv_WStringToString(u"\u00E9"), "\xE9");
    // A unit above 0xFF turns into "\xA4" in these string functions. The buffer functions in the
    // next test write a blank instead, so the two groups cannot replace each other.
    EXPECT_EQ(qv_WStringToString(u"\u20ACx"), "\xA4x");
    EXPECT_EQ(qv_WideToString(u"\u00FF\u0100"), "\xFF\xA4");
    EXPECT_EQ(qv_WideToString(nullptr), "");

    std::u16string w = u"old";
    qv_CStrToWString(w, "new");
    EXPECT_EQ(w, u"new");
    qv_WString_SetFromWide(w, u"x\U0001F600");
    EXPECT_EQ(w, u"x\U0001F600");
    // The source ends at the 0 entry. 0x1F600 becomes the single unit 0xF600 and not a surrogate
    // pair, unlike the UTF-16 copy above, which keeps its pair.
    const uint32_t utf32[] = {0x41, 0x1F600, 0x20AC, 0};
    qv_WString_SetFromUTF32(w, utf32);
    EXPECT_EQ(w, (std::u16string{u'A', 0xF600, 0x20AC}));  // low 16 bits of each value
}

TEST(StringConvert, BuffersFollowTheirOwnNarrowingRule) {
    char buf[16];
    // qv_WStringToBuffer: 255 and above become a blank; qv_WideToBuffer: only 256 and above.
    EXPECT_STREQ(qv_WStringToBuffer(u"a\u00FFb", buf, sizeof buf), "a b");
    EXPECT_STREQ(qv_WideToBuffer(buf, u"a\u00FF\u0100"), "a\xFF ");
    // The size includes the closing zero, so four units of room hold three characters.
    EXPECT_STREQ(qv_WStringToBuffer(u"abcdef", buf, 4), "abc");
    // EXPECT_STREQ stops at the first zero, so this pins what a reader of a C string sees and
    // nothing about the bytes behind it.
    EXPECT_STREQ(qv_WStringToBuffer(std::u16string(u"ab\0cd", 5), buf, sizeof buf), "ab");
    buf[0] = 'z';
    qv_WStringToBuffer(u"abc", buf, 0);  // no room at all: nothing written
    EXPECT_EQ(buf[0], 'z');

    char16_t wide[8];
    // The returned count includes the closing zero: two characters give 3, and "abc" below gives
    // 4. No size is passed, so the caller must provide enough room.
    EXPECT_EQ(qv_CStrToWideBuffer(wide, "\xE9z"), 3u);
    EXPECT_EQ(std::u16string(wide), u"\u00E9z");
    EXPECT_EQ(qv_CStrToWideBufferUpper(wide, "abc"), 4u);
    EXPECT_EQ(std::u16string(wide), u"ABC");
}

// The last value that survives narrowing is 0xFE; 0xFF already becomes a blank. Likewise 0xFFFE is
// the last code point that is kept. Reading at the end of a text gives 0, which differs from the
// blank for a character that does not fit.
TEST(StringConvert, SingleCharacterRules) {
    EXPECT_EQ(qv_Char_WideToNarrow(u'\u00FE'), '\xFE');
    EXPECT_EQ(qv_Char_WideToNarrow(u'\u00FF'), ' ');
    EXPECT_EQ(qv_Char_CodePointToWide(0xFFFE), u'\uFFFE');
    EXPECT_EQ(qv_Char_CodePointToWide(0xFFFF), u' ');
    EXPECT_EQ(qv_WString_NarrowCharAt(u"a\u0101", 1), ' ');
    EXPECT_EQ(qv_WString_NarrowCharAt(u"a", 1), 0);
}

}  // namespace

namespace {

// The copies live in engine memory, so they are released with qv_Mem_Free and not with free or
// delete. Null in gives null out, for the narrow and the wide forms.
TEST(StringCText, DuplicatesIntoEngineMemory) {
    EXPECT_EQ(qv_StrDup(nullptr), nullptr);
    char* copy = qv_StrDup("Name");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "Name");
    char* upper = qv_StrDupUpper("mixed Case1");
    EXPECT_STREQ(upper, "MIXED CASE1");
    qv_Mem_Free(copy);
    qv_Mem_Free(upper);

    // A copy made with a parent is freed together with the parent.
    void* parent = qv_Mem_Alloc(64, QV_MEM_NO_POOL);
    ASSERT_NE(parent, nullptr);
    char* child = qv_StrDup("child text", parent);
    char16_t* wchild = qv_WStrDup(u"wide child", parent);
    // This copy keeps 0xE9 and turns U+20AC into a blank, where qv_WStringToString would write
    // "\xA4".
    char* nchild = qv_WStrDupToNarrow(u"n\u00E9\u20AC", parent);
    EXPECT_STREQ(child, "child text");
    EXPECT_EQ(std::u16string(wchild), u"wide child");
    EXPECT_STREQ(nchild, "n\xE9 ");
    EXPECT_EQ(qv_Mem_RemoveChild(child, parent), 0);  // it is registered as a child
    qv_Mem_Free(parent);

    EXPECT_EQ(qv_WStrDup(nullptr), nullptr);
    EXPECT_EQ(qv_WStrDupToNarrow(nullptr), nullptr);
}

// The search returns a pointer into the searched text, so the results are compared as addresses.
// An empty pattern finds nothing, which differs from strstr and from qv_WStrStr, where it matches
// at the start.
TEST(StringCText, SearchesAndEdits) {
    const char* text = "xAbY";
    EXPECT_EQ(qv_StrStrNoCase(text, "ab"), text + 1);
    EXPECT_EQ(qv_StrStrNoCase(text, "y"), text + 3);
    EXPECT_EQ(qv_StrStrNoCase(text, ""), nullptr);
    EXPECT_EQ(qv_StrStrNoCase("", "a"), nullptr);
    EXPECT_EQ(qv_StrStrNoCase("ab", "abc"), nullptr);
    EXPECT_EQ(qv_StrStrNoCase(text, "ba"), nullptr);

    // An array and not a pointer to a literal, because the characters are replaced in place; the
    // result is the edited text.
    char path[] = "a/b/c";
    EXPECT_STREQ(qv_StrReplaceChar(path, '/', '\\'), "a\\b\\c");

    char16_t w[] = u"abc\u00E9";
    qv_WStrUpper(w);
    EXPECT_EQ(w[0], u'A');
    EXPECT_EQ(w[2], u'C');
}

TEST(StringCText, DecimalIntegersReadAsPercentDButSaturate) {
    struct Case {
        const char* text;
        bool read;
        int32_t value;
    };
    // Leading white space and one sign are accepted, and reading stops at the first character that
    // is no digit: "0x10" gives 0 and "  -17xyz" gives -17. The sign must touch its digits, so "-
    // 1" fails. Values out of range stop at the nearest limit, 2147483648 at INT32_MAX.
    const Case cases[] = {
        {"42", true, 42},           {"  -17xyz", true, -17},   {"+8", true, 8},
        {"\t\n 3 4", true, 3},      {"2147483647", true, INT32_MAX}, {"2147483648", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN}, {"-99999999999999999999", true, INT32_MIN},
        {"", false, 5},             {"abc", false, 5},         {"-", false, 5},
        {"- 1", false, 5},          {"0x10", true, 0},
    };
    for (const Case& c : cases) {
        // Set to 5 before each call, so the failing rows prove that a failed read leaves the
        // target untouched.
        int32_t value = 5;
        EXPECT_EQ(qv_StrToS32Saturated(c.text, &value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_FALSE(qv_StrToS32Saturated(nullptr, nullptr));
}

TEST(StringCText, WideCLibraryFunctions) {
    EXPECT_EQ(qv_WStrLen(nullptr), 0u);
    EXPECT_EQ(qv_WStrLen(u"abc"), 3u);
    EXPECT_EQ(qv_WStrLen256(nullptr), 0u);
    const std::u16string longText(300, u'x');
    // The count stops at 256, so a result of 256 may also stand for a longer text.
    EXPECT_EQ(qv_WStrLen256(longText.c_str()), 256u);
    EXPECT_EQ(qv_WStrLen256(u"ab"), 2u);

    const char16_t* t = u"one two";
    EXPECT_EQ(qv_WStrStr(t, u"two"), t + 4);
    EXPECT_EQ(qv_WStrStr(t, u"twos"), nullptr);
    EXPECT_EQ(qv_WStrStr(t, u""), t);
    EXPECT_EQ(qv_WStrChr(t, u' '), t + 3);
    // Searching for 0 finds the closing zero, at offset 7 behind "one two", as in the C library.
    EXPECT_EQ(qv_WStrChr(t, 0), t + 7);
    EXPECT_EQ(qv_WStrChr(t, u'z'), nullptr);

    char16_t buf[6];
    qv_WStrNCpy(buf, u"ab", 6);
    EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"ab\0\0\0\0", 6));
    // With more source characters than the count, no closing zero is written, so the result is
    // read back with an explicit length. A short source is filled up with zeros, as the case
    // before shows.
    qv_WStrNCpy(buf, u"abcdefgh", 3);
    EXPECT_EQ(std::u16string(buf, 3), u"abc");
}

}  // namespace

namespace {

using QV::SStringNTemplate;
using QV::SStringRefTemplate;
using QV::SStringTemplate;

// The total also covers blocks that other code holds, so tests take it once as a baseline and
// compare differences. An exact match needs nothing else to allocate engine memory in between.
uint64_t LiveHeapBlocks() {
    qvMemStats stats{};
    qv_Mem_GetStats(&stats);
    return stats.live_blocks;
}

// A string without a buffer and an empty string with one both report capacity 0; what tells them
// apart is that Data() is null in the first. Callers must not pass Data() of an unassigned string
// to code that expects a C string.
TEST(StringEngine, OwningStringBufferStates) {
    SStringTemplate<char> s;
    EXPECT_EQ(s.Data(), nullptr);
    EXPECT_EQ(s.Capacity(), 0u);
    s.Clear();  // no buffer: unchanged
    EXPECT_EQ(s.Data(), nullptr);

    s = "";
    ASSERT_NE(s.Data(), nullptr);
    EXPECT_STREQ(s.Data(), "");
    EXPECT_EQ(s.Capacity(), 0u);
    const char* first = s.Data();
    s = "";  // capacity 0 reserves again
    EXPECT_NE(s.Data(), nullptr);
    (void)first;

    s = "abc";
    // The capacity counts characters without the closing zero.
    EXPECT_EQ(s.Capacity(), 3u);
    s = "ab";  // fits: no growth
    EXPECT_EQ(s.Capacity(), 3u);
    EXPECT_EQ(s.Length(), 2u);
}

// The template number is the count of characters that fit inline, without the closing zero: 255
// stay inside and 256 move to the heap. Assigning a short text later does not move the string
// back.
TEST(StringEngine, FixedBufferMovesToTheHeapAndStays) {
    const std::string t300(300, 'x'), t255(255, 'y'), t256(256, 'z');
    SStringNTemplate<char, 255> s;
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.Capacity(), 255u);

    s = t255.c_str();
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.Length(), 255u);
    s = t256.c_str();
    EXPECT_FALSE(s.IsInline());
    EXPECT_EQ(s.Capacity(), 256u);

    SStringNTemplate<char, 255> h(t300.c_str());
    EXPECT_FALSE(h.IsInline());
    EXPECT_EQ(h.Length(), 300u);
    EXPECT_EQ(h.Capacity(), 300u);
    h = "0123456789";
    EXPECT_FALSE(h.IsInline());
    EXPECT_EQ(h.Capacity(), 300u);
    EXPECT_STREQ(h.Data(), "0123456789");

    // An explicit small Reserve brings a heap text back inline, keeping what fits.
    h.Reserve(4);
    EXPECT_TRUE(h.IsInline());
    EXPECT_STREQ(h.Data(), "0123");
    // The capacity is the full inline size again and not the requested 4, although the text was
    // cut to four characters.
    EXPECT_EQ(h.Capacity(), 255u);
}

// Growth adds no slack: 5 characters plus 3 make a capacity of exactly 8. Many small appends can
// therefore reallocate each time unless room is reserved beforehand.
TEST(StringEngine, GrowthIsExact) {
    SStringTemplate<char> s;
    s.Reserve(5);
    s = "abcde";
    ASSERT_EQ(s.Capacity(), 5u);
    s += "fgh";
    EXPECT_EQ(s.Capacity(), 8u);
    EXPECT_STREQ(s.Data(), "abcdefgh");

    s.Append("XYZW", 2);  // reserves for the whole text, copies two
    EXPECT_STREQ(s.Data(), "abcdefghXY");
    // Eight characters plus the four of "XYZW" make 12, although just two are copied and the text
    // is 10 long. The backslash that follows fits into that room.
    EXPECT_EQ(s.Capacity(), 12u);
    s.AppendBackslash();
    EXPECT_STREQ(s.Data(), "abcdefghXY\\");
    s.Reserve(1);  // the base never shrinks below the text
    EXPECT_EQ(s.Capacity(), 11u);

    SStringNTemplate<char, 3> tiny("ab");
    tiny += "cd";
    EXPECT_FALSE(tiny.IsInline());
    EXPECT_STREQ(tiny.Data(), "abcd");
}

TEST(StringEngine, ViewAssignmentCopiesEmbeddedZeros) {
    // The view carries its length, 4, so the zero at index 1 is copied as a character; read as a C
    // string the text would end after 'a'.
    const char raw[] = {'a', 0, 'b', 'c', 0};
    SStringNTemplate<char, 127> s;
    s = SStringRefTemplate<char>(raw, 4);
    EXPECT_EQ(s.Length(), 4u);
    EXPECT_EQ(s[2], 'b');
    EXPECT_EQ(s[3], 'c');

    const std::string std3("x\0y", 3);
    SStringNTemplate<char, 127> fromStd(std3);
    EXPECT_EQ(fromStd.Length(), 3u);
}

TEST(StringEngine, EraseMidAndFind) {
    struct EraseCase {
        uint32_t pos, count;
        const char* expected;
    };
    // Position and count are clipped to the text: {4, 100} removes "ef", while a start at or
    // behind the end, 6 or 7 here, changes nothing. QV_STRING_NPOS as count removes the rest.
    for (const auto& c : {EraseCase{2, QV_STRING_NPOS, "ab"}, EraseCase{1, 2, "adef"}, EraseCase{4, 100, "abcd"},
                          EraseCase{6, 1, "abcdef"}, EraseCase{7, 1, "abcdef"}, EraseCase{0, 0, "abcdef"}}) {
        SStringNTemplate<char, 255> s("abcdef");
        s.Erase(c.pos, c.count);
        EXPECT_STREQ(s.Data(), c.expected) << c.pos << "," << c.count;
        EXPECT_EQ(s.Length(), std::char_traits<char>::length(c.expected));
    }

    const SStringNTemplate<char, 255> t("abcdef");
    // Mid returns a new string that lives until the end of the full expression, so its Data() may
    // be used inside this check but must not be kept.
    EXPECT_STREQ(t.Mid(2, 3).Data(), "cde");
    EXPECT_STREQ(t.Mid(4, 10).Data(), "ef");
    EXPECT_STREQ(t.Mid(9, 1).Data(), "");
    EXPECT_STREQ((t + "gh").Data(), "abcdefgh");
    EXPECT_STREQ(t.WithBackslash().Data(), "abcdef\\");

    const SStringRefTemplate<char> v("abcdcd");
    EXPECT_EQ(v.Find("cd", 0), 2u);
    EXPECT_EQ(v.Find("cd", 3), 4u);
    EXPECT_EQ(v.Find("", 3), 3u);
    // A start behind the end fails even for the empty pattern, which at a valid start matches
    // right there.
    EXPECT_EQ(v.Find("", 7), QV_STRING_NPOS);
    EXPECT_EQ(v.Find("abcdcdx", 0), QV_STRING_NPOS);
    EXPECT_EQ(v.FindChar('d', 4), 5u);
    EXPECT_EQ(v.FindChar('x', 0), QV_STRING_NPOS);

    const SStringRefTemplate<char> path("a\\b\\c");
    EXPECT_EQ(path.ReverseFindChar('\\'), 3u);
    // The second argument is the index at which the backward search begins, and that index is
    // included: from 2 the backslash at 1 is found, and from 0 the 'a' at 0.
    EXPECT_EQ(path.ReverseFindChar('\\', 2), 1u);
    EXPECT_EQ(path.ReverseFindChar('a', 0), 0u);
    EXPECT_EQ(SStringRefTemplate<char>("").ReverseFindChar('\\'), QV_STRING_NPOS);
    EXPECT_EQ(path.First(), 'a');
    EXPECT_EQ(path.Last(), 'c');
}

TEST(StringEngine, EditingHelpers) {
    SStringNTemplate<char, 255> s("a/b/c");
    s.SetBackslashAt(1);
    s.SetBackslashAt(99);  // outside the text: ignored
    EXPECT_STREQ(s.Data(), "a\\b/c");
    s.SetLength(3);
    EXPECT_STREQ(s.Data(), "a\\b");
    // SetLength can shorten the text but not lengthen it: 10 on a text of three characters is
    // ignored.
    s.SetLength(10);
    EXPECT_EQ(s.Length(), 3u);
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Capacity(), 255u);
}

TEST(StringEngine, AssigningFromItsOwnBufferIsSafe) {
    SStringTemplate<char> s("hello world");
    // The source points into the buffer that is written, so the old text must stay readable until
    // it has been copied.
    s = s.Data() + 6;
    EXPECT_STREQ(s.Data(), "world");
    // The buffer still holds 11 characters from "hello world", so the ten fit without growth. The
    // first appended character overwrites the zero that ended the source; the length has to be
    // taken before copying, or the copy would find no end.
    s += s.Data();
    EXPECT_STREQ(s.Data(), "worldworld");
    SStringTemplate<char> e("");
    // An empty string has capacity 0 and reserves again on assignment, so here the source is the
    // very buffer that is being replaced.
    e = e.Data();
    EXPECT_STREQ(e.Data(), "");
    s = s;
    EXPECT_STREQ(s.Data(), "worldworld");
}

TEST(StringEngine, WideInstances) {
    SStringNTemplate<char16_t, 256> w(u"caf\u00E9");
    EXPECT_EQ(w.Length(), 4u);
    w += u"\\x";
    EXPECT_EQ(w.ReverseFindChar(u'\\'), 4u);
    EXPECT_EQ(std::u16string(w.Mid(3, 1).Data()), u"\u00E9");
    const std::u16string big(400, u'w');
    SStringNTemplate<char16_t, 255> h(big);
    EXPECT_FALSE(h.IsInline());
    EXPECT_EQ(h.Capacity(), 400u);
    EXPECT_EQ(std::u16string(h.Data()), big);
}

TEST(StringEngine, InlineStringsNeverTouchTheHeap) {
    const uint64_t before = LiveHeapBlocks();
    {
        SStringNTemplate<char, 260> path("C:\\data\\file.txt");
        // The text is 21 characters long and fits into the 260 inline ones, so the append causes
        // no allocation.
        path += "\\more";
        EXPECT_EQ(LiveHeapBlocks(), before);
    }
    EXPECT_EQ(LiveHeapBlocks(), before);
    {
        // Six characters exceed the three inline ones, which costs exactly one block; the
        // destructor at the end of the scope gives it back.
        SStringNTemplate<char, 3> moved("abcdef");
        EXPECT_EQ(LiveHeapBlocks(), before + 1);
    }
    EXPECT_EQ(LiveHeapBlocks(), before);

    // Copies are independent.
    SStringNTemplate<char, 127> a("one");
    SStringNTemplate<char, 127> b(a);
    b += "two";
    EXPECT_STREQ(a.Data(), "one");
    // An owning string made from a fixed-size one takes the text over and can then be assigned
    // from another fixed-size string.
    SStringTemplate<char> c(a);
    c = b;
    EXPECT_STREQ(c.Data(), "onetwo");
}

}  // namespace

namespace {

// Each call starts its own va_list, because a list that a formatter has read cannot be read again;
// the macro below calls this helper and WideFmt separately with the same arguments.
std::string NarrowFmt(const char* format, ...) {
    std::string out;
    va_list ap;
    va_start(ap, format);
    const std::string result = qv_String_FormatV(out, format, ap);
    va_end(ap);
    EXPECT_EQ(result, out);
    return out;
}

// Narrowing the result keeps the expected texts plain, but it suits just the cases whose units fit
// a byte.
std::string WideFmt(const char* format, ...) {
    std::u16string out;
    va_list ap;
    va_start(ap, format);
    qv_WFormatV(out, format, ap);
    va_end(ap);
    return qv_WStringToString(out);
}

// Runs one directive through both formatters; every case is followed by "|%d" of 7 so that a
// directive that takes the wrong number of arguments shows up in the tail.
#define QV_EXPECT_BOTH(expected, format, ...)                                             \
    do {                                                                                  \
        SCOPED_TRACE(format);                                                             \
        EXPECT_EQ(NarrowFmt(format "|%d", __VA_ARGS__, 7), std::string(expected) + "|7"); \
        EXPECT_EQ(WideFmt(format "|%d", __VA_ARGS__, 7), std::string(expected) + "|7");   \
    } while (0)

TEST(StringFormat, IntegerDirectives) {
    QV_EXPECT_BOTH("   42", "%5d", 42);
    QV_EXPECT_BOTH("42   ", "%-5d", 42);
    // The zeros fill the five digits and "-" is written in front, so the text is six characters
    // long.
    QV_EXPECT_BOTH("-00042", "%05d", -42);
    QV_EXPECT_BOTH("0", "%+d", 0);
    // The sign comes first and the blank second; in the case below, where no sign is written, the
    // blank is left out as well.
    QV_EXPECT_BOTH("+ 5", "%+ d", 5);
    QV_EXPECT_BOTH("5", "% d", 5);
    QV_EXPECT_BOTH("7", "%10d", 7);  // "1" is the width, "0" the zero-fill flag
    QV_EXPECT_BOTH("-1", "%hd", 65535);
    QV_EXPECT_BOTH("-1", "%Ld", -1LL);
    QV_EXPECT_BOTH("-9223372036854775808", "%Ld", LLONG_MIN);
    QV_EXPECT_BOTH("4294967295", "%u", 0xFFFFFFFFu);
    // Just the low 16 bits count with "h": 0xFFFFFFFF is written as 65535, and the signed case
    // above turns 65535 into -1.
    QV_EXPECT_BOTH("65535", "%hu", 0xFFFFFFFFu);
    QV_EXPECT_BOTH("18446744073709551615", "%Lu", ULLONG_MAX);
    QV_EXPECT_BOTH("-2147483648", "%d", INT_MIN);
    QV_EXPECT_BOTH("ff", "%x", 255u);
    // "l" reads a 64-bit value: 2^36 is a 1 with nine zeros in hex, and adding 10 turns the last
    // digit into "a".
    QV_EXPECT_BOTH("100000000a", "%lx", (1ULL << 36) + 10);
    QV_EXPECT_BOTH("-12", "%i", -12);
    QV_EXPECT_BOTH("+12   ", "%+-5d", 12);  // the sign does not count toward the width
    QV_EXPECT_BOTH("   ab", "%*s", 5, "ab");
    QV_EXPECT_BOTH("ab   ", "%*s", -5, "ab");  // a negative "*" width left-justifies
    // "0x" is literal text of the format; "%p" itself writes the hex digits without a prefix.
    QV_EXPECT_BOTH("0xdeadbeef", "0x%p", reinterpret_cast<void*>(uintptr_t{0xDEADBEEF}));
}

TEST(StringFormat, FixedPointDirectives) {
    QV_EXPECT_BOTH("+    3.50", "%+8.2f", 3.5);
    QV_EXPECT_BOTH("3.14", "%.2f", 3.14159);
    // 0.96 is rounded to the one requested place and gives 1.0, but without any places, as with
    // 1.7 below, the fraction is simply dropped.
    QV_EXPECT_BOTH("1.0", "%.1f", 0.96);
    QV_EXPECT_BOTH("10.0", "%.1f", 9.96);
    QV_EXPECT_BOTH("1.500000", "%f", 1.5);
    QV_EXPECT_BOTH("1", "%.0f", 1.7);
    // A negative zero loses its sign, where C's printf would write "-0.000000".
    QV_EXPECT_BOTH("0.000000", "%f", -0.0);
    QV_EXPECT_BOTH("-2.25", "%.2f", -2.25);
    QV_EXPECT_BOTH("0003.5", "%06.1f", 3.5);
    QV_EXPECT_BOTH("1.25", "%.*f", 2, 1.25);
    QV_EXPECT_BOTH("1.250000", "%.*f", -3, 1.25);  // a negative precision counts as unset
    // Integer parts of 2^32 and beyond are written whole.
    QV_EXPECT_BOTH("4294967296.5", "%.1f", 4294967296.5);
    // 1e19 exceeds the signed 64-bit range and 1e20 the unsigned one too, so the digits of such
    // values cannot come from one 64-bit integer.
    QV_EXPECT_BOTH("10000000000000000000.0", "%.1f", 1e19);
    QV_EXPECT_BOTH("100000000000000000000.0", "%.1f", 1e20);
    QV_EXPECT_BOTH("inf", "%.1f", HUGE_VAL);
    QV_EXPECT_BOTH("-inf", "%.1f", -HUGE_VAL);
}

TEST(StringFormat, TextAndCharacterDirectives) {
    // The cast gives the variadic argument the pointer type that "%s" reads; a null text is
    // written as nothing.
    QV_EXPECT_BOTH("", "%s", static_cast<const char*>(nullptr));
    QV_EXPECT_BOTH("   ab", "%5s", "ab");
    QV_EXPECT_BOTH("ab   ", "%-5s", "ab");
    QV_EXPECT_BOTH("   ab", "%05.1s", "ab");  // zero fill and precision do nothing for texts
    QV_EXPECT_BOTH("x", "%c", 'x');
    QV_EXPECT_BOTH("x", "%5c", 'x');  // characters are never filled
    EXPECT_EQ(NarrowFmt("%%|%d", 7), "%|7");
    EXPECT_EQ(WideFmt("%%|%d", 7), "%|7");
    // Not a conversion: the directive vanishes and takes no argument.
    EXPECT_EQ(NarrowFmt("a%qb|%d", 7), "ab|7");
    EXPECT_EQ(WideFmt("a%qb|%d", 7), "ab|7");
}

TEST(StringFormat, EngineConversions) {
    const std::string narrow = "name";
    const std::u16string wide = u"w\u00E9";
    EXPECT_EQ(NarrowFmt("[%z]", &narrow), "[name]");
    EXPECT_EQ(NarrowFmt("[%6z]", &narrow), "[  name]");
    EXPECT_EQ(NarrowFmt("[%z]", static_cast<const std::string*>(nullptr)), "[]");
    // The narrow formatter writes UTF-16 text as UTF-8: U+20AC takes three bytes, and the
    // surrogate pair becomes one sequence of four.
    EXPECT_EQ(NarrowFmt("[%S]", u"\u20AC\U0001F600"), "[\xE2\x82\xAC\xF0\x9F\x98\x80]");
    // U+00E9 counts as one character of the width 4, so three blanks follow, although the text
    // itself takes two bytes.
    EXPECT_EQ(NarrowFmt("[%-4S]", u"\u00E9"), "[\xC3\xA9   ]");  // width counts wide characters
    EXPECT_EQ(NarrowFmt("[%y]", 0x141), "[A]");

    std::u16string out;
    // Every call replaces the previous text of out, which lets one variable serve all the wide
    // cases.
    qv_WString_Printf(out, "%z %d", &wide, 3);
    EXPECT_EQ(out, u"w\u00E9 3");
    qv_WString_Printf(out, "%y%c", 0x20AC, 0xE9);
    EXPECT_EQ(out, u"\u20AC\u00E9");
    qv_WString_Printf(out, "%s", "\xE9");  // bytes widen by their value
    EXPECT_EQ(out, u"\u00E9");
    EXPECT_EQ(qv_WString_Format("%S|%d", 4), u"|4");  // "S" is narrow-only: no argument taken
}

// A directive cut off by the end of the format writes nothing, whether it stops right after "%" or
// after a flag.
TEST(StringFormat, TrailingPercentIsDropped) {
    EXPECT_EQ(NarrowFmt("50%"), "50");
    EXPECT_EQ(WideFmt("50%"), "50");
    EXPECT_EQ(NarrowFmt("%-"), "");
}

TEST(StringFormat, WideResultIsBoundedAtItsBuffer) {
    std::u16string out;
    qv_WString_Printf(out, "%*d", 2000, 1);
    // The wide result ends at QV_WFORMAT_MAX_UNITS, while the narrow formatter further down writes
    // the same width of 2000 in full.
    EXPECT_EQ(out.size(), QV_WFORMAT_MAX_UNITS);
    // A cut never leaves half a surrogate pair behind.
    std::u16string text;
    for (int i = 0; i < 600; ++i) text += u"\U0001F600";
    qv_WString_Printf(out, "x%z", &text);
    EXPECT_EQ(out.size(), QV_WFORMAT_MAX_UNITS - 1);
    // 0xDE00 is the second half of the emoji's pair, so the last character in the cut text is
    // whole.
    EXPECT_EQ(out.back(), 0xDE00);
    // Precisions above 255 write 255 places.
    std::string n = NarrowFmt("%.300f", 0.5);
    // The two extra characters are "0" and the decimal point.
    EXPECT_EQ(n.size(), 2u + 255u);

    EXPECT_EQ(NarrowFmt("%*d", 2000, 1).size(), 2000u);
    EXPECT_EQ(NarrowFmt("%2000d", 1), "01");  // width 2: a "0" is always the zero-fill flag
}

// Widths and precisions far beyond any real layout, from the arguments or from long runs of digits,
// must neither exhaust memory nor overflow while they are read.
TEST(StringFormat, HugeWidthsAndPrecisionsAreBounded) {
    struct Case {
        const char* name;
        std::string narrow;
        size_t expected;
    };
    // The texts are made while the table is built, and just their sizes are compared later, so a
    // failure prints two numbers instead of a text as long as the width limit.
    const Case cases[] = {
        {"star width", NarrowFmt("%*d", INT_MAX, 1), QV_FORMAT_MAX_WIDTH},
        {"negative star width", NarrowFmt("%*d", INT_MIN, 1), QV_FORMAT_MAX_WIDTH},
        {"width digits", NarrowFmt("%99999999999999999999s", "ab"), QV_FORMAT_MAX_WIDTH},
        {"fill of a number", NarrowFmt("%-*f", 1 << 30, 1.0), QV_FORMAT_MAX_WIDTH},
        {"precision digits", NarrowFmt("%.99999999999999999999f", 0.5), 2u + 255u},
        {"precision zeros", NarrowFmt("%.10000000000000000000000f", 0.5), 2u + 255u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.narrow.size(), c.expected);
    }
    // A negative width left-justifies, so the 5 comes first and is counted in the limit; the "|"
    // shows that formatting goes on behind the bounded fill.
    EXPECT_EQ(NarrowFmt("%*d|", INT_MIN, 5), "5" + std::string(QV_FORMAT_MAX_WIDTH - 1, ' ') + "|");
    EXPECT_EQ(WideFmt("%.10000000000000000000000f", 0.5).size(), 2u + 255u);
    EXPECT_EQ(WideFmt("%*d", INT_MAX, 1).size(), QV_WFORMAT_MAX_UNITS);
}

TEST(StringFormat, FormatReturnsAndStores) {
    std::string out = "old";
    EXPECT_EQ(qv_String_Format(out, "VoiceChat_%d", 3), "VoiceChat_3");
    EXPECT_EQ(out, "VoiceChat_3");
    // The number behind the format is consumed by the function itself and does not appear in the
    // text.
    EXPECT_EQ(qv_String_FormatToString("%s-%d", 99, "a", 1), "a-1");
}

TEST(StringFormat, WideLibraryWrappers) {
    std::u16string out;
    // "%s" and "%5s" take wide texts here and "%hs" a narrow one, whose byte 0xE9 widens to
    // U+00E9.
    qv_WString_PrintfW(out, u"%s=%d %hs %.2f %c|%5s|", u"k\U0001F600", -3, "n\xE9", 1.5, u'\u20AC', u"ab");
    EXPECT_EQ(out, u"k\U0001F600=-3 n\u00E9 1.50 \u20AC|   ab|");
    qv_WString_PrintfW(out, u"%S %lld %x %%", "narrow", 1LL << 40, 255u);
    EXPECT_EQ(out, u"narrow 1099511627776 ff %");

    std::string narrow;
    // The format and its text are wide but the result is narrow: U+00E9 fits a byte and stays,
    // while U+20AC becomes "\xA4".
    EXPECT_EQ(qv_String_PrintfW(narrow, u"%s %d", u"\u00E9\u20AC", 5), "\xE9\xA4 5");
    EXPECT_EQ(narrow, "\xE9\xA4 5");

    // A negative precision from the arguments is no precision, as in C.
    qv_WString_PrintfW(out, u"%.*s|%.*f|%.*s", -1, u"whole", -5, 1.5, 2, u"cut");
    EXPECT_EQ(out, u"whole|1.500000|cu");

    std::u16string big(5000, u'a');
    qv_WString_PrintfW(out, u"%s", big.c_str());
    // This sets an upper bound and leaves the exact length of the cut text open.
    EXPECT_LE(out.size(), QV_PRINTFW_MAX_UNITS - 1);
}

}  // namespace

TEST(StringFormat, BoundedFormattingNeverWritesPastFourKilobytes) {
    std::string buffer(QV_FORMAT4096_CHARS + 16, '#');
    EXPECT_EQ(qv_FormatString4096(buffer.data(), "%s-%d", "image", 42), 8);
    EXPECT_STREQ(buffer.c_str(), "image-42");

    // Refilled so that the '#' at the limit is known to be from this round; the cut text must end
    // just before it.
    buffer.assign(QV_FORMAT4096_CHARS + 16, '#');
    const std::string long_text(5000, 'x');
    EXPECT_EQ(qv_FormatString4096(buffer.data(), "%s", long_text.c_str()), -1);
    EXPECT_EQ(std::strlen(buffer.c_str()), QV_FORMAT4096_CHARS - 1);
    EXPECT_EQ(buffer[QV_FORMAT4096_CHARS], '#') << "nothing written past the buffer";
    EXPECT_EQ(qv_FormatString4096(nullptr, "%d", 1), -1);
}

TEST(StringFormat, ShortMessagesFitWholeInTwoHundredFiftySixOrNotAtAll) {
    std::string buffer(QV_FORMAT256_CHARS + 16, '#');
    // Six characters of "Pos = ", three numbers of six and two separators of three make 30; the
    // closing zero is not counted.
    EXPECT_EQ(qv_FormatString256(buffer.data(), "Pos = %.4f , %.4f , %.4f", 1.0, 2.0, 3.0), 30);
    EXPECT_STREQ(buffer.c_str(), "Pos = 1.0000 , 2.0000 , 3.0000");

    // 255 characters fit; one more leaves nothing, and nothing is written past the buffer.
    const std::string fits(255, 'a');
    EXPECT_EQ(qv_FormatString256(buffer.data(), "%s", fits.c_str()), 255);
    EXPECT_EQ(std::string(buffer.c_str()), fits);
    // 255 characters and the zero fill the buffer exactly, so the extra "!" is one too many and
    // the buffer is emptied, with no cut text left.
    EXPECT_EQ(qv_FormatString256(buffer.data(), "%s!", fits.c_str()), -1);
    EXPECT_STREQ(buffer.c_str(), "");
    EXPECT_EQ(qv_FormatString256(buffer.data(), "%s", std::string(300, 'b').c_str()), -1);
    EXPECT_STREQ(buffer.c_str(), "");
    EXPECT_EQ(buffer[QV_FORMAT256_CHARS], '#');

    EXPECT_EQ(qv_FormatString256(nullptr, "%d", 1), -1);
    std::strcpy(buffer.data(), "old");
    const char* no_format = nullptr;
    EXPECT_EQ(qv_FormatString256(buffer.data(), no_format), -1);
    EXPECT_STREQ(buffer.c_str(), "");
}

namespace {
// qv_FormatLength takes a va_list, so the tests need this variadic front to pass plain arguments.
int FormatLengthOf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = qv_FormatLength(buffer, size, format, args);
    va_end(args);
    return length;
}
}  // namespace

TEST(StringFormat, CutFormattingTellsTheLengthTheWholeTextNeeds) {
    char buffer[8];
    EXPECT_EQ(FormatLengthOf(buffer, sizeof buffer, "%s-%d", "abc", 42), 6);
    EXPECT_STREQ(buffer, "abc-42");
    // The text needs 17 characters, but the array holds seven and the zero, which leaves "longer "
    // with its blank.
    EXPECT_EQ(FormatLengthOf(buffer, sizeof buffer, "%s", "longer than eight"), 17);
    EXPECT_STREQ(buffer, "longer ");
    EXPECT_EQ(FormatLengthOf(nullptr, 0, "%d", 12345), 5);
    EXPECT_EQ(FormatLengthOf(buffer, sizeof buffer, nullptr), -1);
    // The failed call still ends the buffer at once, so the text of the call before does not
    // remain.
    EXPECT_STREQ(buffer, "");
}

namespace {

TEST(StringUtil, Searching) {
    EXPECT_EQ(qv_WString_IFind(u"Hello World", u"WORLD"), 6);
    EXPECT_EQ(qv_WString_IFind(u"abc", u"x"), -1);

    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        int count, mode, expected;
    };
    // The count starts at 1, and a count of 0 or less finds nothing. A search goes on one unit
    // behind the last hit: "aa" in "aaaa" is found at 0, 1 and 2, so a fourth does not exist. Mode
    // 1 compares exactly and mode 0 ignores case.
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
    // The result is the offset of the header, so leading blanks show as 2 and are not skipped
    // silently; the letters match in either case.
    EXPECT_EQ(qv_WString_FindXMLHeader(u"  <?XmL"), 2);
    EXPECT_EQ(qv_WString_FindXMLHeader(u"<root/>"), -1);

    // An empty suffix matches any text, but null matches none, and a suffix longer than the text
    // fails.
    EXPECT_TRUE(qv_String_EndsWith("abab", "ab"));
    EXPECT_TRUE(qv_String_EndsWith("abab", ""));
    EXPECT_FALSE(qv_String_EndsWith("ab", "bab"));
    EXPECT_FALSE(qv_String_EndsWith("ab", nullptr));
}

TEST(StringUtil, Replacing) {
    std::u16string w = u"%s and %s";
    // The last argument limits the number of replacements, so the second "%s" stays for the next
    // call.
    qv_WString_Replace(w, u"%s", u"x", 1);
    EXPECT_EQ(w, u"x and %s");
    qv_WString_ReplaceCStr(w, u"%s", u"yy", 5);
    EXPECT_EQ(w, u"x and yy");
    // A null pattern or a null replacement leaves the text as it is; null does not stand for an
    // empty replacement here.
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
    // Replacing "ab" in "abb" gives "ab"; the search resumes at the new "a", finds "ab" again and
    // ends with "a".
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
    // The two numbers are a start and an end that is not included, and not a start and a length. A
    // start below 0 counts as 0, so (-3, 2) removes the first two units; an end before the start
    // changes nothing.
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
    // A position behind the end appends the text.
    qv_WString_Insert(t, 99, u"!");
    EXPECT_EQ(t, u"cXYd!");
    qv_WString_Assign(t, u"new");
    EXPECT_EQ(t, u"new");
    qv_WString_Release(t);
    EXPECT_TRUE(t.empty());

    std::u16string w = u"  a b  ";
    // This trims blanks and nothing else, at both ends; the tab in the narrow case below stays.
    // The wide function after it covers many more characters.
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
    // The pair is bound by value because the trim works in place and the table is const.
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
    // first and end count visible characters, and end is not included. "a@(x)bc" shows three, a, b
    // and c, because "@(x)" is markup. Removing 1 to 2 takes b and the markup in front of it;
    // removing 2 to 3 takes c and leaves the markup alone.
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

// Every character of the second argument separates on its own, so " ," splits at blanks and at
// commas. The old content of the vector is dropped, even if no piece is found.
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

namespace {

// The limit given to CountChars is in units, while CharOffset takes a character number and returns
// a unit offset. The emoji covers units 1 and 2, so character 2, the 'b', starts at unit 3. A
// character number behind the text gives the length.
TEST(StringWCursor, CountsSurrogatePairsAsOneCharacter) {
    const std::u16string t = {u'a', 0xD83D, 0xDE00, u'b'};
    EXPECT_EQ(qv_WString_CountChars(t, 4), 3u);
    EXPECT_EQ(qv_WString_CountChars(t, 2), 2u);  // the pair straddles the limit: counted, ends the count
    EXPECT_EQ(qv_WString_CountChars(t, 100), 3u);
    EXPECT_EQ(qv_WString_CharOffset(t, 0), 0u);
    EXPECT_EQ(qv_WString_CharOffset(t, 2), 3u);
    EXPECT_EQ(qv_WString_CharOffset(t, 9), 4u);
}

TEST(StringWCursor, StepsThroughUnits) {
    const std::u16string t = u"key=v";
    const char16_t* c = qv_WString_IndexToCursor(t, 0);
    // A match moves the cursor behind the matched text, from 0 to 3 here.
    EXPECT_TRUE(qv_WString_MatchCStr(t, "key", c));
    EXPECT_EQ(qv_WString_CursorToIndex(t, c), 3u);
    EXPECT_EQ(qv_WString_NextChar(t, c), u'=');
    EXPECT_EQ(qv_WString_CharAt(t, c, 0), u'v');
    EXPECT_EQ(qv_WString_CharAt(t, c, 1), 0);   // reaches the end
    EXPECT_EQ(qv_WString_CharAt(t, c, -5), 0);  // before the start
    EXPECT_EQ(qv_WString_NextChar(t, c), u'v');
    // At the end NextChar returns 0 and leaves the cursor in place, so repeated calls do not run
    // past the text.
    EXPECT_EQ(qv_WString_NextChar(t, c), 0);
    EXPECT_EQ(qv_WString_CursorToIndex(t, c), 5u);

    c = qv_WString_IndexToCursor(t, 4);
    // A failed match does not put the cursor back: 'v' matches and moves it to 5 before 'x' fails.
    // A caller that wants to try another text must save the cursor first.
    EXPECT_FALSE(qv_WString_MatchCStr(t, "vx", c));  // the end reads as 0
    EXPECT_EQ(qv_WString_CursorToIndex(t, c), 5u);

    c = t.data();
    // A move that would leave the text is ignored as a whole, while a move to the position right
    // behind the last unit is allowed.
    qv_WString_MoveCursor(t, c, -1);
    EXPECT_EQ(c, t.data());
    qv_WString_MoveCursor(t, c, 5);
    EXPECT_EQ(c, t.data() + 5);
    qv_WString_MoveCursor(t, c, 1);
    EXPECT_EQ(c, t.data() + 5);

    EXPECT_TRUE(qv_WString_MatchAt(t, u"=v", t.data() + 3));
    EXPECT_FALSE(qv_WString_MatchAt(t, u"=vv", t.data() + 3));
    EXPECT_EQ(qv_WString_GetAt(t, 1), u'e');
    EXPECT_EQ(qv_WString_GetAt(t, 5), 0);
}

}  // namespace

namespace {

struct MatchCase {
    const char* pattern;
    const char* text;
    bool expected;
};

// The whole text must match one of the alternatives separated by ";". "/" starts an escape or, as
// "/3/", a repeat count for the next element; "/?/" allows zero or more of it. A leading "~"
// inverts one alternative, so in "*.txt;~*.doc" the text "a.bin" matches through the second part.
const MatchCase kMatchCases[] = {
    {"*.txt", "readme.txt", true},
    {"*.txt", "readme.txd", false},
    {"*.lua;*.lol", "a.lol", true},
    {"*.lua;*.lol", "a.lua", true},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[~a-c]x", "dx", true},
    {"[~a-c]x", "ax", false},
    {"/3/d", "123", true},
    {"/3/d", "12a", false},
    {"/3/d", "1234", false},
    {"/2/a-/d", "ab-7", true},
    {"file/?/d.bin", "file.bin", true},
    {"file/?/d.bin", "file42.bin", true},
    {"file/?/d.bin", "filex.bin", false},
    {"~*.tmp", "a.txt", true},
    {"~*.tmp", "a.tmp", false},
    {"*.txt;~*.doc", "a.txt", true},
    {"*.txt;~*.doc", "a.bin", true},
    {"*.txt;~*.doc", "a.doc", false},
    {"*ab", "aab", true},
    {"*aab", "aaab", true},  // a failed "*" resumes one character after its previous try
    {"*a*b*c", "xaxbxbxc", true},
    {"*/d/d", "1a23", true},  // class failures backtrack too
    {"*.dds;default.tga", "default.png", false},
    {"/*", "*", true},
    {"/*", "x", false},
    {"/n", "\n", true},
    {"/w/t", " \t", true},
    {"[/]]", "]", true},
    {"[;]", ";", true},  // a ";" inside a class is a member, not a separator
    {"a/;b;c", "c", true},
    {"a/;b;c", "a;b", true},
    {"[/d_]x", "_x", true},
    {"/q", "q", false},  // an unknown escape never matches
    {"a;", "", false},   // nothing after the last ";"
    {"", "", true},
    {"", "a", false},
    {"**", "", true},
    {"a*", "a", true},
    {"[abc", "b", true},  // an unclosed class ends at the end of the pattern
};

// The table is checked with the pattern and text printed on failure, as a row has no name of its
// own. Null on either side is no match.
TEST(StringWildcard, MatchTable) {
    for (const auto& c : kMatchCases) {
        EXPECT_EQ(qv_WildcardMatch(c.pattern, c.text), c.expected) << c.pattern << " vs " << c.text;
    }
    EXPECT_FALSE(qv_WildcardMatch(nullptr, "a"));
    EXPECT_FALSE(qv_WildcardMatch("a", nullptr));
}

// The result is the number of pattern characters the element takes, which tells the caller how far
// to move on: 2 for "/d", 5 for "[x-z]", and 0 if the character does not match.
TEST(StringWildcard, ElementsAndEscapes) {
    EXPECT_EQ(qv_Wildcard_MatchElement("a", 'a'), 1);
    EXPECT_EQ(qv_Wildcard_MatchElement("a", 'A'), 0);
    EXPECT_EQ(qv_Wildcard_MatchElement("?", 'z'), 1);
    EXPECT_EQ(qv_Wildcard_MatchElement("/d", '5'), 2);
    EXPECT_EQ(qv_Wildcard_MatchElement("[x-z]rest", 'y'), 5);
    EXPECT_EQ(qv_Wildcard_MatchElement("[x-z]", 'a'), 0);
    EXPECT_EQ(qv_Wildcard_Unescape('n'), '\n');
    EXPECT_EQ(qv_Wildcard_Unescape('~'), '~');
    // 0 marks an unknown escape, which fits the "/q" row of the table above that matches nothing.
    EXPECT_EQ(qv_Wildcard_Unescape('x'), 0);
    EXPECT_TRUE(qv_Wildcard_HasWildcards("a[b"));
    EXPECT_FALSE(qv_Wildcard_HasWildcards("plain.txt"));
    EXPECT_FALSE(qv_Wildcard_HasWildcards(nullptr));
}

TEST(StringWildcard, SimpleMatcherRestartsInsteadOfBacktracking) {
    EXPECT_TRUE(qv_WildcardMatchSimple("*.txt", "readme.txt"));
    EXPECT_FALSE(qv_WildcardMatchSimple("*.txt", "readme.txd"));
    EXPECT_TRUE(qv_WildcardMatchSimple("*.lua;*.lol", "a.lol"));
    EXPECT_TRUE(qv_WildcardMatchSimple("ab", "ab"));
    // After "*" it commits to the first match: a class that fails later does not backtrack.
    EXPECT_FALSE(qv_WildcardMatchSimple("*/d/d", "1a23"));
    // A plain failure after a plain match restarts the whole pattern at the failing character.
    EXPECT_TRUE(qv_WildcardMatchSimple("*ab", "aab"));
    // After 'a' matches, 'b' fails at the second 'a'; the pattern starts over at that character
    // and then matches "ab". A pattern without "*" can thus match a text with extra characters in
    // front.
    EXPECT_TRUE(qv_WildcardMatchSimple("ab", "aab"));
    EXPECT_FALSE(qv_WildcardMatchSimple("ab", "ac"));
    // Patterns are cut at 255 characters.
    const std::string longPattern = std::string(255, 'a') + "b";
    // The "b" is the 256th character and is cut off, so the 255 letters match without it.
    EXPECT_TRUE(qv_WildcardMatchSimple(longPattern.c_str(), std::string(255, 'a').c_str()));
}

// The case switch is process-wide and never turned off: test it in a child process.
TEST(StringWildcard, CaseInsensitiveSwitch) {
    // The first call to the switch returns true and the second false, because it is already set.
    // In this process the change would also reach tests that count on exact case, such as "a"
    // against 'A' above.
    QV_RUN_IN_CHILD({
        EXPECT_TRUE(qv_Wildcard_IsCaseSensitive());
        EXPECT_FALSE(qv_WildcardMatch("*.TXT", "readme.txt"));
        EXPECT_TRUE(qv_Wildcard_SetCaseInsensitive());
        EXPECT_FALSE(qv_Wildcard_SetCaseInsensitive());
        EXPECT_FALSE(qv_Wildcard_IsCaseSensitive());
        EXPECT_TRUE(qv_WildcardMatch("*.TXT", "readme.txt"));
        EXPECT_TRUE(qv_WildcardMatch("[a-c]x", "BX"));
        EXPECT_TRUE(qv_WildcardMatch("/d/n", "1\n"));  // escape letters keep their meaning
        // Long patterns are matched whole, not cut at 255 characters.
        const std::string p = std::string(300, 'a') + "B";
        EXPECT_FALSE(qv_WildcardMatch(p.c_str(), std::string(300, 'A').c_str()));
        EXPECT_TRUE(qv_WildcardMatch(p.c_str(), (std::string(300, 'A') + "b").c_str()));
    });
}

}  // namespace

namespace {

// SetUp runs before every test, so qv_WString_PoolInit must also return 0 when the pool already
// exists. The pool is shared by the whole process, so tests measure InUse against a value taken at
// their start.
class StringWPool : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qv_WString_PoolInit(), 0); }
    static int InUse() { return qv_MemPool_GetInUse(qv_WString_PoolIndex()); }
};

TEST_F(StringWPool, MakesAndDeletesStrings) {
    const int base = InUse();
    std::u16string* r = qv_WString_NewReserved(1024);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(InUse(), base + 1);
    EXPECT_GE(r->capacity(), 1024u);
    EXPECT_TRUE(r->empty());

    std::u16string* a = qv_WString_New(u"caf\u00E9");
    std::u16string* b = qv_WString_NewFromCStr("\xE9t\xE9");
    const char16_t units[] = {u'x', 0, u'y'};
    // The length is passed, so the zero in the middle is kept as part of the text.
    std::u16string* c = qv_WString_NewFromBuffer(units, 3);
    std::u16string* d = qv_WString_NewCopy(*a);
    std::u16string* e = qv_WString_NewEmpty();
    // Substring takes a start and an end that is not included: 1 to 4 gives three units. An end
    // behind the text, like the 99 below, is clipped.
    std::u16string* f = qv_WString_Substring(u"abcdef", 1, 4);
    std::u16string* g = qv_WString_Substring(u"abc", 2, 99);
    EXPECT_EQ(*a, u"caf\u00E9");
    EXPECT_EQ(*b, u"\u00E9t\u00E9");
    EXPECT_EQ(*c, std::u16string(units, 3));
    EXPECT_EQ(*d, *a);
    EXPECT_TRUE(e->empty());
    EXPECT_EQ(*f, u"bcd");
    EXPECT_EQ(*g, u"c");
    EXPECT_EQ(InUse(), base + 8);

    // These objects occupy pool slots, so they go back through qv_WString_Delete and not through
    // delete. Passing null is allowed and leaves the count alone.
    for (std::u16string* s : {r, a, b, c, d, e, f, g}) qv_WString_Delete(s);
    qv_WString_Delete(nullptr);
    EXPECT_EQ(InUse(), base);
}

TEST_F(StringWPool, ConcurrentCreateDeleteBalances) {
    const int base = InUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads may still be
        // running.
        threads.emplace_back([t] {
            for (int i = 0; i < 10000; ++i) {
                // Odd rounds use a text that needs its own heap buffer and even rounds a short
                // one, so both kinds pass through creation and deletion at the same time.
                std::u16string* s = qv_WString_NewFromCStr(i % 2 ? "some longer text that needs a heap buffer" : "x");
                if (s) s->push_back(static_cast<char16_t>(u'0' + t));
                qv_WString_Delete(s);
            }
        });
    }
    // All threads must have ended before the count is read; a slot lost or returned twice in a
    // race would show as a difference from base.
    for (auto& th : threads) th.join();
    EXPECT_EQ(InUse(), base);
}

TEST_F(StringWPool, CompactionReturnsWholeBunchesOnly) {
    const int pool = qv_WString_PoolIndex();
    // Fill beyond the four initial bunches so that a fifth one is added.
    std::vector<std::u16string*> strings;
    // Ten more than the initial bunches hold. The loop below runs on InUse and not on its own
    // count, so strings that are already alive are included.
    const int total = QV_WSTRING_POOL_SLOTS_PER_BUNCH * QV_WSTRING_POOL_BUNCHES + 10;
    while (InUse() < total) strings.push_back(qv_WString_NewEmpty());
    const int capacity = qv_MemPool_GetCapacity(pool);
    EXPECT_GE(capacity, QV_WSTRING_POOL_SLOTS_PER_BUNCH * (QV_WSTRING_POOL_BUNCHES + 1));

    // Keep one string alive so that at least its bunch stays.
    for (size_t i = 1; i < strings.size(); ++i) qv_WString_Delete(strings[i]);
    const size_t freed = qv_WString_PoolCompact();
    const int after = qv_MemPool_GetCapacity(pool);
    EXPECT_GT(freed, 0u);
    // A bunch is given back whole or not at all, so the capacity falls by a multiple of the slots
    // per bunch.
    EXPECT_EQ((capacity - after) % QV_WSTRING_POOL_SLOTS_PER_BUNCH, 0);
    EXPECT_GE(after, QV_WSTRING_POOL_SLOTS_PER_BUNCH);
    // The string kept alive must still be readable at its old address, since compaction may not
    // release or move a bunch in use.
    EXPECT_EQ(*strings[0], u"");
    qv_WString_Delete(strings[0]);
}

}  // namespace
