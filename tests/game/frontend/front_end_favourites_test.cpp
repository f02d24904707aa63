// Leaving the front end records its favourites in the local profile's statistics: the route, the car of
// the current save slot, the game mode and the difficulty, and in a network session the route of the game
// type as well.
#include "tests/game/profile/game_stats_support.h"
#include "tests/engine/network/net_layer_fixture.h"

#include "engine/network/qv_NetworkPlayer.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_NetworkProperties.h"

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

// In a network session this machine's players publish "elo_score" -1 for the next match; the other
// machines' players are theirs to reset.
class FrontEndRatings : public qv_net_test::NetLayerTest {};

TEST_F(FrontEndRatings, ANetworkSessionResetsOnlyThisMachinesPlayersRatings) {
    qvNetMember* self = HostWithLocal();
    qvNetMember* other = AddRemote(3);
    QV::NetworkProperties::Register(nullptr, nullptr);
    QV::NetworkPlayer* mine = nullptr;
    QV::NetworkPlayer* theirs = nullptr;
    ASSERT_EQ(qv_DataDist_CreatePlayer(0, "mine", kQvPlayerLocal, self, &mine), 0);
    ASSERT_EQ(qv_DataDist_CreatePlayer(1, "theirs", 0, other, &theirs), 0);
    const CZorvPropertyIndex key = qv_String_Crc32OrZero("elo_score");
    for (QV::NetworkPlayer* p : {mine, theirs}) {
        p->CreatePropertySet();
        ASSERT_NE(p->GetPropertySet(), nullptr);
        p->GetPropertySet()->GetProperties().createProperty(key)->setS32(1500);
    }
    core_test::TestApplication application;
    CZorvProperties settings;
    application.settings = &settings;
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    CGameStateGameSetup::RecordFavourites();
    EXPECT_EQ(mine->GetPropertySet()->GetProperties().findProperty(key)->getS32(), -1);
    EXPECT_EQ(theirs->GetPropertySet()->GetProperties().findProperty(key)->getS32(), 1500);
    GameSetup_WriteBool(SettingKeys::in_network_session(), false);
    mine->GetPropertySet()->GetProperties().findProperty(key)->setS32(1500);
    CGameStateGameSetup::RecordFavourites();
    EXPECT_EQ(mine->GetPropertySet()->GetProperties().findProperty(key)->getS32(), 1500) << "outside a session";
    QV::NetworkProperties::Unregister();
}

}  // namespace
