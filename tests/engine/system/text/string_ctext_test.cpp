/*
 * Checks C-style text helpers: duplicating into engine memory, case-blind search, in-place edits,
 * and 16-bit counterparts of the C library's string functions. Duplicates are released with the
 * engine's own free call, or tied to a parent block when one is passed. Searches return a pointer
 * into the text they were given, or null when nothing matches.
 */
#include "engine/system/text/qv_StringCText.h"

#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    // U+00E9 fits in a byte and is kept, while the euro sign does not and becomes a blank.
    char* nchild = qv_WStrDupToNarrow(u"n\u00E9\u20AC", parent);
    EXPECT_STREQ(child, "child text");
    EXPECT_EQ(std::u16string(wchild), u"wide child");
    EXPECT_STREQ(nchild, "n\xE9 ");
    EXPECT_EQ(qv_Mem_RemoveChild(child, parent), 0);  // it is registered as a child
    qv_Mem_Free(parent);

    EXPECT_EQ(qv_WStrDup(nullptr), nullptr);
    EXPECT_EQ(qv_WStrDupToNarrow(nullptr), nullptr);
}

TEST(StringCText, SearchesAndEdits) {
    const char* text = "xAbY";
    EXPECT_EQ(qv_StrStrNoCase(text, "ab"), text + 1);
    EXPECT_EQ(qv_StrStrNoCase(text, "y"), text + 3);
    // An empty search text finds nothing, unlike in the C library and in qv_WStrStr below, where
    // it matches at the start.
    EXPECT_EQ(qv_StrStrNoCase(text, ""), nullptr);
    EXPECT_EQ(qv_StrStrNoCase("", "a"), nullptr);
    EXPECT_EQ(qv_StrStrNoCase("ab", "abc"), nullptr);
    EXPECT_EQ(qv_StrStrNoCase(text, "ba"), nullptr);

    // An array rather than a pointer to a literal, because the characters are changed in place.
    char path[] = "a/b/c";
    EXPECT_STREQ(qv_StrReplaceChar(path, '/', '\\'), "a\\b\\c");

    char16_t w[] = u"abc\u00E9";
    qv_WStrUpper(w);
    EXPECT_EQ(w[0], u'A');
    EXPECT_EQ(w[2], u'C');
}

TEST(StringCText, WideCLibraryFunctions) {
    EXPECT_EQ(qv_WStrLen(nullptr), 0u);
    EXPECT_EQ(qv_WStrLen(u"abc"), 3u);
    EXPECT_EQ(qv_WStrLen256(nullptr), 0u);
    const std::u16string longText(300, u'x');
    // Counting stops at 256, so 300 characters report 256.
    EXPECT_EQ(qv_WStrLen256(longText.c_str()), 256u);
    EXPECT_EQ(qv_WStrLen256(u"ab"), 2u);

    const char16_t* t = u"one two";
    EXPECT_EQ(qv_WStrStr(t, u"two"), t + 4);
    EXPECT_EQ(qv_WStrStr(t, u"twos"), nullptr);
    EXPECT_EQ(qv_WStrStr(t, u""), t);
    EXPECT_EQ(qv_WStrChr(t, u' '), t + 3);
    // Searching for zero finds the terminator, at index 7 behind the seven characters.
    EXPECT_EQ(qv_WStrChr(t, 0), t + 7);
    EXPECT_EQ(qv_WStrChr(t, u'z'), nullptr);

    char16_t buf[6];
    qv_WStrNCpy(buf, u"ab", 6);
    // A source shorter than the count is padded with zeros: two letters and four zeros fill all
    // six units.
    EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"ab\0\0\0\0", 6));
    // A source longer than the count is cut without adding a terminator, so the result is read
    // back by its length.
    qv_WStrNCpy(buf, u"abcdefgh", 3);
    EXPECT_EQ(std::u16string(buf, 3), u"abc");
}

}  // namespace
