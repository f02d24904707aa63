// Profile key names: blanks after the first character become underscores, in place or into another text;
// profile and car keys are base-32 identifiers.
#include "game/profile/PlayerProfileKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PlayerProfileKeys, BlanksAfterTheFirstCharacterBecomeUnderscores) {
    const struct {
        const char* name;
        const char* key;
    } cases[] = {
        {"red car", "red_car"}, {"a  b", "a__b"}, {" x y", " x_y"}, {"", ""},
        {"q", "q"},             {" ", " "},       {"tab\there", "tab\there"}, {"plain", "plain"},
    };
    for (const auto& c : cases) {
        std::string key = "stale";
        PlayerProfile_MakeKeyName(c.name, key);
        EXPECT_EQ(key, c.key) << '"' << c.name << '"';
        std::string same = c.name;
        PlayerProfile_MakeKeyName(same, same);
        EXPECT_EQ(same, c.key) << "in place: \"" << c.name << '"';
    }
}

TEST(PlayerProfileKeys, ProfileKeysEncodeTheIdsDecimalTextAsUtf16) {
    const struct {
        std::int32_t id;
        const char* key;
    } cases[] = {
        {256, "PK10B30R600"},  // three digits: six bytes, 48 bits, ten characters
        {0, "PH100"},
        {1, "PJ100"},
    };
    for (const auto& c : cases) EXPECT_EQ(PlayerProfile_ProfileKey(c.id), c.key) << c.id;
    // A negative id keeps its sign: its key differs from the positive one's and is one unit longer.
    EXPECT_NE(PlayerProfile_ProfileKey(-1), PlayerProfile_ProfileKey(1));
    EXPECT_EQ(PlayerProfile_ProfileKey(-1).size(), 1u + 7u);
}

TEST(PlayerProfileKeys, CarKeysIgnoreLetterCase) {
    EXPECT_EQ(PlayerProfile_CarKey("Vanguard_R"), "CPCRWPLNF1LW8PG9F");
    EXPECT_EQ(PlayerProfile_CarKey("vanguard_r"), "CPCRWPLNF1LW8PG9F");
    // Seven letters are 56 bits: twelve characters after the "C".
    EXPECT_EQ(PlayerProfile_CarKey("flatbed").size(), 13u);
    EXPECT_EQ(PlayerProfile_CarKey(""), "C");
}

}  // namespace
