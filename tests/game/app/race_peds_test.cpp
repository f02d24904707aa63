// The sample race's pedestrians, through the game's own start-up and an automated race on a copy of the
// sample data: with pedestrians on, the race start places the level's crowd from its spawn file on the
// navigation map the level builds, every one of them standing alive on the ground, and the player's car,
// driven down the first straight with the accelerator held, runs into the ones standing in its way and
// kills them, while the onlookers beside the straight live.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "game/app/CRustpail.h"
#include "game/core/core_test_support.h"
#include "game/core/drivers/IVehicleDriverFigure.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/peds/CPed.h"
#include "game/peds/CPedManager.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace race_peds_test {
namespace {

constexpr int kMaxPasses = 50000000;
// The sample level's spawn file places this many, eight of them on the first straight.
constexpr std::size_t kCrowd = 14;
// Onlookers stand along the straight's outside, this far from the lane's line (z = -60) or further.
constexpr float kOnlookersOffset = 5.0f;

const char* const kRaceTasks =
    "tasks = { boot_to_game = { level = \"sample\", race = \"race_lap\",\n"
    "  players = {{ human = true, car = \"Ironclad\" }},\n"
    "  game_type = \"classic\", game_settings = { laps = 5 },\n"
    "  peds_enabled = true, cops_enabled = false, damage_enabled = true, benchmarking_enabled = false },\n"
    "  in_game_tasks = {} }\n";

TEST(RacePeds, TheSampleCrowdStandsOnTheLevelAndTheCarKillsThoseInItsWay) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    qv_test::TempFolder folder("qv_race_peds");
    std::filesystem::copy(QV_SAMPLE_DATA_DIR, folder.Path(), std::filesystem::copy_options::recursive);
    { std::ofstream(folder.path / "race_tasks.lua") << kRaceTasks; }
    qv_test::ChildProcess([&] {
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        qv_PathResolver_Clear();
        {
            CRustpail application(nullptr, "-dumplogs LOGS -process_tasks race_tasks.lua -disable_game_threading");
            application.StartupStepTable();
            qv_System_RecordFrame();
            bool running = true;
            const auto passUntil = [&](const auto& condition) {
                for (int pass = 0; running && pass < kMaxPasses; ++pass) {
                    if (condition()) return true;
                    running = application.NextMainLoopPass();
                }
                return condition();
            };
            const auto race = [&] { return dynamic_cast<CGameRace*>(application.GetCurrentState()); };
            QV_CHILD_CHECK(passUntil([&] { return race() && race()->GetRaceState() == RaceState_LoadingFinished; }));
            GameSetup_WriteBool(SettingKeys::loading_screen_ready(), true);
            QV_CHILD_CHECK(passUntil([&] { return race()->GetRaceState() == RaceState_InProgress; }));
            CPedManager* peds = race()->GetPedManager();
            QV_CHILD_CHECK(peds && peds->ArePedsEnabled());
            QV_CHILD_CHECK(peds->GetPeds().size() == kCrowd) << "the race start placed " << peds->GetPeds().size();
            std::vector<qvV3> placed;
            for (const std::unique_ptr<CPed>& ped : peds->GetPeds()) {
                qvV3 at{};
                ped->GetPosition(&at);
                QV_CHILD_CHECK(ped->IsAliveState());
                QV_CHILD_CHECK(std::fabs(at.y) < 0.05f) << "a ped stands at height " << at.y;
                placed.push_back(at);
            }
            CVehicle* player = race()->GetVehicle(0);
            QV_CHILD_CHECK(player != nullptr);
            // The sample car's seat carries the sample's driver figure (a ped type, loaded with the crowd's
            // types), seated, its skinned body hanging under the seat.
            const auto seated = [&] {
                if (player->GetDriverFigures().size() != 1) return false;
                const IVehicleDriverFigure& figure = *player->GetDriverFigures().front();
                QV::Lump* body = figure.GetFigureLump();
                return figure.GetState() == kDriverFigure_Seated && body && body->parent &&
                       std::string(body->parent->GetName()) == "driver" && body->GetObject() &&
                       body->GetObject()->AsSkinnedModel();
            };
            QV_CHILD_CHECK(seated()) << player->GetDriverFigures().size() << " driver figures; the first "
                                     << (player->GetDriverFigures().empty() || !player->GetDriverFigures().front()->GetFigureLump()
                                             ? "has no body"
                                             : "is not seated under the seat");

            // The accelerator held from the next frame: the car goes down the first straight (+x).
            const std::uint32_t start = qv_System_GetFrameCount();
            const std::string keys = "UP@" + std::to_string(start + 1) + "-" + std::to_string(start + 100000);
            QV_CHILD_CHECK(qv_Window_SetScriptedKeys(keys.c_str())) << keys;
            const auto deadOnTheStraight = [&] {
                int dead = 0;
                for (const std::unique_ptr<CPed>& ped : peds->GetPeds()) dead += !ped->IsAliveState();
                return dead;
            };
            const std::int32_t from = qv_Time_GetGameTimeMs();
            passUntil([&] { return deadOnTheStraight() >= 2 || qv_Time_GetGameTimeMs() - from > 20000; });
            qvV3 car{};
            player->GetPosition(&car);
            QV_CHILD_CHECK(deadOnTheStraight() >= 2) << "the car (now at " << car.x << ", " << car.z << ") killed "
                                                     << deadOnTheStraight() << " of the peds in its way";
            QV_CHILD_CHECK(peds->GetPeds().size() == kCrowd) << "the dead stay where they fell";
            int credited = 0;
            for (std::size_t i = 0; i < peds->GetPeds().size(); ++i) {
                if (peds->GetPeds()[i]->IsAliveState()) continue;
                credited += peds->GetPeds()[i]->IsKilledByHuman();
                // Only the ones in the lane were hit: the onlookers beside the straight live.
                QV_CHILD_CHECK(std::fabs(placed[i].z + 60.0f) < kOnlookersOffset) << "a ped placed at z " << placed[i].z << " died";
            }
            QV_CHILD_CHECK(credited >= 1) << "the car's kills go to its driver (the peds keep who hit them last)";
            QV_CHILD_CHECK(running) << "the game ended by itself";
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "Application:Quit()") == "");
            while (application.NextMainLoopPass()) {
            }
            qv_System_ClearRecording();
        }
    }, 300).Finish();
}

}  // namespace
}  // namespace race_peds_test
