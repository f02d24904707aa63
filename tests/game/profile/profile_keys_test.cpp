// Profile key names: blanks after the first character become underscores, in place or into another text.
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

}  // namespace
