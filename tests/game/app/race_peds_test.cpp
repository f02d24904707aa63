// The sample race's pedestrians, through the game's own start-up and an automated race on a copy of the
// sample data: with pedestrians on, the race start places the level's crowd from its spawn file on the
// navigation map the level builds, every one of them standing alive on the ground; the walkers stroll off,
// and the player's car, driven down the first straight with the accelerator held, sends a walker running
// and kills the peds standing in its way, while the onlookers beside the straight live.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "game/peds/CPedBrainRandomWalk.h"
#include "game/peds/IPedBrain.h"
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

TEST(RacePeds, TheSampleCrowdStandsWalksAndFleesAndTheCarKillsThoseInItsWay) {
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

            const std::int32_t killsBefore = GameSetup_ReadS32(SettingKeys::event_kills());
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
            // Who walked off from where they were placed, and who ran from the car, while it came down the
            // straight.
            std::vector<bool> walked(kCrowd, false), fled(kCrowd, false);
            const auto watch = [&] {
                for (std::size_t i = 0; i < peds->GetPeds().size(); ++i) {
                    CPed& ped = *peds->GetPeds()[i];
                    if (!ped.IsAliveState() || !ped.GetBrain()) continue;
                    qvV3 at{};
                    ped.GetPosition(&at);
                    const int state = ped.GetBrain()->GetState();
                    const float away = std::hypot(at.x - placed[i].x, at.z - placed[i].z);
                    if (state == kPedStateWalk && away > 1.0f) walked[i] = true;
                    if (state == kPedStateRun) fled[i] = true;
                }
            };
            // Until the car has passed the knot of walkers (x = 44) well.
            std::string walkersSeen;
            passUntil([&] {
                watch();
                qvV3 at{};
                player->GetPosition(&at);
                if (at.x > 44.0f && walkersSeen.empty()) {
                    // Where everyone was as the car reached the knot, for a failure's message.
                    walkersSeen = "car z " + std::to_string(at.z) + ":";
                    for (const std::unique_ptr<CPed>& ped : peds->GetPeds()) {
                        qvV3 p{};
                        ped->GetPosition(&p);
                        walkersSeen += " " + std::to_string(ped->GetBrain() ? ped->GetBrain()->GetState() : -1) + "@(" +
                                       std::to_string(p.x) + "," + std::to_string(p.z) + ")";
                    }
                }
                return (deadOnTheStraight() >= 2 && at.x > 80.0f) || qv_Time_GetGameTimeMs() - from > 20000;
            });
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
            // The driver's kills are scored: the race's kill count holds every credited one.
            const std::int32_t scored = GameSetup_ReadS32(SettingKeys::event_kills()) - killsBefore;
            QV_CHILD_CHECK(scored >= credited && scored >= 1) << scored << " kills scored of " << credited;
            // The walkers of the knot beyond the standing ones stroll about, and the car sends one running.
            int walkers = 0, runners = 0;
            for (std::size_t i = 0; i < kCrowd; ++i) {
                walkers += walked[i];
                runners += fled[i];
            }
            QV_CHILD_CHECK(walkers >= 2) << walkers << " peds walked off from where they were placed";
            QV_CHILD_CHECK(runners >= 1) << "nobody ran from the car; " << walkersSeen;
            QV_CHILD_CHECK(running) << "the game ended by itself";
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "Application:Quit()") == "");
            while (application.NextMainLoopPass()) {
            }
            qv_System_ClearRecording();
        }
    }, 300).Finish();
}

// One race on the folder in a child process, up to its start (the level and its navigation map loaded,
// the crowd placed) and a second of driving, then quit.
void RunRace(const std::filesystem::path& folder) {
    qv_test::ChildProcess([&] {
        QV_CHILD_CHECK(chdir(folder.c_str()) == 0);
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
            QV_CHILD_CHECK(race()->GetPedManager()->GetPeds().size() == kCrowd) << "the crowd is placed on the map";
            const std::int32_t from = qv_Time_GetGameTimeMs();
            passUntil([&] { return qv_Time_GetGameTimeMs() - from > 1000; });
            QV_CHILD_CHECK(running) << "the game ended by itself";
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "Application:Quit()") == "");
            while (application.NextMainLoopPass()) {
            }
            qv_System_ClearRecording();
        }
    }, 300).Finish();
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The level's navigation map is built from its collision models in the first race and written beside the
// level (through the level folder's macro, into its folder on disk), and the second race reads it back
// instead of building it again.
TEST(RacePeds, TheFirstRaceWritesTheNavigationMapAndTheSecondReadsIt) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    qv_test::TempFolder folder("qv_race_peds_twice");
    std::filesystem::copy(QV_SAMPLE_DATA_DIR, folder.Path(), std::filesystem::copy_options::recursive);
    { std::ofstream(folder.path / "race_tasks.lua") << kRaceTasks; }
    const std::filesystem::path map = folder.path / "Data_Core" / "Content" / "Levels" / "sample" / "NAVMAP.QVN";
    ASSERT_FALSE(std::filesystem::exists(map)) << "the sample ships no map: the race builds it";

    RunRace(folder.path);
    ASSERT_TRUE(std::filesystem::exists(map)) << "the first race writes the map it built";
    const std::string firstLog = ReadText(folder.path / "LOGS" / "SCRIPT_LOG.TXT");
    EXPECT_NE(firstLog.find("Navigation map: written"), std::string::npos) << firstLog;
    EXPECT_EQ(firstLog.find("Navigation map: read"), std::string::npos) << firstLog;
    const auto written = std::filesystem::last_write_time(map);

    RunRace(folder.path);
    const std::string secondLog = ReadText(folder.path / "LOGS" / "SCRIPT_LOG.TXT");
    EXPECT_NE(secondLog.find("Navigation map: read [LEVELS]\\sample\\NAVMAP.QVN"), std::string::npos) << secondLog;
    EXPECT_EQ(secondLog.find("Navigation map: written"), std::string::npos) << "the second race builds nothing";
    EXPECT_EQ(std::filesystem::last_write_time(map), written);
}

}  // namespace
}  // namespace race_peds_test
