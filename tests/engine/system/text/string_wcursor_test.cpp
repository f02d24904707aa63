#include "engine/system/text/qv_WStringCursor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    EXPECT_TRUE(qv_WString_MatchCStr(t, "key", c));
    EXPECT_EQ(qv_WString_CursorToIndex(t, c), 3u);
    EXPECT_EQ(qv_WString_NextChar(t, c), u'=');
    EXPECT_EQ(qv_WString_CharAt(t, c, 0), u'v');
    EXPECT_EQ(qv_WString_CharAt(t, c, 1), 0);   // reaches the end
    EXPECT_EQ(qv_WString_CharAt(t, c, -5), 0);  // before the start
    EXPECT_EQ(qv_WString_NextChar(t, c), u'v');
    EXPECT_EQ(qv_WString_NextChar(t, c), 0);
    EXPECT_EQ(qv_WString_CursorToIndex(t, c), 5u);

    c = qv_WString_IndexToCursor(t, 4);
    EXPECT_FALSE(qv_WString_MatchCStr(t, "vx", c));  // the end reads as 0
    EXPECT_EQ(qv_WString_CursorToIndex(t, c), 5u);

    c = t.data();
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
