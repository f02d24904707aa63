// The players of a race with two cars: exactly the two cars' players race, and each car's split half (a
// passive player whose car waits out of the world until the car splits) is counted by nothing that counts
// racers or drivers: the HUD's opponents, race order, wrecked count, name tags and map markers, the AI's
// records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/system/text/qv_UTF8.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/ai/manager/CAIVehicleManager.h"
#include "game/core/CGameUI.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "support/child_process.h"
#include "sample_race_TestSupport.h"

namespace race_players_test {
namespace {

// The ids a HUD script method's table has as keys, sorted and joined with ",".
std::string LuaKeys(CGameUI& ui, const char* call) {
    return core_test::MenusResult(ui, std::string("local ids = {}\n"
                                                  "for id in pairs(") +
                                          call +
                                          ") do ids[#ids + 1] = id end\n"
                                          "table.sort(ids)\n"
                                          "result = table.concat(ids, ',')\n");
}

SettingKey Key(const char* name) { return SettingKey_Compute(name, std::strlen(name)); }

std::string Ids(const std::vector<CGamePlayer*>& players) {
    std::vector<int> ids;
    for (const CGamePlayer* player : players) ids.push_back(player->GetId());
    std::sort(ids.begin(), ids.end());
    std::string joined;
    for (int id : ids) joined += (joined.empty() ? "" : ",") + std::to_string(id);
    return joined;
}

TEST(RacePlayers, ATwoCarRaceHasItsTwoRacersAndItsSplitHalvesCountForNothingThatCountsRacers) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    const std::string tasks = sample_race_test::RaceTasks(sample_race_test::kPlayerAndComputer, false);
    sample_race_test::RunSampleRace("qv_race_players", tasks, [](CGameRace* race, const auto& passUntil) {
        CGamePlayerManager* players = race->GetPlayerManager();
        QV_CHILD_CHECK(players != nullptr);
        // The racers are the task's two cars, the human's first.
        const std::vector<CGamePlayer*>& racers = players->GetRacers();
        QV_CHILD_CHECK(racers.size() == 2) << racers.size() << " racers";
        QV_CHILD_CHECK(racers[0]->IsLocalHuman() && racers[0]->GetSetup().car == "Ironclad") << racers[0]->GetSetup().car;
        QV_CHILD_CHECK(!racers[1]->IsLocalHuman() && racers[1]->GetSetup().car == "hatchet") << racers[1]->GetSetup().car;

        // Every other player of the race is a split half of one of them: passive, its car marked as a
        // half whose partner is its source's car.
        const std::vector<CGamePlayer*>& halves = players->GetSplitHalves();
        QV_CHILD_CHECK(halves.size() == 2) << halves.size() << " split halves";
        QV_CHILD_CHECK(players->GetAllPlayers().size() == racers.size() + halves.size() && players->GetCops().empty() &&
                       players->GetTrailers().empty())
            << players->GetAllPlayers().size() << " players";
        for (std::size_t i = 0; i < halves.size(); ++i) {
            CGamePlayer& half = *halves[i];
            QV_CHILD_CHECK(half.IsPassive() && half.GetVehicle() && half.GetVehicle()->IsSplitHalf()) << "half " << i;
            QV_CHILD_CHECK(half.GetVehicle()->partner == racers[i]->GetVehicle()) << "half " << i << " of another car";
            QV_CHILD_CHECK(half.GetSetup().narrowName == "SPLIT_HALF_" + racers[i]->GetSetup().narrowName)
                << half.GetSetup().narrowName;
        }

        // A moment of racing, for the HUD's elements to have run.
        QV_CHILD_CHECK(passUntil([&] { return race->IsRacingStarted(); })) << "the race never started";
        const std::int32_t from = qv_Time_GetGameTimeMs();
        passUntil([&] { return qv_Time_GetGameTimeMs() - from > 500; });

        // The HUD: one opponent, none wrecked; the race order and the name tags are the two racers'.
        CGameUI& ui = *GameUI_Get();
        const std::string racerIds = Ids(racers);
        QV_CHILD_CHECK(GameSetup_ReadU32(Key("number_of_opponents")) == 1)
            << GameSetup_ReadU32(Key("number_of_opponents")) << " opponents";
        const CZorvProperty* wrecked = GameSetup_GetProperty(Key("number_of_wasted_complete[1]"));
        QV_CHILD_CHECK(wrecked && wrecked->getWideString() && std::u16string(wrecked->getWideString()) == u"0/1")
            << "wrecked opponents shown: " << (wrecked && wrecked->getWideString() ? qv_WideToUTF8(wrecked->getWideString()) : "none");
        const std::string order = LuaKeys(ui, "race_order_lua_hud:get_race_order_tokens()");
        QV_CHILD_CHECK(order == racerIds) << "race order " << order << ", racers " << racerIds;
        // The human sees a tag over the computer's car alone; the tags' table names every driving player.
        const std::string tagged = LuaKeys(ui, "player_identifier_lua_hud:get_player_identifier_tokens()");
        QV_CHILD_CHECK(tagged == racerIds) << "tagged " << tagged << ", racers " << racerIds;

        // The minimap marks the two cars (cars are on the sample's maps), no half at its stale place.
        QV_CHILD_CHECK(GameSetup_ReadBool(Key("cars_on_map"))) << "the sample's maps show no cars";
        // A car's marker has its player's number as token; checkpoints, routes and objects count from 101.
        const std::string marked = core_test::MenusResult(ui,
            "local ids = {}\n"
            "for _, token in ipairs(mini_map_lua_hud:get_map_tokens()) do\n"
            "  if token < 100 then ids[#ids + 1] = token end\n"
            "end\n"
            "table.sort(ids)\n"
            "result = table.concat(ids, ',')\n");
        QV_CHILD_CHECK(marked == racerIds) << "the minimap marks " << marked << ", racers " << racerIds;

        // The AI keeps records of the racers alone (a target can only be one of them).
        std::set<const IAIPlayer*> recorded;
        for (const AIPlayerRecord* record : players->GetAIManager()->GetRecordList()) recorded.insert(record->player);
        QV_CHILD_CHECK(recorded.size() == 2 && recorded.count(racers[0]) && recorded.count(racers[1]))
            << recorded.size() << " AI records";
    });
}

}  // namespace
}  // namespace race_players_test
