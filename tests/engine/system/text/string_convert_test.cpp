/*
 * Checks conversions between byte strings, UTF-16, wide literals and UTF-32, into strings as well
 * as into caller-owned buffers. Widening maps each byte to the unit of the same value. Narrowing
 * has to replace what does not fit, and the replacement and its threshold differ between the
 * functions, so they cannot be swapped freely.
 */
#include "engine/system/text/qv_StringConvert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringConvert, WidenAndNarrowBytes) {
    // The literal is split so that the "a" is not read as a further digit of the hex escape.
    EXPECT_EQ(qv_StringToWString(std::string("\xE9"
                                             "a")),
              u"\u00E9a");
    EXPECT_EQ(qv_CStrToWString("\xFF"), u"\u00FF");
    EXPECT_EQ(qv_CStrToWString(nullptr), u"");
    EXPECT_EQ(qv_WStringToString(u"\u00E9"), "\xE9");
    // A unit above 0xFF becomes the byte 0xA4, not its own low byte, which for U+20AC would be
    // 0xAC.
    EXPECT_EQ(qv_WStringToString(u"\u20ACx"), "\xA4x");
    EXPECT_EQ(qv_WideToString(u"\u00FF\u0100"), "\xFF\xA4");
    EXPECT_EQ(qv_WideToString(nullptr), "");

    std::u16string w = u"old";
    qv_CStrToWString(w, "new");
    EXPECT_EQ(w, u"new");
    // A character outside the 16-bit range takes two units, and both are copied.
    qv_WString_SetFromWide(w, u"x\U0001F600");
    EXPECT_EQ(w, u"x\U0001F600");
    const uint32_t utf32[] = {0x41, 0x1F600, 0x20AC, 0};
    qv_WString_SetFromUTF32(w, utf32);
    EXPECT_EQ(w, (std::u16string{u'A', 0xF600, 0x20AC}));  // low 16 bits of each value
}

TEST(StringConvert, BuffersFollowTheirOwnNarrowingRule) {
    char buf[16];
    // qv_WStringToBuffer: 255 and above become a blank; qv_WideToBuffer: only 256 and above.
    EXPECT_STREQ(qv_WStringToBuffer(u"a\u00FFb", buf, sizeof buf), "a b");
    EXPECT_STREQ(qv_WideToBuffer(buf, u"a\u00FF\u0100"), "a\xFF ");
    // A size of 4 leaves room for three characters and the terminator.
    EXPECT_STREQ(qv_WStringToBuffer(u"abcdef", buf, 4), "abc");
    EXPECT_STREQ(qv_WStringToBuffer(std::u16string(u"ab\0cd", 5), buf, sizeof buf), "ab");
    buf[0] = 'z';
    qv_WStringToBuffer(u"abc", buf, 0);  // no room at all: nothing written
    EXPECT_EQ(buf[0], 'z');

    char16_t wide[8];
    // The count includes the terminator: two characters and the zero make 3.
    EXPECT_EQ(qv_CStrToWideBuffer(wide, "\xE9z"), 3u);
    EXPECT_EQ(std::u16string(wide), u"\u00E9z");
    EXPECT_EQ(qv_CStrToWideBufferUpper(wide, "abc"), 4u);
    EXPECT_EQ(std::u16string(wide), u"ABC");
}

TEST(StringConvert, SingleCharacterRules) {
    // Each pair of lines sits on a limit: 0xFE passes and 0xFF turns blank, then 0xFFFE passes and
    // 0xFFFF turns blank.
    EXPECT_EQ(qv_Char_WideToNarrow(u'\u00FE'), '\xFE');
    EXPECT_EQ(qv_Char_WideToNarrow(u'\u00FF'), ' ');
    EXPECT_EQ(qv_Char_CodePointToWide(0xFFFE), u'\uFFFE');
    EXPECT_EQ(qv_Char_CodePointToWide(0xFFFF), u' ');
    EXPECT_EQ(qv_WString_NarrowCharAt(u"a\u0101", 1), ' ');
    // Index 1 is past the end here, which gives 0 rather than a blank.
    EXPECT_EQ(qv_WString_NarrowCharAt(u"a", 1), 0);
}

}  // namespace
