// The process-wide short-name table: case-blind interning over 32 characters, and a full table.
#include <gtest/gtest.h>

#include <string>

#include "engine/system/text/qv_ShortNameTable.h"

namespace {

TEST(ShortNameTable, InternsCaseBlindOverThirtyTwoCharactersUntilFull) {
    const int bone = qv_ShortName_Find("Bone");
    ASSERT_GE(bone, 0);
    EXPECT_EQ(qv_ShortName_Find("BONE"), bone);
    EXPECT_STREQ(qv_ShortName_Get(bone), "Bone");  // the first spelling is the one kept

    const std::string prefix(32, 'a');
    const int longName = qv_ShortName_Find((prefix + "_left").c_str());
    EXPECT_EQ(qv_ShortName_Find((prefix + "_right").c_str()), longName);
    EXPECT_EQ(std::string(qv_ShortName_Get(longName)), prefix);  // stored cut to 32 characters
    EXPECT_NE(qv_ShortName_Find("Bone2"), bone);

    // Fill every entry that is left; the next new name finds no room, an old one still its index.
    int filled = 0;
    for (int i = 0; qv_ShortName_Find(("channel_" + std::to_string(i)).c_str()) >= 0; ++i) ++filled;
    EXPECT_EQ(filled, kQvShortNameCount - 3);
    EXPECT_EQ(qv_ShortName_Find("one more"), -1);
    EXPECT_EQ(qv_ShortName_Find("bone"), bone);
    EXPECT_STREQ(qv_ShortName_Get(kQvShortNameCount - 1), ("channel_" + std::to_string(filled - 1)).c_str());
}

TEST(ShortNameTable, GetOutsideTheTableIsNull) {
    EXPECT_EQ(qv_ShortName_Get(-1), nullptr);
    EXPECT_EQ(qv_ShortName_Get(kQvShortNameCount), nullptr);
    EXPECT_EQ(qv_ShortName_Find(nullptr), -1);
}

}  // namespace
