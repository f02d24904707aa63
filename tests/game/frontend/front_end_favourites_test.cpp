// Leaving the front end records its favourites in the local profile's statistics: the route, the car of
// the current save slot, the game mode and the difficulty, and in a network session the route of the game
// type as well.
#include "tests/game/profile/game_stats_support.h"

#include "game/core/rules/RulesPropertyKeys.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/frontend/CGameStateGameSetup.h"

namespace {

class FrontEndFavourites : public qv_stats_test::StatsTest {
protected:
    // How often the statistic counted the text, this time included.
    std::int32_t CountAgain(const char* name, const std::string& text) {
        return PlayerProfile_AddStatText(Player(), name, text);
    }
};

TEST_F(FrontEndFavourites, TheRouteCarModeAndDifficultyAreCountedAndTheNetworkRouteOnlyInASession) {
    GameSetup_WriteText(SettingKeys::environment(), "Rustport_City");
    GameSetup_WriteText(SettingKeys::level(), "outskirts");
    GameSetup_WriteText(SettingKeys::race(), "race01");
    GameSetup_WriteText(PropKey_GameTypeGeneric(), "death_race");
    GameSetup_WriteText(SettingKeys::difficulty(), "HARD");
    const std::string route = "Rustport_City$outskirts$race01";
    CGameStateGameSetup::RecordFavourites();
    EXPECT_EQ(CountAgain("most_played_route", route), 2);
    EXPECT_EQ(CountAgain("favourite_game_mode", "death_race"), 2);
    EXPECT_EQ(CountAgain("favourite_difficulty", "FE_HARD_UCASE"), 2);
    EXPECT_EQ(Player().FindPath("stats.most_played_mp_route_death_race"), nullptr) << "not in a session";

    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    CGameStateGameSetup::RecordFavourites();
    GameSetup_WriteBool(SettingKeys::in_network_session(), false);
    EXPECT_EQ(CountAgain("most_played_mp_route_death_race", route), 2);
    EXPECT_EQ(CountAgain("most_played_route", route), 4);
}

}  // namespace
